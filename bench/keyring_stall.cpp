// What the user waits for while the Secret Service does not answer: gnome-keyring on a
// private session bus, frozen with SIGSTOP before anything is timed (needs
// gnome-keyring-daemon and dbus-daemon; run under tests/support/with-rigs for the xcb
// platform, or alone on the offscreen one).
//
// ProvidersPage: the AI Providers page built and shown, up to the end of the event-loop
//   pass that painted it. Arg 0: the first page of a key manager that has not met the
//   keyring yet (its first look-up waits the interactive bound, 50 ms, once); arg 1: a
//   page opened again on a manager that already knows the keyring does not answer.
//   Counters: build_ms (construction) and show_ms (shown and painted).
//
// SaveAndReadBack: a key typed on the page's detail view saved and read back, with the
//   page's rebuild the save sets off, as the user sees it. Arg as ProvidersPage.
//
// Target for both: 100 ms.
#include "enhancement/ai_service.h"
#include "enhancement/llama_local_model_service.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "support/private_keyring.h"
#include "ui/ai/ai_providers_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

using namespace quillsong;

// One frozen keyring for the whole run.
struct Rig {
    test::PrivateKeyring keyring;
    QString problem;
    std::unique_ptr<KeychainService> keychain;
    ShellEnvironmentReader shell;
    QTemporaryDir modelsRoot;
    Rig() {
        problem = keyring.start();
        if (!problem.isEmpty()) return;
        UserDefaults::standard().set(QStringLiteral("APIKeyMigrationToKeychainCompleted_v2"), true);
        keychain = std::make_unique<KeychainService>(QStringLiteral("com.quellstone.Quillsong.stall-bench"));
        keychain->saveString(QStringLiteral("gsk-stored"), APIKeyManager::keychainAccount("Groq"), true);
        keyring.freeze();
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

// Runs the event loop until the end of the pass that follows everything posted so far.
void finishEventLoopPass() {
    bool done = false;
    QTimer::singleShot(0, [&] { done = true; });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents);
}

// The application's services around one key manager.
struct Services {
    APIKeyManager keys;
    AIService ai;
    LlamaLocalModelService local;
    explicit Services(Rig& r)
        : keys(*r.keychain, UserDefaults::standard(), r.shell),
          ai(UserDefaults::standard(), keys),
          local(UserDefaults::standard(), r.modelsRoot.path()) {}
};

std::unique_ptr<AIProvidersView> openPage(Services& s, double* buildMs, double* showMs) {
    QElapsedTimer clock;
    clock.start();
    auto page = std::make_unique<AIProvidersView>(s.ai, s.keys, s.local, UserDefaults::standard());
    page->resize(900, 700);
    *buildMs = double(clock.nsecsElapsed()) / 1e6;
    page->show();
    finishEventLoopPass();
    *showMs = double(clock.nsecsElapsed()) / 1e6 - *buildMs;
    return page;
}

void ProvidersPage(benchmark::State& state) {
    Rig& r = rig();
    if (!r.problem.isEmpty()) return state.SkipWithError(r.problem.toStdString().c_str());
    std::unique_ptr<Services> warm;
    if (state.range(0) == 1) {
        warm = std::make_unique<Services>(r);
        warm->keys.isKeyKnown(QStringLiteral("Groq"));  // meets the frozen keyring once, untimed
    }
    double build = 0, show = 0;
    for (auto _ : state) {
        std::unique_ptr<Services> fresh;
        if (!warm) fresh = std::make_unique<Services>(r);
        Services& s = warm ? *warm : *fresh;
        double buildMs = 0, showMs = 0;
        std::unique_ptr<AIProvidersView> page = openPage(s, &buildMs, &showMs);
        state.SetIterationTime((buildMs + showMs) / 1e3);
        build += buildMs;
        show += showMs;
        page.reset();
        finishEventLoopPass();
    }
    state.counters["build_ms"] = benchmark::Counter(build, benchmark::Counter::kAvgIterations);
    state.counters["show_ms"] = benchmark::Counter(show, benchmark::Counter::kAvgIterations);
}
BENCHMARK(ProvidersPage)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void SaveAndReadBack(benchmark::State& state) {
    Rig& r = rig();
    if (!r.problem.isEmpty()) return state.SkipWithError(r.problem.toStdString().c_str());
    Services s(r);
    if (state.range(0) == 1) s.keys.isKeyKnown(QStringLiteral("Groq"));
    double build = 0, show = 0;
    std::unique_ptr<AIProvidersView> page = openPage(s, &build, &show);
    page->openProvider(AIProvider::openAI);
    finishEventLoopPass();
    int round = 0;
    for (auto _ : state) {
        const QString key = QStringLiteral("sk-typed-%1").arg(++round);
        QElapsedTimer clock;
        clock.start();
        const bool saved = s.keys.saveAPIKey(key, QStringLiteral("OpenAI"));
        const bool readBack = s.keys.getAPIKey(QStringLiteral("OpenAI")) == key;
        finishEventLoopPass();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!saved || !readBack) return state.SkipWithError("the typed key was not in use at once");
    }
}
BENCHMARK(SaveAndReadBack)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "com.quellstone.quillsongmac.*=false");
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The frozen keyring's calls give up soon, as in the application.
    KeychainService::setOperationTimeout(std::chrono::seconds(5));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
