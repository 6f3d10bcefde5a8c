// The whisper context and the local service on the generated test model.
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <sched.h>
#include <whisper.h>

#include <limits>
#include <map>

#include "dictation/transcription_service_registry.h"
#include "dictation/model_sources.h"
#include "engines/audio_windows.h"
#include "engines/local_model_library.h"
#include "engines/local_transcription_service.h"
#include "engines/speech_layout.h"
#include "engines/native_apple_transcription_service.h"
#include "engines/vad_model_manager.h"
#include "engines/whisper_context.h"
#include "transcription/whisper_engine_error.h"
#include "engines_fixture.h"
#include "model/catalog/predefined_models.h"
#include "platform/defaults/user_defaults.h"
#include "platform/sysinfo/usable_processors.h"
#include "support/async.h"
#include "support/test_services.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {
std::vector<float> clipSamples(int repeat = 1) {
    const WavDecodeResult clip = readWavFile(speechClip());
    std::vector<float> samples;
    for (int i = 0; i < repeat; ++i) samples.insert(samples.end(), clip.samples.begin(), clip.samples.end());
    return samples;
}
}  // namespace

TEST(WhisperContextParams, ThreadCountLeavesTwoProcessorsFreeAndYieldsToTheLoad) {
    struct Case {
        int processors;
        double otherBusy;
        double queuePerProcessor;  // threads of others ready to run, per processor
        int threads;
    };
    const std::vector<Case> table = {
        // quiet
        {1, 0, 0, 1},
        {2, 0, 0, 2},
        {3, 0, 0, 2},
        {4, 0, 0, 2},
        {6, 0, 0, 4},
        {10, 0, 0, 8},
        {16, 0, 0, 8},
        // some processors left idle: as many threads, the queue does not matter
        {2, 0.3, 0.2, 2},
        {8, 2.4, 0.3, 6},
        {8, 3, 0.4, 5},
        {8, 6, 4, 2},
        {16, 10, 3, 6},
        {8, -1, 0, 6},
        // every processor taken: two workers while the queue is short, one when it is long
        {8, 7, 0.9, 2},
        {8, 8, 1, 2},
        {8, 8, 2, 2},
        {8, 8, 3.5, 2},
        {8, 30, 4, 2},
        {8, 8, 5, 2},
        {8, 8, 5.1, 1},
        {8, 40, 6, 1},
        {4, 9, 2.25, 2},
        {4, 9, 4, 2},
        {4, 30, 7.5, 1},
        {2, 1, 0.5, 2},
        {2, 5, 5.5, 1},
        // one processor: one thread, whatever the queue
        {1, 1, 0, 1},
        {1, 3, 3, 1},
    };
    for (const Case& c : table)
        EXPECT_EQ(WhisperContext::threadCountFor(c.processors, c.otherBusy, c.queuePerProcessor), c.threads)
            << c.processors << " processors, " << c.otherBusy << " kept busy by others, " << c.queuePerProcessor
            << " ready to run per processor";
}

// A process limited to some processors (taskset, a cpuset) runs on those alone.
TEST(WhisperContextParams, ThreadCountFollowsTheProcessorsThisProcessMayUse) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    if (CPU_COUNT(&original) < 4) GTEST_SKIP() << "needs 4 processors";
    cpu_set_t four;
    CPU_ZERO(&four);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 4; ++cpu) {
        if (!CPU_ISSET(cpu, &original)) continue;
        CPU_SET(cpu, &four);
        ++taken;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(four), &four), 0);
    WhisperContext::setMaxThreads(0);
    const int threads = WhisperContext::runThreadCount();
    sched_setaffinity(0, sizeof(original), &original);
    // The machine's other work may take some of the four, never more are used.
    const int usable = std::min(4, sysinfo::cgroupProcessorLimit().value_or(4));
    EXPECT_LE(threads, WhisperContext::threadCountFor(usable));
    EXPECT_GE(threads, WhisperContext::threadCountFor(usable, 1000, 1000));
}

