#pragma once
// The dictation loop's fixture: the real parts wired as the application wires them
// (controller, overlays, hotkeys on the Xvfb keyboard, the pipe microphone, the
// generated model).
#include "audio/audio_device_manager.h"
#include "audio/recorder.h"
#include "dictation/dictation_control_adapter.h"
#include "dictation/dictation_controller.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "engines/vad_model_manager.h"
#include "input/cursor_paster.h"
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "input/input_test_support.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/paths/app_paths.h"
#include "platform/pulse/pulse_devices.h"
#include "platform/x11/x11_input_monitor.h"
#include "recorder/mini_recorder.h"
#include "recorder/notch_recorder.h"
#include "recorder/dictation_recorder_controller.h"
#include "support/test_models.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

namespace quillsong::test {
struct RecordingToasts : ToastPresenter {
    QStringList titles;
    void showNotification(const QString& title, NotificationType, double) override { titles.append(title); }
};

// Records from the pipe microphone, as a user who chose it.
inline bool selectPipeMicrophone() {
    auto& devices = testAudio().devices();
    const auto id = pulse::PulseDevices::idForName(pipeSourceName());
    if (!QTest::qWaitFor([&] { return devices.isDeviceAvailable(id); }, 3000)) return false;
    devices.selectInputMode(audio::AudioInputMode::custom);
    devices.selectDevice(id);
    return QTest::qWaitFor([&] { return devices.selectedDeviceID() == id; }, 1000);
}

class DictationLoop : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X11_RIG();
        ASSERT_TRUE(requireRig(Rig::Pulse));
        ASSERT_TRUE(input.isValid()) << "no Xvfb keyboard";
        ASSERT_TRUE(selectPipeMicrophone());

        UserDefaults& defaults = UserDefaults::standard();
        defaults.set(QStringLiteral("isSoundFeedbackEnabled"), false);
        defaults.set(QStringLiteral("clipboardRestoreDelay"), 2.0);
        defaults.set(QStringLiteral("selectedHotkey1"),
                     HotkeyManager::rawValue(HotkeyManager::HotkeyOption::rightOption));
        ASSERT_TRUE(installTestWhisperModels());
        store = DataStore::open(AppPaths::storeFile());
        ASSERT_TRUE(store);

        // Wired as the application wires them.
        models = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources(), toasts);
        state = std::make_unique<DictationController>(testDictationServices(*models, toasts), store.get(), nullptr);
        overlayController = std::make_unique<DictationRecorderController>(*state, testPowerModes());
        const RecorderOverlayManagers overlays = installRecorderOverlays(*state, overlayController.get());
        mini = overlays.mini;
        notch = overlays.notch;
        control = std::make_unique<DictationControlAdapter>(*state);
        shortcuts = std::make_unique<KeyboardShortcuts>(defaults, &X11InputMonitor::shared(), toasts);
        HotkeyEnvironment env;
        env.defaults = &defaults;
        env.monitor = &X11InputMonitor::shared();
        env.shortcuts = shortcuts.get();
        env.toasts = &toasts;
        hotkeys = std::make_unique<HotkeyManager>(*control, env);
        for (const TranscriptionModel& m : state->models().allAvailableModels())
            if (m.name() == QStringLiteral("ggml-test-tiny")) state->models().setDefaultTranscriptionModel(m);
        ASSERT_TRUE(state->models().currentTranscriptionModel());
        spin(200);  // the hotkeys are armed 0.1 s after the manager's creation
    }
    void TearDown() override {
        if (state) {
            if (state->recorder().isRecording()) state->recorder().stopRecording();
            (void)QTest::qWaitFor([&] { return !state->isStarting() && !state->models().isModelLoading(); }, 20000);
        }
        hotkeys.reset();
        control.reset();
        state.reset();
        models.reset();
    }

    bool recorderIdle() const {
        return !state->isMiniRecorderVisible() && state->recordingState() == RecordingState::idle;
    }
    QString toastText() const { return toasts.titles.join(QStringLiteral(" | ")); }

    X11Input input;
    RecordingToasts toasts;
    std::unique_ptr<DataStore> store;
    std::unique_ptr<LocalModelLibrary> models;
    std::unique_ptr<DictationController> state;
    std::unique_ptr<DictationRecorderController> overlayController;
    std::unique_ptr<DictationControlAdapter> control;
    std::unique_ptr<KeyboardShortcuts> shortcuts;
    std::unique_ptr<HotkeyManager> hotkeys;
    MiniWindowManager* mini = nullptr;
    NotchWindowManager* notch = nullptr;
};

}  // namespace quillsong::test
