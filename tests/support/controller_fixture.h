// The dictation controller on the PulseAudio rig: the real recorder on the pipe
// microphone, the real local engine on the generated test model, a real store, and
// fakes for what lies outside the controller (insertion, overlays, toasts,
// enhancement, Power Mode, a cloud engine that can be held).
#pragma once
#include "audio/audio_device_manager.h"
#include "support/pulse_rig.h"
#include "audio/recorder.h"
#include "audio/wav_file.h"
#include "dictation/recorder_overlay.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/dictation_controller.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "engines/vad_model_manager.h"
#include "model/catalog/predefined_models.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/paths/app_paths.h"
#include "support/async.h"
#include "support/rigs.h"
#include "support/test_models.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace quillsong::test {

// A wait that the test opens.
struct Gate {
    bool open = false;
    bool entered = false;
    QCoro::Task<void> pass() {
        entered = true;
        while (!open) {
            auto waiting = sleepFor(10);
            co_await std::move(waiting);
        }
    }
};

struct FakeInsertion : InsertionSink {
    QStringList pasted;
    QStringList keptOnClipboard;  // pasted with the text left on the clipboard
    int returns = 0;
    std::optional<AccessibilityTextReader::CursorContext> context;
    std::optional<AccessibilityTextReader::CursorContext> readCursorContext() override { return context; }
    void pasteAtCursor(const QString& text, CursorPaster::Clipboard after) override {
        pasted << text;
        if (after == CursorPaster::Clipboard::keep) keptOnClipboard << text;
    }
    void pressReturn() override { ++returns; }
};

struct FakeOverlay : RecorderOverlay {
    bool shown = false;
    int shows = 0;
    std::function<bool()> capturing;  // whether the recorder runs
    bool capturingAtFirstShow = false;
    void show() override {
        if (shows == 0 && capturing) capturingAtFirstShow = capturing();
        shown = true;
        ++shows;
    }
    void hide() override { shown = false; }
    bool isVisible() const override { return shown; }
};

struct ToastLog : ToastPresenter {
    QStringList titles;
    void showNotification(const QString& title, NotificationType, double) override { titles << title; }
};

struct FakePowerMode : DictationPowerMode {
    std::optional<ActivePowerMode> active;
    Gate* gate = nullptr;
    QCoro::Task<void> applyConfigurationForCurrentApp(std::optional<QUuid>) override {
        if (gate) {
            auto passing = gate->pass();
            co_await std::move(passing);
        }
    }
    std::optional<ActivePowerMode> activeConfiguration() const override { return active; }
};

struct FakeEnhancement : DictationEnhancement {
    bool configured = true;
    bool enabled = false;
    std::optional<QUuid> preset;
    std::optional<QString> failure;  // enhance fails with this
    Gate* gate = nullptr;
    QString trigger;  // a text starting with it switches to the assistant
    QStringList inputs;
    int clears = 0;
    bool isConfigured() const override { return configured; }
    bool isEnhancementEnabled() const override { return enabled; }
    void setEnhancementEnabled(bool on) override { enabled = on; }
    std::optional<QUuid> selectedPresetId() const override { return preset; }
    void setSelectedPresetId(std::optional<QUuid> id) override { preset = id; }
    QList<RewritePreset> fetchAllPresets() const override { return {}; }
    std::optional<RewritePreset> fetchPreset(const QUuid& id) const override {
        RewritePreset p;
        p.id = id;
        p.name = QStringLiteral("Preset ") + id.toString();
        return p;
    }
    QCoro::Task<EnhancementResult> enhance(QString text, CancellationToken) override {
        inputs << text;
        if (gate) {
            auto passing = gate->pass();
            co_await std::move(passing);
        }
        if (failure) throw EnhancementError(*failure);
        co_return EnhancementResult{QStringLiteral("Enhanced: ") + text, 0.5, QStringLiteral("Polish")};
    }
    std::optional<QString> lastSystemMessageSent() const override { return QStringLiteral("system"); }
    std::optional<QString> lastUserMessageSent() const override { return QStringLiteral("user"); }
    QString currentModel() const override { return QStringLiteral("llm-1"); }
    QString providerDisplayName() const override { return QStringLiteral("Loopback AI"); }
    void captureClipboardContext() override {}
    QCoro::Task<void> captureScreenContext() override { co_return; }
    void clearCapturedContext() override { ++clears; }
    std::optional<TriggerMatch> detectAssistantTrigger(const QString& text) const override {
        if (trigger.isEmpty() || !text.startsWith(trigger, Qt::CaseInsensitive)) return std::nullopt;
        return TriggerMatch{trigger, text.mid(trigger.size()).trimmed()};
    }
};

