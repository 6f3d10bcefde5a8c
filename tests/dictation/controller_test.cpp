// One dictation from the toggle to the saved entry and the pasted text, on the real
// recorder and the real local engine, with each outcome, cancel and failure.
#include "support/controller_fixture.h"
#include "support/log_capture.h"
#include "model/settings/settings_keys.h"

#include "audio/wav_file.h"
#include "cloud/custom_model_manager.h"
#include "dictation/dictation_control_adapter.h"
#include "dictation/early_chunk_buffer.h"
#include "dictation/prompt_detection_service.h"
#include "recorder/dictation_recorder_controller.h"
#include "dictation/transcription_session.h"
#include "dictation/dictation_pipeline.h"
#include "history/interrupted_dictations.h"
#include "power_mode/power_mode_manager.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <QFileInfo>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/SQLiteCpp.h>

#include <csignal>
#include <sys/resource.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
const QString kWords = QStringLiteral("brown fox jumps over");
const QString kCancelled = QStringLiteral("Transcription Failed: The transcription was cancelled.");
}  // namespace

TEST_F(ControllerTest, DictationRunsFromToggleToPastedEntry) {
    WordReplacement rule;
    rule.originalText = QStringLiteral("fox, vox");
    rule.replacementText = QStringLiteral("cat");
    ASSERT_TRUE(store->insert(rule));
    UserDefaults::standard().set(QStringLiteral("AppendTrailingSpace"), true);  // no cursor context: one space
    powerMode.active = ActivePowerMode{QUuid::createUuid(), QStringLiteral("Mail"), QStringLiteral("📧"), true};
    make();
    int created = 0;
    NotificationCenter::defaultCenter().addObserver(Notifications::transcriptionCreated, state.get(),
                                                    [&](const Notification&) { ++created; });
    ASSERT_TRUE(startRecording());
    ASSERT_TRUE(waitUntil([&] { return mini->shown; }, kEventWaitMs));
    EXPECT_FALSE(notch->shown);
    EXPECT_FALSE(mini->capturingAtFirstShow) << "the overlay is shown before the capture starts";
    ASSERT_TRUE(state->recordedFile());
    EXPECT_TRUE(state->recordedFile()->endsWith(QStringLiteral(".wav")));
    speak();
    stop();

    EXPECT_EQ(created, 1);
    EXPECT_EQ(completedPosts, 1);
    ASSERT_EQ(entries().size(), 1);
    const Transcription entry = entries().first();
    EXPECT_EQ(entry.transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_TRUE(entry.text.contains(QStringLiteral("brown cat jumps over"))) << entry.text.toStdString();
    EXPECT_FALSE(entry.enhancedText);
    EXPECT_EQ(entry.transcriptionProviderName, QStringLiteral("Local"));
    EXPECT_TRUE(entry.transcriptionModelName);
    EXPECT_GT(entry.audioDuration, 1.0);
    EXPECT_TRUE(entry.transcriptionDuration);
    EXPECT_EQ(entry.powerModeName, QStringLiteral("Mail"));
    EXPECT_EQ(entry.powerModeId, canonicalUuidText(powerMode.active->id));
    ASSERT_TRUE(entry.audioFileURL());
    EXPECT_EQ(insertion.pasted, QStringList{entry.text + QLatin1Char(' ')});
    EXPECT_EQ(insertion.returns, 1);  // auto-send of the active mode
    EXPECT_FALSE(mini->shown);
    EXPECT_FALSE(state->isMiniRecorderVisible());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_FALSE(state->shouldCancelRecording());
    EXPECT_FALSE(state->models().isModelLoaded());  // the dismissal released the model
}

TEST_F(ControllerTest, EnhancedAndFailedEnhancement) {
    FakeEnhancement enhancement;
    enhancement.enabled = true;
    enhancement.preset = QUuid::createUuid();
    make(&enhancement);
    QList<RecordingState> states;
    QObject::connect(state.get(), &DictationController::recordingStateChanged,
                     [&] { states << state->recordingState(); });
    ASSERT_TRUE(startRecording());
    speak();
    stop();
    ASSERT_EQ(entries().size(), 1);
    Transcription entry = entries().first();
    EXPECT_TRUE(states.contains(RecordingState::enhancing));
    EXPECT_EQ(entry.transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_EQ(entry.enhancedText, QStringLiteral("Enhanced: ") + entry.text);
    EXPECT_EQ(entry.promptName, QStringLiteral("Polish"));
    EXPECT_EQ(entry.aiEnhancementModelName, QStringLiteral("llm-1"));
    EXPECT_EQ(entry.aiProviderName, QStringLiteral("Loopback AI"));
    EXPECT_EQ(entry.aiRequestUserMessage, QStringLiteral("user"));
    EXPECT_EQ(entry.enhancementDuration, 0.5);
    const auto variations = store->variations(entry);
    ASSERT_EQ(variations.size(), 1);
    EXPECT_EQ(variations[0].text, *entry.enhancedText);
    EXPECT_EQ(variations[0].presetDisplayName, QStringLiteral("Polish"));
    EXPECT_EQ(variations[0].presetId, QStringLiteral("custom_") + canonicalUuidText(*enhancement.preset));
    EXPECT_EQ(insertion.pasted, QStringList{*entry.enhancedText});

    // A failed enhancement completes the entry with the plain text, pasted as it is;
    // the failure never becomes the enhanced text.
    enhancement.failure = QStringLiteral("The provider is down");
    ASSERT_TRUE(startRecording());
    speak();
    stop();
    ASSERT_EQ(entries().size(), 2);
    entry = entries().first();  // newest first
    EXPECT_EQ(entry.transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_FALSE(entry.enhancedText);
    EXPECT_EQ(entry.enhancementError, QStringLiteral("AI Processing failed: The provider is down"));
    EXPECT_TRUE(store->variations(entry).isEmpty());
    EXPECT_EQ(insertion.pasted.last(), entry.text);
    EXPECT_EQ(completedPosts, 2);
    EXPECT_TRUE(toasts.titles.contains(QStringLiteral("AI enhancement failed: The provider is down")))
        << toasts.titles.join(u'|').toStdString();
}

// The transcript is in the stored entry before the AI step begins: a kill or a quit
// while the language model works keeps it, and the next start completes the entry with
// a note instead of failing it.
TEST_F(ControllerTest, TranscriptIsKeptWhileTheAIStepRuns) {
    Gate gate;
    FakeEnhancement enhancement;
    enhancement.enabled = true;
    enhancement.gate = &gate;
    make(&enhancement);
    ASSERT_TRUE(startRecording());
    speak();
    auto stopping = state->toggleMiniRecorder();
    ASSERT_TRUE(waitUntil([&] { return gate.entered; }, kEventWaitMs));
    ASSERT_EQ(entries().size(), 1);
    const Transcription during = entries().first();
    EXPECT_EQ(during.transcriptionStatus, TranscriptionStatus::pending);
    EXPECT_EQ(during.text, enhancement.inputs.value(0));
    EXPECT_FALSE(during.text.isEmpty());

    // What the next start finds had the process died here.
    const InterruptedDictations recovered =
        recoverInterruptedDictations(*store, state->recordingsDirectory(), QDateTime::currentDateTime().addSecs(1));
    EXPECT_EQ(recovered.transcriptsKept, 1);
    const Transcription kept = entries().first();
    EXPECT_EQ(kept.transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_EQ(kept.text, during.text);
    EXPECT_EQ(kept.enhancementError, interruptedEnhancementNote());
    gate.open = true;
    await(std::move(stopping));
}

// What the user said reaches the history and the cursor, never the log: every text
// step (filter, formatting, replacements, enhancement) logs lengths only.
TEST_F(ControllerTest, DictatedTextNeverReachesTheLog) {
    WordReplacement rule;
    rule.originalText = QStringLiteral("orchard");
    rule.replacementText = QStringLiteral("vineyard");
    ASSERT_TRUE(store->insert(rule));
    UserDefaults::standard().set(QStringLiteral("IsTextFormattingEnabled"), true);
    FakeEnhancement enhancement;
    enhancement.enabled = true;
    enhancement.preset = QUuid::createUuid();
    make(&enhancement);
    selectCloudModel();
    FakeCloud::answer = QStringLiteral("Um, meet Rosalind at the orchard. Bring the ledger.");
    LogCapture logs;
    ASSERT_TRUE(startRecording());
    speak(QStringLiteral("hello"));
    stop();
    ASSERT_EQ(insertion.pasted.size(), 1);
    EXPECT_TRUE(insertion.pasted[0].contains(QStringLiteral("Rosalind at the vineyard")))
        << insertion.pasted[0].toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("📝 Transcript: ")));
    for (const QString& line : logs.lines())
        for (const char* word : {"Rosalind", "orchard", "vineyard", "ledger"})
            EXPECT_FALSE(line.contains(QLatin1String(word))) << line.toStdString();
}

TEST_F(ControllerTest, FailedTranscriptionAndNothingMeaningful) {
    make();
    selectModel(QStringLiteral("ggml-base.en"));  // a catalogue model whose file is not there
    ASSERT_TRUE(startRecording());
    speak(QStringLiteral("hello"));
    stop();
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries()[0].transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_EQ(entries()[0].text, QStringLiteral("Transcription Failed: Failed to load the transcription model. Try "
                                                "selecting a different model or redownloading the current model."));
    EXPECT_TRUE(insertion.pasted.isEmpty());
    EXPECT_EQ(completedPosts, 1);
    EXPECT_FALSE(mini->shown);

    // Only punctuation and annotations: saved empty as failed, not announced; the user is
    // told, the recorder goes, and the next press records.
    selectCloudModel();
    FakeCloud::answer = QStringLiteral("... [BLANK_AUDIO] (silence)");
    ASSERT_TRUE(startRecording());
    speak(QStringLiteral("hello"));
    stop();
    ASSERT_EQ(entries().size(), 2);
    EXPECT_EQ(entries()[0].transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_EQ(entries()[0].text, QString());
    EXPECT_EQ(completedPosts, 1);
    EXPECT_TRUE(insertion.pasted.isEmpty());
    EXPECT_TRUE(toasts.titles.contains(QStringLiteral("No speech was recognised")))
        << toasts.titles.join(u'|').toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !mini->shown && state->recordingState() == RecordingState::idle; }, kEventWaitMs));
    EXPECT_FALSE(state->shouldCancelRecording());
    await(state->toggleMiniRecorder());
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->recordingState() == RecordingState::recording; }, kEventWaitMs))
        << "the next press records";
    await(state->toggleMiniRecorder());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mini->shown; }, kEventWaitMs));
}

