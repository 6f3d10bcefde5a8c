#pragma once
// The dictation loop's fixture: the real parts wired as the application wires them
// (controller, overlays, hotkeys on the Xvfb keyboard, the pipe microphone, the
// generated model).
#include "audio/audio_device_manager.h"
#include "audio/recorder.h"
#include "dictation/dictation_control_adapter.h"
#include "dictation/whisper_state.h"
#include "engines/vad_model_manager.h"
#include "input/cursor_paster.h"
#include "input/hotkey_manager.h"
#include "input/input_test_support.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/paths/app_paths.h"
#include "platform/pulse/pulse_devices.h"
#include "recorder/mini_recorder.h"
#include "recorder/notch_recorder.h"
#include "recorder/whisper_state_recorder_controller.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

namespace quillsong::test {
struct RecordingToasts : ToastPresenter {
    QStringList titles;
    void showNotification(const QString& title, NotificationType, double) override { titles.append(title); }
};

class DictationLoop : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X11_RIG();
        ASSERT_TRUE(requireRig(Rig::Pulse));
        ASSERT_TRUE(input.isValid()) << "no Xvfb keyboard";
        ToastPresenter::setShared(&toasts);
        auto& devices = audio::AudioDeviceManager::shared();
        const auto id = pulse::PulseDevices::idForName(pipeSourceName());
        ASSERT_TRUE(QTest::qWaitFor([&] { return devices.isDeviceAvailable(id); }, 3000));
        devices.selectInputMode(audio::AudioInputMode::custom);
        devices.selectDevice(id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return devices.selectedDeviceID() == id; }, 1000));

        UserDefaults& defaults = UserDefaults::standard();
        defaults.set(QStringLiteral("isSoundFeedbackEnabled"), false);
        defaults.set(QStringLiteral("clipboardRestoreDelay"), 2.0);
        defaults.set(QStringLiteral("selectedHotkey1"),
                     HotkeyManager::rawValue(HotkeyManager::HotkeyOption::rightOption));
        const QDir models(AppPaths::whisperModelsDir());
        QDir().mkpath(models.path());
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"),
                                models.filePath(QStringLiteral("ggml-test-tiny.bin"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                                models.filePath(VADModelManager::modelFileName())));
        store = DataStore::open(AppPaths::storeFile());
        ASSERT_TRUE(store);

        // Wired as the application wires them.
        state = std::make_unique<WhisperState>(store.get(), nullptr);
        overlayController = std::make_unique<WhisperStateRecorderController>(*state);
        const RecorderOverlayManagers overlays = installRecorderOverlays(*state, overlayController.get());
        mini = overlays.mini;
        notch = overlays.notch;
        control = std::make_unique<WhisperStateDictationControl>(*state);
        hotkeys = std::make_unique<HotkeyManager>(*control, HotkeyEnvironment::standard());
        for (const TranscriptionModel& m : state->allAvailableModels())
            if (m.name() == QStringLiteral("ggml-test-tiny")) state->setDefaultTranscriptionModel(m);
        ASSERT_TRUE(state->currentTranscriptionModel());
        spin(200);  // the hotkeys are armed 0.1 s after the manager's creation
    }
    void TearDown() override {
        if (state) {
            if (state->recorder().isRecording()) state->recorder().stopRecording();
            (void)QTest::qWaitFor([&] { return !state->isStarting() && !state->isModelLoading(); }, 20000);
        }
        hotkeys.reset();
        control.reset();
        state.reset();
        ToastPresenter::setShared(nullptr);
    }

    bool recorderIdle() const {
        return !state->isMiniRecorderVisible() && state->recordingState() == RecordingState::idle;
    }
    QString toastText() const { return toasts.titles.join(QStringLiteral(" | ")); }

    X11Input input;
    RecordingToasts toasts;
    std::unique_ptr<DataStore> store;
    std::unique_ptr<WhisperState> state;
    std::unique_ptr<WhisperStateRecorderController> overlayController;
    std::unique_ptr<WhisperStateDictationControl> control;
    std::unique_ptr<HotkeyManager> hotkeys;
    MiniWindowManager* mini = nullptr;
    NotchWindowManager* notch = nullptr;
};

}  // namespace quillsong::test
