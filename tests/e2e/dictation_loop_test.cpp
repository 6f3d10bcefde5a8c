// The whole dictation loop in one process with the real parts: a press of the hotkey
// on the Xvfb keyboard, the recorder on the pipe microphone, the local engine on the
// generated model, the overlay, the paste into another program's window and the
// clipboard given back afterwards.
#include "dictation_loop_fixture.h"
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
#include "platform/x11/x11_input_monitor.h"
#include "input/input_test_support.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/paths/app_paths.h"
#include "platform/pulse/pulse_devices.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "power_mode/fake_enhancement.h"
#include "recorder/mini_recorder.h"
#include "recorder/notch_recorder.h"
#include "recorder/dictation_recorder_controller.h"
#include "support/test_models.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

TEST_F(DictationLoop, HotkeyDictatesIntoTheFocusedWindowInBothRecorderStyles) {
    Peer peer;
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(peer.waitFor(QStringLiteral("ready"))) << "the peer window never got the focus";
    const unsigned ralt = input.keycode("RALT");
    ASSERT_NE(ralt, 0u);
    QString error;
    QByteArray pcm = speechPcm(QStringLiteral("the quick brown fox"), &error);
    ASSERT_FALSE(pcm.isEmpty()) << error.toStdString();
    pcm.prepend(QByteArray(1500 * 32, '\0'));  // the pipe microphone's start delay

    struct Style {
        const char* type;
        RecorderOverlay* shown;
        RecorderOverlay* other;
    };
    for (const Style& style : {Style{"mini", mini, notch}, Style{"notch", notch, mini}}) {
        SCOPED_TRACE(style.type);
        state->setRecorderType(QString::fromLatin1(style.type));
        peer.send(QStringLiteral("clear"));
        ASSERT_TRUE(peer.waitFor(QStringLiteral("cleared")));
        peer.send(QStringLiteral("copy the user's own clipboard"));
        ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));
        spin(100);
        const qsizetype linesBefore = peer.lines().size();

        // What the overlay showed while the controller went through the dictation.
        bool transcribingShown = false;
        const QMetaObject::Connection watch =
            QObject::connect(state.get(), &DictationController::recordingStateChanged, [&] {
                if (state->recordingState() == RecordingState::transcribing && style.shown->isVisible())
                    transcribingShown = true;
            });

        input.tap(ralt, 150);  // a tap: hands-free until the next press
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return state->recordingState() == RecordingState::recording && !state->isStarting(); }, kEventWaitMs))
            << "not recording; state " << toText(state->recordingState()).toStdString()
            << "; toasts: " << toastText().toStdString();
        // The overlay follows the controller's visibility on the next turn of the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return style.shown->isVisible(); }, kEventWaitMs));
        EXPECT_FALSE(style.other->isVisible());
        EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "the overlay took the keyboard focus";

        auto feed = feedPipeMicrophonePcm(pcm);
        spin(int(pcm.size() / 32) + 100);
        EXPECT_TRUE(feed->wait(kEventWaitMs));
        input.tap(ralt, 150);  // the next press stops and transcribes

        const bool pasted = QTest::qWaitFor(
            [&] {
                const QStringList lines = peer.lines().mid(linesBefore);
                for (const QString& line : lines)
                    if (line.startsWith(QStringLiteral("text:")) &&
                        line.contains(QStringLiteral("brown fox"), Qt::CaseInsensitive))
                        return true;
                return false;
            },
            60000);
        EXPECT_TRUE(pasted) << "peer saw: " << peer.lines().mid(linesBefore).join(QStringLiteral(" / ")).toStdString()
                            << "; toasts: " << toastText().toStdString();
        EXPECT_TRUE(transcribingShown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorderIdle(); }, kEventWaitMs));
        EXPECT_FALSE(style.shown->isVisible());
        QObject::disconnect(watch);

        EXPECT_TRUE(
            QTest::qWaitFor([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, kEventWaitMs));
        peer.send(QStringLiteral("dump"));
        EXPECT_EQ(peer.waitFor(QStringLiteral("clip-text:")), QStringLiteral("the user's own clipboard"));
        ASSERT_EQ(store->transcriptions().size(), style.shown == mini ? 1 : 2);
        if (!pasted) return;
    }
}