TEST_F(ControllerTest, InvalidAudioFileAndMissingModel) {
    make();
    Transcription entry;
    entry.audioFileName = QStringLiteral("gone.wav");
    entry.transcriptionStatus = TranscriptionStatus::pending;
    ASSERT_TRUE(store->insert(entry));
    await(state->transcribeAudio(entry));
    EXPECT_EQ(store->transcription(entry.id)->text, QStringLiteral("Transcription Failed: Invalid audio file URL"));
    EXPECT_EQ(store->transcription(entry.id)->transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_EQ(completedPosts, 0);

    // No model: a toast, the state unchanged, nothing recorded. (The test model chosen
    // above is a file of the models folder, which a new library would take up again.)
    UserDefaults::standard().removeObject(settings::currentTranscriptionModel);
    testPowerModes().updateDefaultTranscriptionModel(QString());
    auto freshModels = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources());
    auto fresh = std::make_unique<DictationController>(testDictationServices(*freshModels, toasts), store.get());
    ASSERT_FALSE(fresh->models().currentTranscriptionModel());
    await(fresh->toggleRecord());
    EXPECT_EQ(toasts.titles, QStringList{QStringLiteral("No Transcription Model Selected")});
    EXPECT_EQ(fresh->recordingState(), RecordingState::idle);
    EXPECT_FALSE(fresh->isStarting());
}

