#pragma once
// The application binary of this build, run as a user in a home of its own: the
// whole-process benchmarks start it, wait for its log lines and stop it.
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace bench {

// `quillsong` of the build this benchmark belongs to.
inline QString appBinary() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(self).absolutePath() + QStringLiteral("/../src/quillsong");
}

inline QByteArray procFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The CPU time a process has used, in seconds.
inline double cpuSeconds(qint64 pid) {
    const QByteArray stat = procFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct App {
    QTemporaryDir ownHome;
    QString homePath = ownHome.path();
    QProcess process;
    QByteArray output;

    // Starts in `home` (kept by the caller) rather than in a fresh one.
    void useHome(const QTemporaryDir& home) { homePath = home.path(); }
    QString homeFile(const QString& name) const { return QDir(homePath).filePath(name); }

    // Runs `body` while this process's XDG folders are the app's, so AppPaths names the
    // app's files (settings, models, recordings).
    void inAppFolders(const std::function<void()>& body) {
        const char* names[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};
        const char* subs[] = {"config", "data", "state", "cache"};
        QByteArray previous[4];
        for (int i = 0; i < 4; ++i) {
            previous[i] = qgetenv(names[i]);
            QDir().mkpath(homeFile(QString::fromLatin1(subs[i])));
            qputenv(names[i], homeFile(QString::fromLatin1(subs[i])).toUtf8());
        }
        body();
        for (int i = 0; i < 4; ++i) {
            if (previous[i].isNull()) qunsetenv(names[i]);
            else qputenv(names[i], previous[i]);
        }
    }
    // Changes the app's settings before it starts.
    bool writeSettings(const std::function<void(quillsong::UserDefaults&)>& change) {
        bool written = false;
        inAppFolders([&] {
            const QString file = quillsong::AppPaths::settingsDir() + QStringLiteral("/settings.json");
            quillsong::UserDefaults settings(file);
            change(settings);
            settings.synchronize();
            written = QFileInfo::exists(file);
        });
        return written;
    }

    bool start(bool onboardingDone = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* sub : {"config", "data", "state", "cache"}) QDir().mkpath(homeFile(QString::fromLatin1(sub)));
        env.insert(QStringLiteral("HOME"), homePath);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), homeFile(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), homeFile(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), homeFile(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), homeFile(QStringLiteral("cache")));
        if (onboardingDone && !completeOnboarding()) return false;
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(appBinary(), {});
        return process.waitForStarted(30000);
    }
    // The settings of the app's home say that onboarding is done.
    bool completeOnboarding() {
        bool done = false;
        writeSettings([&](quillsong::UserDefaults& settings) {
            settings.set(QStringLiteral("hasCompletedOnboarding"), true);
            done = settings.boolValue(QStringLiteral("hasCompletedOnboarding"));
        });
        return done;
    }
    // Waits for `text` in the app's output after `from` (an offset into `output`).
    bool waitFor(const char* text, int timeoutMs, qsizetype from = 0) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            output += process.readAll();
            if (output.indexOf(text, from) >= 0) return true;
            if (process.state() != QProcess::Running) return false;
            process.waitForReadyRead(50);
        }
        return false;
    }
    void stop() {
        if (process.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            if (!process.waitForFinished(10000)) process.kill();
        }
    }
    ~App() { stop(); }
};

// Resident memory of a process from its smaps totals, in MB: all of it, and how much
// is anonymous (heap, stacks) rather than pages of mapped files.
struct Resident {
    double rss = -1, anonymous = -1;
};
inline Resident residentOf(qint64 pid) {
    Resident r;
    for (const QByteArray& line : procFile(pid, "smaps_rollup").split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "Rss:") r.rss = parts[1].toDouble() / 1024.0;
        if (parts[0] == "Anonymous:") r.anonymous = parts[1].toDouble() / 1024.0;
    }
    return r;
}

// The recorder command of a desktop shortcut, run against the running app.
inline bool toggleRecorder(const App& app) {
    QProcess command;
    command.setProcessEnvironment(app.process.processEnvironment());
    command.start(appBinary(), {QStringLiteral("--toggle-recorder")});
    return command.waitForFinished(30000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

// The random tiny benchmark model (and the test VAD model) in the app's home, selected
// for English, with `more` settings besides. What went wrong, or none.
inline const char* selectTinyModel(App& app, const QVariantMap& more = {}) {
    QString modelsDir;
    app.inAppFolders([&] { modelsDir = quillsong::AppPaths::whisperModelsDir(); });
    const QDir models(modelsDir);
    QDir().mkpath(models.path());
    if (!QFile::copy(QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/ggml-tiny.bin"), models.filePath("ggml-tiny.bin")))
        return "the benchmark model is missing (build bench_models)";
    QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                models.filePath(QStringLiteral("ggml-silero-v5.1.2.bin")));
    if (!app.writeSettings([&](quillsong::UserDefaults& settings) {
            settings.set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-tiny"));
            settings.set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
            for (auto it = more.cbegin(); it != more.cend(); ++it) settings.set(it.key(), it.value());
        }))
        return "the settings of the app's home could not be written";
    return nullptr;
}

}  // namespace bench
