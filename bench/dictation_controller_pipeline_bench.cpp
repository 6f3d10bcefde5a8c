// The dictation controller after the engine has answered, for a dictation of 1,000
// words with 200 word-replacement rules: output filter, letter-or-digit test,
// paragraph formatting, replacements, trigger-word detection and the save of the
// entry in a store file; then the controller's whole pipeline run (transcribeAudio)
// with an engine that answers at once, which adds the duration probe of the audio
// file, the notifications and the dismissal. The scheduled paste and stop sound are
// not waited for.
#include "audio/wav_file.h"
#include "dictation/dictation_text.h"
#include "dictation/prompt_detection_service.h"
#include "dictation/text/transcription_output_filter.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/dictation_controller.h"
#include "engines/local_model_library.h"
#include "model/catalog/predefined_models.h"
#include "model/store/data_store.h"
#include "audio/audio_services.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace quillsong;

namespace {

// 1,000 words of dictation: a few spoken sentences over and over, with fillers and
// words that the rules replace.
QString dictation() {
    static const QStringList sentences{
        QStringLiteral("So um the meeting tomorrow should cover the budget and teh quarterly numbers."),
        QStringLiteral("We discussed the kubernetes rollout with the platform team before lunch."),
        QStringLiteral("Uh, please push the fix to github and tell me when the build is green."),
        QStringLiteral("The review is on Friday at three, and everyone should bring their notes.")};
    QString text;
    int words = 0;
    // The count is checked after whole sentences, so the text ends slightly above the target. The
    // four sentences have 13, 11, 15 and 13 words, 52 a round: 19 rounds give 988, and one more
    // sentence ends the loop at 1,001.
    for (int i = 0; words < 1000; ++i) {
        const QString& sentence = sentences[i % sentences.size()];
        text += sentence + QLatin1Char(' ');
        words += int(sentence.count(QLatin1Char(' '))) + 1;
    }
    return text;
}

// Fills the store with `count` rules in total: 200 gives 197 numbered ones that match nothing in
// the dictation, then three that do. A count below 3 still inserts those three.
void addRules(DataStore& store, int count) {
    for (int i = 0; i < count - 3; ++i) {
        WordReplacement rule;
        // arg() replaces both %1 markers, so rule 5 reads "spelling5, variant5": two spellings for
        // one replacement.
        rule.originalText = QStringLiteral("spelling%1, variant%1").arg(i);
        rule.replacementText = QStringLiteral("Word%1").arg(i);
        (void)store.insert(rule);
    }
    // These three words occur in the sentences of dictation(), so the replacement step has real
    // hits to rewrite as well as misses to search for.
    for (const auto& [original, replacement] :
         {std::pair{"teh", "the"}, std::pair{"kubernetes", "Kubernetes"}, std::pair{"github", "GitHub"}}) {
        WordReplacement rule;
        rule.originalText = QString::fromLatin1(original);
        rule.replacementText = QString::fromLatin1(replacement);
        (void)store.insert(rule);
    }
}

// Enhancement configured but switched off: trigger words are looked for, nothing is sent.
struct IdleEnhancement : DictationEnhancement {
    bool isConfigured() const override { return true; }
    bool isEnhancementEnabled() const override { return false; }
    void setEnhancementEnabled(bool) override {}
    std::optional<QUuid> selectedPresetId() const override { return std::nullopt; }
    void setSelectedPresetId(std::optional<QUuid>) override {}
    QList<RewritePreset> fetchAllPresets() const override { return {}; }
    std::optional<RewritePreset> fetchPreset(const QUuid&) const override { return std::nullopt; }
    QCoro::Task<EnhancementResult> enhance(QString, CancellationToken) override { co_return EnhancementResult{}; }
    std::optional<QString> lastSystemMessageSent() const override { return std::nullopt; }
    std::optional<QString> lastUserMessageSent() const override { return std::nullopt; }
    QString currentModel() const override { return {}; }
    QString providerDisplayName() const override { return {}; }
    void captureClipboardContext() override {}
    QCoro::Task<void> captureScreenContext() override { co_return; }
    void clearCapturedContext() override {}
    std::optional<TriggerMatch> detectAssistantTrigger(const QString& text) const override {
        // The dictation starts with other words, so the benchmarks take this early return. On a
        // match, mid(13) drops the 13 characters of the phrase: "Hey assistant, write" leaves ",
        // write".
        if (!text.startsWith(QStringLiteral("Hey assistant"), Qt::CaseInsensitive)) return std::nullopt;
        return TriggerMatch{QStringLiteral("hey assistant"), text.mid(13)};
    }
};

// Stands in for the speech engine and completes without suspending, so the pipeline figure holds
// no recognition time.
struct InstantEngine : TranscriptionService {
    // Static because the registry's factory creates the instances itself; the text has to be set
    // before the first transcription.
    static inline QString text;
    QCoro::Task<QString> transcribe(QString, TranscriptionModel, CancellationToken) override {
        // Returns a copy, so the shared text is still there for the next iteration.
        co_return QString(text);
    }
};

// Takes the controller's insertion calls and does nothing, so no text or key press reaches
// whatever window has the focus.
struct NoInsertion : InsertionSink {
    std::optional<AccessibilityTextReader::CursorContext> readCursorContext() override { return std::nullopt; }
    void pasteAtCursor(const QString&, CursorPaster::Clipboard) override {}
    void pressReturn() override {}
};

void PostEngineSteps(benchmark::State& state) {
    // A store file of its own, so the rules and entries of the other benchmarks do not add to this
    // one's.
    auto store = DataStore::open(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("steps.store")));
    addRules(*store, int(state.range(0)));
    UserDefaults::standard().set(QStringLiteral("IsTextFormattingEnabled"), true);
    const QString raw = dictation();
    IdleEnhancement enhancement;
    PromptDetectionService detection;
    ReplacementRules rules(store.get());  // read once, as the controller keeps them
    for (auto _ : state) {
        // The steps feed each other: the filtered text is tested and processed, the processed text
        // is searched for a trigger, and what detection returns is saved.
        const QString filtered = TranscriptionOutputFilter::filterTranscription(raw, UserDefaults::standard());
        if (!hasLetterOrDigit(filtered)) state.SkipWithError("no text");
        const QString text = processTranscript(filtered, rules.rules(), UserDefaults::standard());
        const auto result = detection.analyzeText(text, enhancement);
        Transcription entry;
        entry.text = result.processedText;
        entry.transcriptionStatus = TranscriptionStatus::completed;
        // Each iteration adds another row, so the store file grows during the run.
        if (!store->insert(entry)) state.SkipWithError("save failed");
    }
}
BENCHMARK(PostEngineSteps)->Arg(200)->Unit(benchmark::kMicrosecond);