TEST_F(EngineTest, WhisperContextTranscribesReleasesAndReloads) {
    const WhisperRunSettings english{QStringLiteral("en")};
    auto context = await(WhisperContext::createContext(testModel("ggml-test-tiny.bin"), std::nullopt));
    ASSERT_TRUE(context);
    EXPECT_TRUE(await(context->fullTranscribe(clipSamples(), {}, english)));
    const QString text = await(context->getTranscription());
    // Segment texts are joined as they are: the combined call gives the same text.
    EXPECT_EQ(await(context->transcribe(clipSamples(), QString(), {}, english)).value_or(QStringLiteral("<failed>")),
              text);
    EXPECT_TRUE(await(context->fullTranscribe({}, {}, english)));  // an empty buffer goes to the library

    await(context->releaseResources());
    EXPECT_FALSE(await(context->fullTranscribe(clipSamples(), {}, english)));
    EXPECT_EQ(await(context->getTranscription()), QString());
    auto again = await(WhisperContext::createContext(testModel("ggml-test-tiny.bin"), std::nullopt));
    ASSERT_TRUE(again);
    EXPECT_TRUE(await(again->fullTranscribe(clipSamples(), {}, english)));

    EXPECT_FALSE(await(WhisperContext::createContext(QStringLiteral("/nonexistent.bin"), std::nullopt)));
    EXPECT_FALSE(
        await(WhisperContext::createContext(writeFile(QStringLiteral("junk.bin"), "not a model"), std::nullopt)));
}

TEST_F(EngineTest, WhisperRunsWithAndWithoutVad) {
    auto context =
        await(WhisperContext::createContext(testModel("ggml-test-tiny.bin"), testModel("ggml-silero-test.bin")));
    ASSERT_TRUE(context);
    for (bool vad : {true, false}) {
        EXPECT_TRUE(await(context->fullTranscribe(clipSamples(), {}, WhisperRunSettings{std::nullopt, vad})))
            << "vad " << vad;
    }
}

// Pieces of the expected layout: a stretch [from, to) of the input, or the 0.1 s of
// silence between two spans.
struct Piece {
    int from = -1;
    int to = -1;
};
constexpr Piece gap{};

TEST(SpeechLayout, CutsSpansAsWhisperDoes) {
    std::vector<float> ramp(16000);  // one second, sample i holding i
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::vector<SpeechSpan> spans;
        float overlap;
        std::vector<Piece> expected;
    };
    const std::vector<Case> table = {
        {"one span", ramp, {{10, 20}}, 0.1f, {{1600, 3200}}},
        {"overlap after all but the last, silence between",
         ramp,
         {{10, 20}, {40, 50}, {70, 80}},
         0.1f,
         {{1600, 4800}, gap, {6400, 9600}, gap, {11200, 12800}}},
        {"no overlap", ramp, {{10, 20}, {40, 50}}, 0.0f, {{1600, 3200}, gap, {6400, 8000}}},
        {"clamped to the last sample", ramp, {{50, 98}, {99, 150}}, 0.1f, {{8000, 15999}, gap, {15840, 15999}}},
        {"an empty span is left out with its silence",
         ramp,
         {{10, 20}, {45, 30}, {60, 70}},
         0.1f,
         {{1600, 4800}, gap, {9600, 11200}}},
        {"spans past the end come out empty", ramp, {{10, 20}, {150, 160}, {170, 180}}, 0.1f, {{1600, 4800}}},
        {"a zero-length last span", ramp, {{10, 20}, {60, 60}}, 0.1f, {{1600, 4800}}},
        {"no spans", ramp, {}, 0.1f, {}},
        {"no samples", {}, {{10, 20}}, 0.1f, {}},
    };
    for (const Case& c : table) {
        std::vector<float> expected;
        for (const Piece& p : c.expected) {
            if (p.from < 0) expected.insert(expected.end(), 1600, 0.0f);
            else expected.insert(expected.end(), c.samples.begin() + p.from, c.samples.begin() + p.to);
        }
        EXPECT_EQ(speechOnlySamples(c.samples, c.spans, c.overlap), expected) << c.name;
    }
}