// A cancel while the start task still awaits stops the microphone and leaves nothing.
TEST_F(ControllerTest, CancelWhileTheStartTaskAwaits) {
    Gate gate;
    powerMode.gate = &gate;
    make();
    // While the Power Mode is applied (Escape right after the hotkey).
    await(state->toggleMiniRecorder());
    ASSERT_TRUE(waitUntil([&] { return gate.entered; }, kEventWaitMs));
    ASSERT_TRUE(state->isStarting());
    EXPECT_TRUE(state->recorder().isRecording());
    await(state->cancelRecording());
    gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return !state->isStarting(); }, kEventWaitMs));
    spin(100);
    EXPECT_FALSE(state->recorder().isRecording());
    EXPECT_FALSE(state->currentSession());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_FALSE(mini->shown);

    // While recording: the file goes with the dismissal, no entry is made.
    powerMode.gate = nullptr;
    ASSERT_TRUE(startRecording());
    await(state->toggleMiniRecorder());  // stops (was recording)...
    ASSERT_EQ(entries().size(), 1);      // ...a normal stop files an entry
    ASSERT_TRUE(startRecording());
    await(state->cancelRecording());
    EXPECT_FALSE(state->recorder().isRecording());
    EXPECT_EQ(recordings().size(), 1);  // only the first dictation's file
    EXPECT_EQ(entries().size(), 1);
    EXPECT_EQ(pipelines, 1);
}