// A Power Mode bound to the peer's application: focusing it and dictating applies the
// mode (its language in the settings the engine reads, its model transcribing), and the
// default mode keeps its own model.
TEST_F(DictationLoop, TheFocusedApplicationsModeTranscribes) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"),
                            QDir(AppPaths::whisperModelsDir()).filePath(QStringLiteral("ggml-tiny.bin"))));
    models->loadAvailableModels();
    models->refreshAllAvailableModels();
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(apps);
    QFile entry(apps + QStringLiteral("/org.example.Notes.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Notes\nExec=true\nStartupWMClass=quillsong-notes\n");
    entry.close();

    PowerModeManager& modes = testPowerModes();
    PowerModeConfig base = *modes.getDefaultConfiguration();
    base.selectedTranscriptionModelName = QStringLiteral("ggml-test-tiny");
    modes.updateConfiguration(base);
    PowerModeConfig notes;
    notes.id = QUuid::createUuid();
    notes.name = QStringLiteral("Notes");
    notes.appConfigs =
        QList<AppConfig>{{QUuid::createUuid(), QStringLiteral("org.example.Notes"), QStringLiteral("Notes")}};
    notes.selectedTranscriptionModelName = QStringLiteral("ggml-tiny");
    notes.selectedLanguage = QStringLiteral("de");
    modes.addConfiguration(notes);
    test::FakeEnhancement enhancement;
    PowerModeSessionManager session(UserDefaults::standard());
    session.configure(state.get(), &enhancement);
    BrowserURLService browserURLs;
    ActiveWindowService selection(modes, session, browserURLs);
    state->setPowerMode(&selection);

    Peer peer({}, QStringLiteral("quillsong-notes"));
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(peer.waitFor(QStringLiteral("ready"))) << "the peer window never got the focus";
    const unsigned ralt = input.keycode("RALT");
    QString error;
    QByteArray pcm = speechPcm(QStringLiteral("the quick brown fox"), &error);
    ASSERT_FALSE(pcm.isEmpty()) << error.toStdString();
    pcm.prepend(QByteArray(1500 * 32, '\0'));
    std::optional<QString> languageWhileTranscribing;
    const QMetaObject::Connection watch =
        QObject::connect(state.get(), &DictationController::recordingStateChanged, [&] {
            if (state->recordingState() == RecordingState::transcribing)
                languageWhileTranscribing = UserDefaults::standard().stringValue(QStringLiteral("SelectedLanguage"));
        });

    // A brief press (down and up sent together, so the work that applying the mode starts
    // cannot stretch it into a long press): hands-free until the next press.
    input.key(ralt, true);
    input.key(ralt, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state->recordingState() == RecordingState::recording && !state->isStarting(); }, kEventWaitMs))
        << "toasts: " << toastText().toStdString();
    auto feed = feedPipeMicrophonePcm(pcm);
    spin(int(pcm.size() / 32) + 100);
    EXPECT_TRUE(feed->wait(kEventWaitMs));
    input.key(ralt, true);
    input.key(ralt, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<Transcription> entries = store->transcriptions();
            return entries.size() == 1 && entries.first().isCompleted();
        },
        kEventWaitMs))
        << "toasts: " << toastText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorderIdle(); }, kEventWaitMs));
    QObject::disconnect(watch);
    state->setPowerMode(nullptr);
    session.configure(nullptr, nullptr);

    const Transcription saved = store->transcriptions().first();
    EXPECT_EQ(saved.powerModeName, QStringLiteral("Notes"));
    ASSERT_TRUE(state->models().currentTranscriptionModel());
    EXPECT_EQ(state->models().currentTranscriptionModel()->name(), QStringLiteral("ggml-tiny"));
    EXPECT_EQ(saved.transcriptionModelName, state->models().currentTranscriptionModel()->displayName());
    EXPECT_EQ(languageWhileTranscribing, QStringLiteral("de"));
    EXPECT_EQ(modes.getDefaultConfiguration()->selectedTranscriptionModelName, QStringLiteral("ggml-test-tiny"));
}