// whisper.cpp running the detector inside whisper_full, with the settings our runs use.
class ReferenceWhisper {
public:
    ReferenceWhisper() {
        whisper_context_params params = whisper_context_default_params();
        params.flash_attn = true;
        m_context = whisper_init_from_file_with_params(testModel("ggml-test-tiny.bin").toUtf8().constData(), params);
    }
    ~ReferenceWhisper() { whisper_free(m_context); }
    std::optional<QString> transcribeWithVad(const std::vector<float>& samples) {
        if (!m_context) return std::nullopt;
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = WhisperContext::runThreadCount();
        params.no_context = true;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        params.language = "en";
        params.temperature = 0.2f;
        params.vad = true;
        const QByteArray vadModel = testModel("ggml-silero-test.bin").toUtf8();
        params.vad_model_path = vadModel.constData();
        params.vad_params = whisper_vad_default_params();
        params.vad_params.threshold = 0.5f;
        params.vad_params.min_speech_duration_ms = 250;
        params.vad_params.min_silence_duration_ms = 100;
        params.vad_params.max_speech_duration_s = std::numeric_limits<float>::max();
        params.vad_params.speech_pad_ms = 30;
        params.vad_params.samples_overlap = 0.1f;
        if (whisper_full(m_context, params, samples.data(), int(samples.size())) != 0) return std::nullopt;
        QByteArray text;
        for (int i = 0; i < whisper_full_n_segments(m_context); ++i)
            text += whisper_full_get_segment_text(m_context, i);
        return QString::fromUtf8(text);
    }

private:
    whisper_context* m_context = nullptr;
};

// Our detector run gives whisper the same speech as whisper.cpp's own: the same text,
// and none (with success) where it finds no speech, whatever the run before it found.
// Also when the context was loaded with detection off and makes its detector at the
// first run that wants it.
TEST_F(EngineTest, VadRunsTranscribeLikeWhisperCppsOwnDetector) {
    // Two stretches of speech with the pause between them (the clip's 1.6 s to 4.0 s): the
    // overlap and the silence between them count. As short as that, since whisper.cpp's
    // own detector runs on four threads whatever the caller asks, and each of its many
    // small steps waits for all four to be scheduled.
    const std::vector<float> whole = clipSamples();
    const std::vector<float> clip(whole.begin() + 16000 * 16 / 10, whole.begin() + 16000 * 4);
    const std::vector<float> silence(16000, 0.0f);
    const QString detectorFolder = QDir::homePath() + QStringLiteral("/detector");
    QDir().mkpath(detectorFolder);
    QFile::copy(testModel("ggml-silero-test.bin"), QDir(detectorFolder).filePath(VADModelManager::modelFileName()));
    VADModelManager manager(nullptr, UserDefaults::standard());
    manager.setResourceDirectories({});
    manager.setModelsDirectory(detectorFolder);
    UserDefaults::standard().set(QStringLiteral("IsVADEnabled"), false);

    // whisper.cpp's answers, once for both contexts.
    std::map<std::string, QString> expected;
    {
        ReferenceWhisper reference;
        for (const auto& [name, samples] : {std::pair{"speech", clip}, std::pair{"silence", silence}}) {
            const std::optional<QString> text = reference.transcribeWithVad(samples);
            ASSERT_TRUE(text) << name;
            EXPECT_EQ(text->isEmpty(), samples == silence) << name;
            expected[name] = *text;
        }
    }
    const WhisperRunSettings englishWithVad{QStringLiteral("en"), true};
    for (const bool throughTheManager : {false, true}) {
        SCOPED_TRACE(throughTheManager ? "loaded with detection off" : "loaded with the detector's model");
        auto context = throughTheManager
                           ? await(WhisperContext::createContext(testModel("ggml-test-tiny.bin"), manager))
                           : await(WhisperContext::createContext(testModel("ggml-test-tiny.bin"),
                                                                 testModel("ggml-silero-test.bin")));
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->vadModelPath());
        for (const auto& [name, samples] : {std::pair{"speech", clip}, std::pair{"silence", silence}})
            EXPECT_EQ(await(context->transcribe(samples, std::nullopt, {}, englishWithVad)), expected[name]) << name;
    }
}