TEST_F(ControllerTest, CancelWhileTheEngineRunsFinishesTheEntry) {
    Gate gate;
    FakeCloud::gate = &gate;
    FakeCloud::answer = QStringLiteral("late words");
    make();
    selectCloudModel();
    ASSERT_TRUE(startRecording());
    speak(QStringLiteral("hello"));
    auto stopping = state->toggleMiniRecorder();
    ASSERT_TRUE(waitUntil([&] { return gate.entered; }, kEventWaitMs));
    await(state->cancelRecording());
    EXPECT_FALSE(mini->shown);
    gate.open = true;
    await(std::move(stopping));
    spin(200);
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries()[0].transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_EQ(entries()[0].text, kCancelled);
    EXPECT_TRUE(entries()[0].audioFileURL());  // kept with its entry
    EXPECT_TRUE(insertion.pasted.isEmpty());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
}

TEST_F(ControllerTest, TriggerWordSettingsComeBackAfterEveryExit) {
    Gate gate;
    FakeEnhancement enhancement;
    const QUuid mine = QUuid::createUuid();
    enhancement.preset = mine;
    enhancement.trigger = QStringLiteral("hey quill");
    make(&enhancement);
    selectCloudModel();
    FakeCloud::answer = QStringLiteral("Hey quill, what time is it?");

    // A normal run: the assistant preset gets the text without the trigger word.
    ASSERT_TRUE(startRecording());
    speak(QStringLiteral("hello"));
    stop();
    EXPECT_EQ(enhancement.inputs, QStringList{QStringLiteral(", what time is it?")});
    EXPECT_EQ(insertion.pasted, QStringList{QStringLiteral("Enhanced: , what time is it?")});
    EXPECT_FALSE(enhancement.enabled);
    EXPECT_EQ(enhancement.preset, mine);

    // Cancelled while the enhancement runs: restored too; the transcribed text is
    // kept as a completed entry and nothing is pasted. (A rule added meanwhile applies.)
    WordReplacement rule;
    rule.originalText = QStringLiteral("time");
    rule.replacementText = QStringLiteral("hour");
    ASSERT_TRUE(store->insert(rule));
    enhancement.gate = &gate;
    ASSERT_TRUE(startRecording());
    speak(QStringLiteral("hello"));
    auto stopping = state->toggleMiniRecorder();
    ASSERT_TRUE(waitUntil([&] { return gate.entered; }, kEventWaitMs));
    EXPECT_TRUE(enhancement.enabled);
    EXPECT_EQ(enhancement.preset, PromptDetectionService::assistantPresetId);
    await(state->cancelRecording());
    gate.open = true;
    await(std::move(stopping));
    spin(200);
    EXPECT_FALSE(enhancement.enabled);
    EXPECT_EQ(enhancement.preset, mine);
    EXPECT_EQ(insertion.pasted.size(), 1);
    EXPECT_EQ(entries()[0].transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_EQ(entries()[0].text, QStringLiteral("Hey quill, what hour is it?"));
    EXPECT_GE(enhancement.clears, 2);
}

// The disk fills up while recording: the recording ends, what was captured is
// transcribed and pasted, and the user is told.
TEST_F(ControllerTest, RecordingErrorEndsTheDictation) {
    make();
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{150000, 150000};  // no file of this process grows past ~4.5 s of audio
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_TRUE(startRecording());
    auto feed = feedPipeMicrophone(QStringLiteral("the quick brown fox jumps over the lazy dog again and again"), 1500);
    ASSERT_TRUE(waitUntil([&] { return pipelines == 1; }, kEventWaitMs))
        << "the recording error did not end the dictation";
    feed->stop();
    spin(300);
    // The recorder tells the user.
    EXPECT_TRUE(std::any_of(toasts.titles.cbegin(), toasts.titles.cend(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Recording Failed: Failed to write audio file: "));
    })) << toasts.titles.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries()[0].transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_TRUE(entries()[0].text.contains(kWords)) << entries()[0].text.toStdString();
    EXPECT_EQ(insertion.pasted.size(), 1);
    EXPECT_FALSE(state->recorder().isRecording());
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
}

// The disk is full: neither write of the entry succeeds. The text is still pasted and
// stays on the clipboard, the user is told, and the recording stays for the next start.
TEST_F(ControllerTest, FullDiskKeepsTheTextAndTheRecording) {
    make();
    selectCloudModel();
    FakeCloud::answer = QStringLiteral("Words that must not be lost.");
    SQLite::Database(AppPaths::storeFile().toStdString(), SQLite::OPEN_READWRITE)
        .exec(
            "CREATE TRIGGER full_on_insert BEFORE INSERT ON Transcription BEGIN "
            "SELECT RAISE(ABORT, 'database or disk is full'); END;"
            "CREATE TRIGGER full_on_update BEFORE UPDATE ON Transcription BEGIN "
            "SELECT RAISE(ABORT, 'database or disk is full'); END;");
    ASSERT_TRUE(startRecording());
    const QString file = *state->recordedFile();
    speak(QStringLiteral("hello"));
    stop();
    ASSERT_TRUE(waitUntil([&] { return pipelines == 1 && !insertion.pasted.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(insertion.pasted, QStringList{QStringLiteral("Words that must not be lost.")});
    EXPECT_EQ(insertion.keptOnClipboard, insertion.pasted);
    EXPECT_TRUE(
        toasts.titles.contains(QStringLiteral("The history entry could not be saved (database or disk is "
                                              "full). The text was pasted and stays on the clipboard.")))
        << toasts.titles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file)) << "the recording is kept";
}

namespace {
// A real-time service that keeps every chunk it is given and commits a fixed text.
struct FakeStreaming : StreamingTranscriptionService {
    std::mutex mutex;
    QByteArray received;
    bool failConnect = false;
    int cancels = 0;
    void yieldChunk(const QByteArray& pcm) override {
        std::lock_guard lock(mutex);
        received += pcm;
    }
    QCoro::Task<void> startStreaming(TranscriptionModel) override {
        auto waiting = sleepFor(30);
        co_await std::move(waiting);
        if (failConnect) throw TranscriptionError(QStringLiteral("Streaming"), 1, QStringLiteral("refused"));
    }
    QCoro::Task<QString> finishStreaming() override { co_return QStringLiteral("streamed brown fox"); }
    void cancelStreaming() override { ++cancels; }
};
}  // namespace

// Audio captured before the session was prepared reaches the streaming service in
// capture order, followed by the live chunks: the service gets the file's samples.
TEST_F(ControllerTest, StreamingSessionGetsEveryChunkInOrder) {
    std::shared_ptr<FakeStreaming> streaming;
    TranscriptionServiceRegistry::setStreamingServiceFactory([&](auto) {
        streaming = std::make_shared<FakeStreaming>();
        return streaming;
    });
    make();
    for (const TranscriptionModel& m : PredefinedModels::models())
        if (m.name() == QStringLiteral("nova-3")) state->models().setDefaultTranscriptionModel(m);
    ASSERT_EQ(state->models().currentTranscriptionModel()->name(), QStringLiteral("nova-3"));
    ASSERT_TRUE(startRecording());
    ASSERT_TRUE(waitUntil([&] { return !state->isStarting(); }, kEventWaitMs));
    speak(QStringLiteral("hello there"));
    const QString file = *state->recordedFile();
    stop();
    TranscriptionServiceRegistry::setStreamingServiceFactory({});
    ASSERT_TRUE(streaming);
    EXPECT_EQ(insertion.pasted, QStringList{QStringLiteral("streamed brown fox")});
    QFile wav(file);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray samples = wav.readAll().mid(audio::kWavHeaderSize);
    std::lock_guard lock(streaming->mutex);
    EXPECT_GT(samples.size(), 32000);
    EXPECT_TRUE(streaming->received == samples)
        << streaming->received.size() << " bytes streamed of " << samples.size();
}

TEST(EarlyChunkBufferTest, HandOverKeepsCaptureOrderAcrossThreads) {
    EarlyChunkBuffer buffer;
    QByteArray got;
    std::atomic<bool> go{false};
    std::thread audio([&] {
        for (int i = 0; i < 2000; ++i) {
            if (i == 500) go = true;
            buffer.append(QByteArray(1, char(i % 128)));
        }
    });
    while (!go) std::this_thread::yield();
    buffer.handOver([&](const QByteArray& c) { got += c; });  // the audio thread keeps appending
    audio.join();
    ASSERT_EQ(got.size(), 2000);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(got[i], char(i % 128)) << "chunk " << i << " out of order";
    buffer.discard();
    buffer.append(QByteArray("x"));
    EXPECT_EQ(buffer.heldChunks(), 0);
}

TEST(StreamingSessionTest, FallsBackToBatchWhenTheConnectionFails) {
    struct Batch : TranscriptionService {
        QString used;
        QCoro::Task<QString> transcribe(QString, TranscriptionModel model, CancellationToken) override {
            used = model.name();
            co_return QStringLiteral("batch text");
        }
    } batch;
    std::optional<TranscriptionModel> realtime, async;
    for (const TranscriptionModel& m : PredefinedModels::models()) {
        if (m.name() == QStringLiteral("stt-rt-v4")) realtime = m;
        if (m.name() == QStringLiteral("stt-async-v4")) async = m;
    }
    ASSERT_TRUE(realtime && async);
    EXPECT_EQ(TranscriptionServiceRegistry::batchFallbackModel(*realtime)->name(), async->name());
    auto service = std::make_shared<FakeStreaming>();
    service->failConnect = true;
    auto session = std::make_shared<StreamingTranscriptionSession>(
        service, batch, TranscriptionServiceRegistry::batchFallbackModel(*realtime));
    const auto handler = await(session->prepare(*realtime));
    ASSERT_TRUE(handler);
    (*handler)(QByteArray("ab"));
    ASSERT_TRUE(waitUntil([&] { return session->streamingFailed(); }, kEventWaitMs));
    EXPECT_EQ(await(session->transcribe(QStringLiteral("/tmp/x.wav"))), QStringLiteral("batch text"));
    EXPECT_EQ(batch.used, QStringLiteral("stt-async-v4"));
    EXPECT_EQ(service->cancels, 1);
    session->cancel();
    session->cancel();  // harmless
    // Stopped before the connection was made: finishStreaming is not reached either way;
    // a session that was never prepared fails.
    StreamingTranscriptionSession unprepared(service, batch, std::nullopt);
    bool failed = false;
    await([&]() -> QCoro::Task<void> {
        try {
            auto running = unprepared.transcribe(QStringLiteral("/tmp/x.wav"));
            co_await std::move(running);
        } catch (const TranscriptionError&) {
            failed = true;
        }
    }());
    EXPECT_TRUE(failed);
}

// The recorder style and the launch model: no rig needed.
TEST(ControllerSetupTest, RecorderStyleAndLaunchModel) {
    // The default Power Mode's model wins over the stored selection; custom models
    // follow the catalogue.
    PowerModeConfig mode;
    mode.id = QUuid::createUuid();
    mode.name = QStringLiteral("Default");
    mode.isDefault = true;
    mode.selectedTranscriptionModelName = QStringLiteral("ggml-base.en");
    auto& defaults = UserDefaults::standard();
    defaults.set(settings::powerModeConfigurationsV2, QJsonDocument(QJsonArray{mode.toJson()}).toJson());
    defaults.set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-tiny.en"));
    CustomCloudModel custom;
    custom.name = QStringLiteral("my-endpoint");
    custom.displayName = QStringLiteral("Mine");
    custom.apiEndpoint = QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions");
    custom.modelName = QStringLiteral("whisper-1");
    defaults.set(settings::customCloudModels, QJsonDocument(QJsonArray{custom.toJson()}).toJson());
    testPowerModes().reload();
    testCustomModels().reload();

    LocalModelLibrary models(UserDefaults::standard(), testModelSources());
    DictationController state(testDictationServices(models));
    ASSERT_TRUE(state.models().currentTranscriptionModel());
    EXPECT_EQ(state.models().currentTranscriptionModel()->name(), QStringLiteral("ggml-base.en"));
    const auto& all = state.models().allAvailableModels();
    const qsizetype predefined = PredefinedModels::models().size();
    ASSERT_GT(all.size(), predefined);
    EXPECT_EQ(all.mid(0, predefined), PredefinedModels::models());
    EXPECT_EQ(all[predefined].name(), QStringLiteral("my-endpoint"));
    // Selecting a model records it as the default mode's model.
    for (const auto& m : all)
        if (m.name() == QStringLiteral("my-endpoint")) state.models().setDefaultTranscriptionModel(m);
    EXPECT_EQ(testPowerModes().getDefaultConfiguration()->selectedTranscriptionModelName,
              QStringLiteral("my-endpoint"));

    // Style: "mini" without a value; a change while visible swaps the overlays.
    EXPECT_EQ(state.recorderType(), QStringLiteral("mini"));
    auto mini = std::make_unique<FakeOverlay>();
    auto notch = std::make_unique<FakeOverlay>();
    FakeOverlay* m = mini.get();
    FakeOverlay* n = notch.get();
    state.setRecorderOverlays(std::move(mini), std::move(notch));
    state.setRecorderType(QStringLiteral("notch"));  // hidden: only stored
    EXPECT_EQ(defaults.stringValue(QStringLiteral("RecorderType")), QStringLiteral("notch"));
    spin(100);
    EXPECT_FALSE(n->shown);
    state.setMiniRecorderVisible(true);
    spin(20);
    EXPECT_TRUE(n->shown);
    state.setRecorderType(QStringLiteral("mini"));
    EXPECT_FALSE(n->shown);
    EXPECT_FALSE(m->shown);
    spin(100);
    EXPECT_TRUE(m->shown);
    // Shown and hidden in one turn: both blocks read false, nothing is shown.
    state.setMiniRecorderVisible(false);
    spin(20);
    const int shows = m->shows;
    state.setMiniRecorderVisible(true);
    state.setMiniRecorderVisible(false);
    spin(20);
    EXPECT_EQ(m->shows, shows);
    EXPECT_FALSE(m->shown);
}

// A recorder that cannot start: the user is told, the overlay goes, nothing is left.
TEST_F(ControllerTest, RecorderThatCannotStart) {
    make();
    const QString folder = state->recordingsDirectory();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    await(state->toggleMiniRecorder());
    ASSERT_TRUE(waitUntil([&] { return !state->isStarting(); }, kEventWaitMs));
    spin(50);
    // The reason is in the toast, not only in the log.
    EXPECT_TRUE(std::any_of(toasts.titles.cbegin(), toasts.titles.cend(), [](const QString& title) {
        return title.startsWith(QStringLiteral("Recording failed to start: ")) &&
               title.contains(QStringLiteral("Not a directory"));
    })) << toasts.titles.join(" | ").toStdString();
    EXPECT_FALSE(state->recorder().isRecording());
    EXPECT_FALSE(state->recordedFile());
    EXPECT_FALSE(state->isMiniRecorderVisible());
    EXPECT_FALSE(mini->shown);
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_TRUE(entries().isEmpty());

    // The release of the key held for that press ends nothing and starts nothing.
    const qsizetype toastsBefore = toasts.titles.size();
    DictationControlAdapter(*state).handleHeldKeyReleased();
    bool releaseHandled = false;
    QTimer::singleShot(0, [&] { releaseHandled = true; });  // queued behind the release
    ASSERT_TRUE(waitUntil([&] { return releaseHandled; }, kEventWaitMs));
    EXPECT_FALSE(state->isMiniRecorderVisible());
    EXPECT_FALSE(state->isStarting());
    EXPECT_EQ(toasts.titles.size(), toastsBefore);
}

// The hotkeys' view and the toggle notification reach the same controller.
TEST_F(ControllerTest, HotkeyViewAndNotificationsDriveTheController) {
    make();
    DictationControlAdapter control(*state);
    EXPECT_EQ(control.enhancementService(), nullptr);  // no enhancement service given
    QList<bool> visibility;
    QObject::connect(&control, &DictationControl::miniRecorderVisibilityChanged, [&](bool v) { visibility << v; });
    NotificationCenter::defaultCenter().post(Notifications::toggleMiniRecorder);
    ASSERT_TRUE(waitUntil([&] { return control.recordingState() == RecordingState::recording && !state->isStarting(); },
                          kEventWaitMs));
    EXPECT_TRUE(control.isMiniRecorderVisible());
    control.cancelRecording();
    ASSERT_TRUE(waitUntil([&] { return control.recordingState() == RecordingState::idle; }, kEventWaitMs));
    EXPECT_EQ(visibility, (QList<bool>{true, false}));
    EXPECT_FALSE(state->recorder().isRecording());
    EXPECT_TRUE(recordings().isEmpty());

    // The dismiss notification ends a recording the same way.
    control.toggleMiniRecorder(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return state->recordingState() == RecordingState::recording && !state->isStarting(); },
                          kEventWaitMs));
    NotificationCenter::defaultCenter().post(Notifications::dismissMiniRecorder);
    ASSERT_TRUE(
        waitUntil([&] { return !state->isMiniRecorderVisible() && state->recordingState() == RecordingState::idle; },
                  kEventWaitMs));
    EXPECT_FALSE(state->recorder().isRecording());
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_TRUE(entries().isEmpty());

    FakeEnhancement enhancement;
    DictationController withService(testDictationServices(*models), store.get(), &enhancement);
    DictationControlAdapter enhanced(withService);
    ASSERT_TRUE(enhanced.enhancementService());
    enhanced.enhancementService()->setEnhancementEnabled(true);
    EXPECT_TRUE(enhancement.enabled);
}