// The save alone: one completed entry of 1,000 words into the store file.
void EntrySave(benchmark::State& state) {
    // No rules are added here; the file starts apart from the one PostEngineSteps fills.
    auto store = DataStore::open(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("save.store")));
    const QString text = dictation();
    for (auto _ : state) {
        Transcription entry;
        entry.text = text;
        entry.transcriptionStatus = TranscriptionStatus::completed;
        if (!store->insert(entry)) state.SkipWithError("save failed");
    }
}
BENCHMARK(EntrySave)->Unit(benchmark::kMicrosecond);

void TranscribeAudioPipeline(benchmark::State& state) {
    auto store = DataStore::open(AppPaths::storeFile());
    addRules(*store, int(state.range(0)));
    UserDefaults::standard().set(QStringLiteral("IsTextFormattingEnabled"), true);
    UserDefaults::standard().set(QStringLiteral("isSoundFeedbackEnabled"), false);
    InstantEngine::text = dictation();
    // The factory is process-wide, so it is put back at the end of this function.
    TranscriptionServiceRegistry::setCloudServiceFactory([] { return std::make_unique<InstantEngine>(); });
    IdleEnhancement enhancement;
    NoInsertion insertion;
    LocalModelLibrary models(UserDefaults::standard(), ModelSelectionSources{});
    audio::AudioServices audioServices(UserDefaults::standard());
    APIKeyManager keys(KeychainService::shared(), UserDefaults::standard(), ShellEnvironmentReader::shared());
    // Built after the store, enhancement, sink, models, audio services and keys it works with.
    // Locals are destroyed in reverse order, so the controller goes first and its collaborators
    // outlive it; keep this order when adding one.
    DictationController controller({UserDefaults::standard(), keys, audioServices, models}, store.get(), &enhancement);
    controller.setInsertionSink(&insertion);
    // A cloud provider is chosen so that the transcription goes to the service made by the factory
    // above, with no local model file needed.
    for (const TranscriptionModel& m : PredefinedModels::models())
        if (m.provider() == ModelProvider::groq) models.setDefaultTranscriptionModel(m);
    // One second of silence as the recording.
    const QString file = QStringLiteral("bench.wav");
    audio::WavWriter wav;
    wav.open(QDir(AppPaths::recordingsDir()).filePath(file));
    // 16,000 samples of 2 bytes each: one second at 16 kHz mono 16-bit.
    const QByteArray silence(32000, '\0');
    wav.append(silence.constData(), silence.size());
    // Closed before the loop, so the pipeline's duration probe finds a finished file.
    wav.close();
    for (auto _ : state) {
        // A fresh pending entry for each run, all naming the same recording. Its insertion is
        // inside the loop and therefore part of the measured time.
        Transcription entry;
        entry.audioFileName = file;
        entry.transcriptionStatus = TranscriptionStatus::pending;
        (void)store->insert(entry);
        // Runs the event loop until the coroutine has finished, so queued work of the pipeline can
        // proceed on this thread.
        QCoro::waitFor(controller.transcribeAudio(entry));
    }
    // Handles events already queued while the controller and the sink still exist; delayed work
    // that is not yet due is not waited for.
    QCoreApplication::processEvents();
    // An empty factory takes InstantEngine out of the registry again.
    TranscriptionServiceRegistry::setCloudServiceFactory({});
}
BENCHMARK(TranscribeAudioPipeline)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

// The order matters: logging rules and folders go into the environment before the application
// object and the first use of settings or paths, and the benchmarks run last.
int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "com.quellstone.quillsongmac.*=false");
    // Declared before the application object, so the folder is removed only after that object is
    // gone.
    QTemporaryDir home;
    // Each variable gets a subfolder named after itself in the temporary home, which keeps the
    // run's settings and stores out of the user's own.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    QCoreApplication app(argc, argv);
    // The pipeline benchmark writes its WAV file here without creating the folder itself.
    QDir().mkpath(AppPaths::recordingsDir());
    // Takes the benchmark library's own flags, such as a filter, out of the argument list before
    // the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