TEST_F(EngineTest, CancelAbortsARunningTranscription) {
    auto context = await(WhisperContext::createContext(testModel("ggml-test-tiny.bin"), std::nullopt));
    ASSERT_TRUE(context);
    CancellationToken token;
    // Cancel once whisper_full is running, however slow the machine is.
    const int runsBefore = WhisperContext::runsStarted();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (WhisperContext::runsStarted() > runsBefore) token.cancel();
    });
    poll.start(5);
    EXPECT_EQ(await(context->transcribe(clipSamples(40), QString(), token)), std::nullopt);
    poll.stop();
    EXPECT_GT(WhisperContext::abortsObserved(), 0);  // whisper_full itself stopped
    // The context stays usable.
    EXPECT_TRUE(await(context->fullTranscribe(clipSamples())));
}

class LocalService : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        library = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources());
        for (const char* name : {"ggml-base.en", "ggml-tiny.en"})
            QFile::copy(testModel("ggml-test-tiny.bin"),
                        QDir(library->modelsDirectory()).filePath(QString::fromLatin1(name) + ".bin"));
        library->loadAvailableModels();
        library->refreshAllAvailableModels();
    }
    WhisperModel file(const QString& name) {
        for (const auto& m : library->availableModels())
            if (m.name == name) return m;
        ADD_FAILURE() << "no file " << name.toStdString();
        return {};
    }
    TranscriptionModel catalogue(const char* name) { return *PredefinedModels::model(QString::fromLatin1(name)); }
    std::unique_ptr<LocalModelLibrary> library;
};

TEST_F(LocalService, BorrowsTheControllersContextOnlyForTheModelItHolds) {
    library->setDefaultTranscriptionModel(catalogue("ggml-base.en"));
    await(library->loadModel(file(QStringLiteral("ggml-base.en"))));
    const auto held = library->whisperContext();
    ASSERT_TRUE(held);

    LocalTranscriptionService service(UserDefaults::standard(), library.get());
    await(service.transcribe(speechClip(), catalogue("ggml-base.en")));
    EXPECT_EQ(service.contextsCreated(), 0);
    EXPECT_EQ(service.whisperContext(), held);
    EXPECT_TRUE(await(held->isLoaded()));

    // Another model: a context of its own, used once; the controller's is untouched.
    await(service.transcribe(speechClip(), catalogue("ggml-tiny.en")));
    EXPECT_EQ(service.contextsCreated(), 1);
    EXPECT_EQ(service.whisperContext(), nullptr);
    EXPECT_EQ(library->whisperContext(), held);

    // The current model changed but the context still holds ggml-base.en: asking for
    // the new current model must not run on the old model's context.
    library->setDefaultTranscriptionModel(catalogue("ggml-tiny.en"));
    await(service.transcribe(speechClip(), catalogue("ggml-tiny.en")));
    EXPECT_EQ(service.contextsCreated(), 2);
}