TEST(ControllerSetupTest, OverlayViewAndLaunchReset) {
    FakeEnhancement enhancement;
    enhancement.preset = QUuid::createUuid();
    FakePowerMode mode;
    mode.active = ActivePowerMode{QUuid::createUuid(), QStringLiteral("Chat"), QStringLiteral("💬"), false};
    LocalModelLibrary models(UserDefaults::standard(), testModelSources());
    DictationController state(testDictationServices(models), nullptr, &enhancement);
    state.setPowerMode(&mode);
    DictationRecorderController view(state, testPowerModes());
    int enhancementSignals = 0;
    QObject::connect(&view, &RecorderController::enhancementChanged, [&] { ++enhancementSignals; });
    view.setEnhancementEnabled(true);
    EXPECT_TRUE(enhancement.enabled);
    EXPECT_TRUE(view.isEnhancementEnabled());
    EXPECT_EQ(view.selectedPresetId(), enhancement.preset);
    const QUuid other = QUuid::createUuid();
    view.selectPreset(*view.fetchPreset(other));
    EXPECT_EQ(enhancement.preset, other);
    EXPECT_EQ(enhancementSignals, 2);
    ASSERT_TRUE(view.activePowerMode());
    EXPECT_EQ(view.activePowerMode()->name, QStringLiteral("Chat"));
    EXPECT_EQ(view.recordingState(), RecordingState::idle);
    EXPECT_EQ(view.audioMeter().averagePower, 0.0);

    // The launch reset: overlay hidden, nothing pending, and a recording cut short by
    // a crash readable again.
    QDir().mkpath(state.recordingsDirectory());
    const QString cut = QDir(state.recordingsDirectory()).filePath(QStringLiteral("cut.wav"));
    {
        audio::WavWriter wav;  // a header that claims no samples...
        ASSERT_TRUE(wav.open(cut));
    }
    QFile file(cut);  // ...followed by the samples a crash left behind it
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(16000, '\1'));
    file.close();
    state.setMiniRecorderVisible(true);
    await(state.resetRecordingStateOnLaunch());
    EXPECT_FALSE(state.isMiniRecorderVisible());
    EXPECT_FALSE(state.shouldCancelRecording());
    EXPECT_FALSE(state.miniRecorderError());
    EXPECT_EQ(state.recordingState(), RecordingState::idle);
    const auto info = audio::readWavInfo(cut);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dataSize, 16000u);
}