// A cloud engine whose answer the test sets and may hold back.
struct FakeCloud : TranscriptionService {
    static inline QString answer;
    static inline Gate* gate = nullptr;
    QCoro::Task<QString> transcribe(QString, TranscriptionModel, CancellationToken) override {
        if (gate) {
            auto passing = gate->pass();
            co_await std::move(passing);
        }
        co_return QString(answer);  // a copy: GCC 12 moves from a named static in co_return
    }
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(requireRig(Rig::Pulse));
        auto& devices = testAudio().devices();
        const auto id = pulse::PulseDevices::idForName(pipeSourceName());
        ASSERT_TRUE(waitUntil([&] { return devices.isDeviceAvailable(id); }, kEventWaitMs));
        devices.selectInputMode(audio::AudioInputMode::custom);
        devices.selectDevice(id);
        ASSERT_TRUE(waitUntil([&] { return devices.selectedDeviceID() == id; }, kEventWaitMs));
        UserDefaults::standard().set(QStringLiteral("isSoundFeedbackEnabled"), false);
        ASSERT_TRUE(installTestWhisperModels());
        store = DataStore::open(AppPaths::storeFile());
        ASSERT_TRUE(store);
        TranscriptionServiceRegistry::setCloudServiceFactory([] { return std::make_unique<FakeCloud>(); });
    }
    void TearDown() override {
        if (state) {
            if (state->recorder().isRecording()) state->recorder().stopRecording();
            EXPECT_TRUE(waitUntil([&] { return !state->isStarting(); }, kEventWaitMs)) << "a start never ended";
            // A model load still running on the context's thread must not outlive the test.
            EXPECT_TRUE(waitUntil([&] { return !state->models().isModelLoading(); }, kEventWaitMs))
                << "a model load never ended";
        }
        state.reset();
        models.reset();
        TranscriptionServiceRegistry::setCloudServiceFactory({});
        FakeCloud::gate = nullptr;
    }

    // The controller, with the local test model selected.
    void make(DictationEnhancement* enhancement = nullptr) {
        models = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources(), toasts);
        state = std::make_unique<DictationController>(testDictationServices(*models, toasts), store.get(), enhancement);
        auto miniOverlay = std::make_unique<FakeOverlay>();
        auto notchOverlay = std::make_unique<FakeOverlay>();
        mini = miniOverlay.get();
        notch = notchOverlay.get();
        mini->capturing = notch->capturing = [this] { return state->recorder().isRecording(); };
        state->setRecorderOverlays(std::move(miniOverlay), std::move(notchOverlay));
        state->setInsertionSink(&insertion);
        state->setPowerMode(&powerMode);
        selectModel(QStringLiteral("ggml-test-tiny"));
        QObject::connect(state.get(), &DictationController::pipelineFinished, [this] { ++pipelines; });
        NotificationCenter::defaultCenter().addObserver(Notifications::transcriptionCompleted, state.get(),
                                                        [this](const Notification&) { ++completedPosts; });
    }
    void selectModel(const QString& name) {
        for (const TranscriptionModel& m : state->models().allAvailableModels())
            if (m.name() == name) return state->models().setDefaultTranscriptionModel(m);
        ADD_FAILURE() << "no model " << name.toStdString();
    }
    // A model of a cloud provider: FakeCloud answers for it.
    void selectCloudModel() {
        for (const TranscriptionModel& m : PredefinedModels::models())
            if (m.provider() == ModelProvider::groq) return state->models().setDefaultTranscriptionModel(m);
    }

    // Shows the recorder and waits until it records.
    ::testing::AssertionResult startRecording() {
        // A previous dictation finishes (pasted, recorder dismissed) before the next
        // toggle, which would otherwise only dismiss its recorder. One that heard nothing
        // meaningful leaves its recorder open until that toggle, which then only closes it.
        auto heardNothing = [&] {
            TranscriptionQuery query;
            query.limit = 1;
            const QList<Transcription> newest = store->transcriptions(query);
            return !newest.isEmpty() && newest.constFirst().text.isEmpty() &&
                   newest.constFirst().transcriptionStatus == TranscriptionStatus::failed;
        };
        if (!waitUntil(
                [&] {
                    return state->recordingState() == RecordingState::idle &&
                           (!state->isMiniRecorderVisible() || heardNothing());
                },
                kEventWaitMs))
            return ::testing::AssertionFailure()
                   << "the previous dictation did not finish; state " << toText(state->recordingState()).toStdString();
        if (state->isMiniRecorderVisible()) {
            await(state->toggleMiniRecorder());
            if (!waitUntil([&] { return !state->isMiniRecorderVisible(); }, kEventWaitMs))
                return ::testing::AssertionFailure() << "the recorder of a dictation that heard nothing stayed open";
        }
        await(state->toggleMiniRecorder());
        if (!waitUntil([&] { return state->recordingState() == RecordingState::recording && !state->isStarting(); },
                       kEventWaitMs))
            return ::testing::AssertionFailure()
                   << "not recording; state " << toText(state->recordingState()).toStdString()
                   << "; toasts: " << toasts.titles.join(QStringLiteral(" | ")).toStdString();
        return ::testing::AssertionSuccess();
    }
    // Speaks into the running recording and waits until the recording holds it.
    void speak(const QString& text = QStringLiteral("the quick brown fox")) {
        QString error;
        QByteArray pcm = speechPcm(text, &error);
        ASSERT_FALSE(pcm.isEmpty()) << error.toStdString();
        ASSERT_TRUE(state->recordedFile());
        const QString file = *state->recordedFile();
        // Speech fed before the recording's stream delivers would be lost: the file
        // grows past its header once the pipe microphone's audio arrives.
        ASSERT_TRUE(waitUntil([&] { return recordedBytes(file) >= kBytesPerMs * kStreamFlowingMs; }, kEventWaitMs))
            << "the recording hears nothing from the pipe microphone";
        pcm.prepend(QByteArray(kLeadInMs * kBytesPerMs, '\0'));  // a speaker's pause before the first word
        const qint64 before = recordedBytes(file);
        auto feed = feedPipeMicrophonePcm(pcm);
        // The controller keeps running meanwhile. The microphone runs at real-time pace, so
        // the file holds the whole clip once it grew by the clip and the feed's latency.
        const qint64 wanted = before + pcm.size() + kBytesPerMs * kFeedLatencyMs;
        EXPECT_TRUE(waitUntil([&] { return feed->finished() && recordedBytes(file) >= wanted; },
                              int(pcm.size() / kBytesPerMs) + kEventWaitMs))
            << "the pipe microphone did not deliver the speech";
        EXPECT_TRUE(feed->wait(kEventWaitMs));
    }
    // Stops the recording and runs the pipeline to the end, then waits for the paste
    // (and the active mode's auto-send) that follow a completed transcript.
    void stop() {
        const qsizetype pastedBefore = insertion.pasted.size();
        const int returnsBefore = insertion.returns;
        await(state->toggleMiniRecorder());
        TranscriptionQuery query;
        query.limit = 1;
        const QList<Transcription> newest = store->transcriptions(query);
        if (newest.isEmpty() || newest.constFirst().transcriptionStatus != TranscriptionStatus::completed) {
            spin(400);  // nothing is pasted: long enough for a wrong paste to show
            return;
        }
        EXPECT_TRUE(waitUntil([&] { return insertion.pasted.size() > pastedBefore; }, kEventWaitMs))
            << "the completed transcript was not pasted";
        if (powerMode.active && powerMode.active->isAutoSendEnabled) {
            EXPECT_TRUE(waitUntil([&] { return insertion.returns > returnsBefore; }, kEventWaitMs))
                << "the active mode's auto-send did not press Return";
        }
    }
    // The audio bytes in a recording's file so far.
    static qint64 recordedBytes(const QString& file) {
        return std::max<qint64>(0, QFileInfo(file).size() - audio::kWavHeaderSize);
    }
    QList<Transcription> entries() const { return store->transcriptions(); }
    QStringList recordings() const {
        return QDir(AppPaths::recordingsDir()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }

    std::unique_ptr<DataStore> store;
    std::unique_ptr<LocalModelLibrary> models;
    std::unique_ptr<DictationController> state;
    FakeOverlay* mini = nullptr;
    FakeOverlay* notch = nullptr;
    FakeInsertion insertion;
    FakePowerMode powerMode;
    ToastLog toasts;
    int pipelines = 0;
    int completedPosts = 0;

    // 16 kHz mono 16-bit: the pipe microphone's and the recordings' format.
    static constexpr int kBytesPerMs = 32;
    static constexpr int kStreamFlowingMs = 100;
    static constexpr int kLeadInMs = 300;
    // The feed sink's buffer, the copier's reads and the pipe's page.
    static constexpr int kFeedLatencyMs = 300;
};

}  // namespace quillsong::test