TEST_F(LocalService, LoadModelKeepsTheSameModelAndReplacesAnother) {
    await(library->loadModel(file(QStringLiteral("ggml-base.en"))));
    const auto first = library->whisperContext();
    await(library->loadModel(file(QStringLiteral("ggml-base.en"))));
    EXPECT_EQ(library->whisperContext(), first);
    await(library->loadModel(file(QStringLiteral("ggml-tiny.en"))));
    EXPECT_NE(library->whisperContext(), first);
    EXPECT_EQ(library->loadedLocalModel()->name, QStringLiteral("ggml-tiny.en"));
    EXPECT_FALSE(await(first->isLoaded()));  // the old model was released

    WhisperModel broken{
        QUuid::createUuid(), QStringLiteral("broken"), writeFile(QStringLiteral("broken.bin"), "x"), {}};
    await(library->unloadModel());
    const auto error = await(errorOf(library->loadModel(broken)));
    ASSERT_TRUE(error);
    EXPECT_TRUE(isWhisperEngineError(*error, WhisperEngineError::modelLoadFailed));
    EXPECT_FALSE(library->isModelLoading());
}

// The launch pre-warm loads the model for one run of its own; a short dictation starts
// meanwhile (the shared context is loaded at recording start) and ends before either
// load did. One load serves all three, and the shared context stays loaded.
TEST_F(LocalService, ALoadUnderWayIsAwaitedNeverStartedAgain) {
    const WhisperModel base = file(QStringLiteral("ggml-base.en"));
    const int loadsBefore = WhisperContext::modelsLoaded();
    LocalTranscriptionService prewarm(UserDefaults::standard(), library.get());
    auto warming = prewarm.transcribe(speechClip(), catalogue("ggml-base.en"));
    auto preparing = library->loadModel(base);
    EXPECT_TRUE(library->isModelLoading());
    LocalTranscriptionService dictation(UserDefaults::standard(), library.get());
    auto transcribing = dictation.transcribe(speechClip(), catalogue("ggml-base.en"));
    await(std::move(preparing));
    EXPECT_EQ(await(errorOf(std::move(warming))), std::nullopt);
    EXPECT_EQ(await(errorOf(std::move(transcribing))), std::nullopt);
    EXPECT_EQ(WhisperContext::modelsLoaded() - loadsBefore, 1);
    ASSERT_TRUE(library->whisperContext());
    EXPECT_TRUE(await(library->whisperContext()->isLoaded()));  // the pre-warm did not free it
    EXPECT_EQ(library->loadedLocalModel()->name, base.name);
    EXPECT_FALSE(library->isModelLoading());

    // Two loads of the shared context at once: one file load.
    await(library->unloadModel());
    auto first = library->loadModel(base);
    auto second = library->loadModel(base);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(WhisperContext::modelsLoaded() - loadsBefore, 2);
    EXPECT_TRUE(library->isModelLoaded());
}

TEST_F(LocalService, CleanupDuringARunDoesNotPullTheContextAway) {
    library->setDefaultTranscriptionModel(catalogue("ggml-base.en"));
    await(library->loadModel(file(QStringLiteral("ggml-base.en"))));
    // A long file so the cleanup lands while whisper runs.
    const WavDecodeResult clip = readWavFile(speechClip());
    std::vector<qint16> pcm;
    for (int r = 0; r < 4; ++r)
        for (float s : clip.samples) pcm.push_back(static_cast<qint16>(s * 32767));
    const QString longClip =
        writeFile(QStringLiteral("long.wav"), riff(fmtChunk(1, 1, 16000, 16) + chunk("data", pcm16(pcm))));
    LocalTranscriptionService service(UserDefaults::standard(), library.get());
    auto run = service.transcribe(longClip, catalogue("ggml-base.en"));
    await(library->unloadModel());
    EXPECT_EQ(await(errorOf(std::move(run))), std::nullopt);
    EXPECT_FALSE(library->whisperContext());
}