TEST(RegistrySessionTest, StreamingTableAndSessionKinds) {
    auto model = [](const QString& name) -> TranscriptionModel {
        for (const TranscriptionModel& m : PredefinedModels::models())
            if (m.name() == name) return m;
        ADD_FAILURE() << "no model " << name.toStdString();
        return {};
    };
    auto deepgram = [](const QString& name) {
        CloudModel m;
        m.name = name;
        m.provider = ModelProvider::deepgram;
        return TranscriptionModel(m);
    };
    // Without a streaming service nothing streams.
    EXPECT_FALSE(TranscriptionServiceRegistry::supportsStreaming(model(QStringLiteral("nova-3"))));
    TranscriptionServiceRegistry::setStreamingServiceFactory([](auto) { return std::make_shared<FakeStreaming>(); });
    TranscriptionServiceRegistry::setCloudServiceFactory([] { return std::make_unique<FakeCloud>(); });
    const struct {
        TranscriptionModel model;
        bool streams;
    } table[] = {
        {model(QStringLiteral("nova-3")), true},        {deepgram(QStringLiteral("nova-3-medical")), true},
        {deepgram(QStringLiteral("nova-2")), false},    {model(QStringLiteral("scribe_v2")), true},
        {model(QStringLiteral("stt-rt-v4")), true},     {model(QStringLiteral("stt-async-v4")), false},
        {model(QStringLiteral("ggml-base.en")), false},
    };
    LocalModelLibrary models(UserDefaults::standard(), testModelSources());
    DictationController state(testDictationServices(models));
    for (const auto& row : table) {
        SCOPED_TRACE(row.model.name().toStdString());
        EXPECT_EQ(TranscriptionServiceRegistry::supportsStreaming(row.model), row.streams);
        const auto session = state.serviceRegistry().makeSession(row.model, {});
        EXPECT_EQ(dynamic_cast<StreamingTranscriptionSession*>(session.get()) != nullptr, row.streams);
    }
    for (const TranscriptionModel& m : PredefinedModels::models())
        if (m.provider() == ModelProvider::gemini) {
            EXPECT_FALSE(TranscriptionServiceRegistry::supportsStreaming(m));
        }
    TranscriptionServiceRegistry::setStreamingServiceFactory({});
    TranscriptionServiceRegistry::setCloudServiceFactory({});
}