TEST_F(LocalService, ALongFileIsTranscribedWindowByWindow) {
    // Windows of 20 s (with a cut in its last 8 s) from 30 s on, so the file stays short.
    setAudioWindowSizes(AudioWindowSizes{30 * 16000, 20 * 16000, 8 * 16000, 1600});
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    const QString path = longSpeechWav(QStringLiteral("long.wav"), 50);
    WavReader reader;
    ASSERT_EQ(reader.open(path), QString());
    AudioWindows windows(reader, audioWindowSizes());
    int expected = 0;
    for (std::vector<float> window; windows.next(window) && !window.empty();) ++expected;
    ASSERT_GE(expected, 3);

    LocalTranscriptionService service(UserDefaults::standard(), library.get());
    const int runsBefore = WhisperContext::runsStarted();
    const QString text = await(service.transcribe(path, catalogue("ggml-base.en")));
    setAudioWindowSizes(std::nullopt);
    EXPECT_EQ(WhisperContext::runsStarted() - runsBefore, expected);
    // Every window gave its text, joined with single spaces.
    EXPECT_GE(text.count(QStringLiteral("fox")), expected) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("  "))) << text.toStdString();
}

TEST_F(LocalService, Failures) {
    LocalTranscriptionService service(UserDefaults::standard(), library.get());
    auto expectError = [&](const QString& file, const TranscriptionModel& model, auto check) {
        const auto error = await(errorOf(service.transcribe(file, model)));
        ASSERT_TRUE(error) << "no error";
        check(*error);
    };
    const auto loadFailed = [](const TranscriptionError& e) {
        EXPECT_TRUE(isWhisperEngineError(e, WhisperEngineError::modelLoadFailed)) << e.what();
    };
    expectError(speechClip(), catalogue("parakeet-tdt-0.6b-v3"), loadFailed);  // another provider
    expectError(speechClip(), catalogue("ggml-large-v3"), loadFailed);         // never downloaded
    expectError(QStringLiteral("/nonexistent.wav"), catalogue("ggml-base.en"),
                [](const TranscriptionError& e) { EXPECT_EQ(e.domain(), QStringLiteral("AudioFile")); });
    // A header-only recording is no error: the run gets zero samples.
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    EXPECT_EQ(await(errorOf(service.transcribe(
                  writeFile(QStringLiteral("empty.wav"), riff(fmtChunk(1, 1, 16000, 16) + chunk("data", {}))),
                  catalogue("ggml-base.en")))),
              std::nullopt);
}

TEST_F(LocalService, RegistryDispatchesByProvider) {
    TranscriptionServiceRegistry registry(UserDefaults::standard(), testKeys(), library.get(), nullptr);
    EXPECT_EQ(await(errorOf(registry.transcribe(speechClip(), catalogue("ggml-base.en")))), std::nullopt);
    // The system transcriber: invalid model first, then the unsupported system.
    std::optional<TranscriptionModel> apple;
    for (const auto& m : PredefinedModels::models())
        if (m.provider() == ModelProvider::nativeApple) apple = m;
    ASSERT_TRUE(apple);
    const auto unsupported = await(errorOf(registry.transcribe(speechClip(), *apple)));
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->localizedDescription(), QStringLiteral("SpeechAnalyzer requires macOS 26 or later."));
    const auto invalid =
        await(errorOf(registry.nativeAppleTranscriptionService().transcribe(speechClip(), catalogue("ggml-base.en"))));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->localizedDescription(),
              QStringLiteral("Invalid model type provided for Native Apple transcription."));
    // Cloud models go to the cloud service (here one installed by the test).
    struct Echo : TranscriptionService {
        QCoro::Task<QString> transcribe(QString, TranscriptionModel model, CancellationToken) override {
            co_return model.name();
        }
    };
    std::optional<TranscriptionModel> cloud;
    for (const auto& m : PredefinedModels::models())
        if (isCloudProvider(m.provider())) cloud = m;
    ASSERT_TRUE(cloud);
    TranscriptionServiceRegistry::setCloudServiceFactory([] { return std::make_unique<Echo>(); });
    // A real-time-only model goes as its batch substitute.
    const QString sent = TranscriptionServiceRegistry::batchFallbackModel(*cloud).value_or(*cloud).name();
    EXPECT_EQ(await(registry.transcribe(speechClip(), *cloud)), sent);
    TranscriptionServiceRegistry::setCloudServiceFactory({});
}
