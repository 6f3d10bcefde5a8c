// The dictation loop on the headless sway rig: sway key bindings run the recorder's
// press and release commands, the speech from the pipe microphone is transcribed by the
// generated model, the text lands in a native Wayland window through the data-control
// clipboard and the virtual keyboard, and the user's clipboard comes back. Also the
// loop as a sway user without XWayland runs it, the whole process a native Wayland
// client with no X display.
#include "dictation_loop_fixture.h"
#include "support/waits.h"
#include "dictation/text/text_insertion_formatter.h"
#include "input/wayland_paster.h"
#include "platform/intents/recorder_intents.h"
#include "platform/wayland/sway_ipc.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/fake_enhancement.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "support/child_test.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <linux/input-event-codes.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
bool swayCommand(const QString& command) { return SwayIpc::request(0, command.toUtf8()).contains("\"success\": true"); }
bool chord(bool down) {
    if (down) return waylandKey(KEY_LEFTCTRL, true) && waylandKey(KEY_LEFTALT, true) && waylandKey(KEY_SPACE, true);
    return waylandKey(KEY_SPACE, false) && waylandKey(KEY_LEFTALT, false) && waylandKey(KEY_LEFTCTRL, false);
}
bool focusedIs(qint64 pid) {
    const auto window = SwayIpc::focusedWindow();
    return window && window->processId == pid;
}
PowerModeConfig modeFor(const QString& name, const QString& application) {
    PowerModeConfig mode;
    mode.id = QUuid::createUuid();
    mode.name = name;
    mode.appConfigs = QList<AppConfig>{{QUuid::createUuid(), application, name}};
    return mode;
}
}  // namespace

TEST_F(DictationLoop, SwayBindingDictatesIntoANativeWaylandWindow) {
    ASSERT_TRUE(requireRig(Rig::Wayland));
    // This process pastes as on a Wayland session (its own windows stay on X11).
    qputenv("WAYLAND_DISPLAY", waylandDisplay());
    ASSERT_TRUE(WaylandPaster::forSession(UserDefaults::standard())) << "the rig's compositor offers no data control";
    holdRigLock(QStringLiteral("quillsong-dbus-name"));
    RecorderIntentService intents;
    ASSERT_EQ(intents.claim(), RecorderIntentService::Claim::primary) << intents.claimError().toStdString();
    const QString binary = compositorExecutable(QStringLiteral(QUILLSONG_APP_BINARY));
    ASSERT_FALSE(binary.isEmpty()) << "the quillsong command could not be put where the compositor may run it";
    ASSERT_TRUE(swayCommand(QStringLiteral("bindsym --no-repeat Ctrl+Alt+space exec %1 --recorder-press").arg(binary)));
    ASSERT_TRUE(swayCommand(QStringLiteral("bindsym --release Ctrl+Alt+space exec %1 --recorder-release").arg(binary)));

    const QMap<QString, QString> env{{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")},
                                     {QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(waylandDisplay())}};
    Peer peer({}, {}, env);
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(peer.waitFor(QStringLiteral("ready"), 30000)) << "the Wayland peer never got the focus";
    ASSERT_TRUE(peer.takeAWaylandKey()) << "the Wayland peer saw no key";
    peer.send(QStringLiteral("copy the user's own clipboard"));
    ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));
    QString error;
    QByteArray pcm = speechPcm(QStringLiteral("the quick brown fox"), &error);
    ASSERT_FALSE(pcm.isEmpty()) << error.toStdString();
    pcm.prepend(QByteArray(1500 * 32, '\0'));  // the pipe microphone's start delay

    ASSERT_TRUE(chord(true) && chord(false));  // a tap: hands-free until the next one
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state->recordingState() == RecordingState::recording && !state->isStarting(); }, kEventWaitMs))
        << "not recording; state " << toText(state->recordingState()).toStdString()
        << "; toasts: " << toastText().toStdString();
    auto feed = feedPipeMicrophonePcm(pcm);
    spin(int(pcm.size() / 32) + 100);
    EXPECT_TRUE(feed->wait(kEventWaitMs));
    spin(600);                                 // past the cooldown between accepted presses
    ASSERT_TRUE(chord(true) && chord(false));  // stops and transcribes

    const bool pasted = QTest::qWaitFor(
        [&] {
            for (const QString& line : peer.lines())
                if (line.startsWith(QStringLiteral("text:")) &&
                    line.contains(QStringLiteral("brown fox"), Qt::CaseInsensitive))
                    return true;
            return false;
        },
        60000);
    EXPECT_TRUE(pasted) << "peer saw: " << peer.lines().join(QStringLiteral(" / ")).toStdString()
                        << "; toasts: " << toastText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorderIdle(); }, kEventWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([] { return !WaylandPaster::forSession(UserDefaults::standard())->isRestorePending(); },
                                kEventWaitMs));
    // The compositor hands the restored selection to the peer some time after our side is
    // done: ask until the peer has it.
    QString clip;
    const bool restored = QTest::qWaitFor(
        [&] {
            peer.send(QStringLiteral("dump"));
            clip = peer.waitFor(QStringLiteral("clip-text:"), 5000).value_or(QString());
            return clip == QStringLiteral("the user's own clipboard");
        },
        30000);
    EXPECT_TRUE(restored) << "the peer's clipboard holds: " << clip.toStdString();
    swayCommand(QStringLiteral("unbindsym --no-repeat Ctrl+Alt+space; unbindsym --release Ctrl+Alt+space"));
    qunsetenv("WAYLAND_DISPLAY");
}

// Dictation as a sway user without XWayland runs it: the whole loop in a process that is
// a native Wayland client with no X display at all, sway key bindings as the hotkey,
// ten dictations in a row into foot and a GTK entry. Each lands byte for byte in the
// window the user was in, the recorder never takes the focus, and the Power Mode of
// that window's application applies every time.
TEST(DictationOnNativeSway, TenDictationsLandInTheWindowTheUserWasIn) {
    ASSERT_TRUE(requireRig(Rig::Wayland | Rig::Pulse));
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(waylandDisplay()));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    // Leaks of the Wayland libraries are recognised only with full stacks.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    const QString fullStacks = QStringLiteral("fast_unwind_on_malloc=0");
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty() ? fullStacks : asan + u':' + fullStacks);
    EXPECT_TRUE(passesInChild(QStringLiteral("DictationOnNativeSway.DISABLED_Run"), env, 800000));
}

// Runs only inside the child process above.
TEST(DictationOnNativeSway, DISABLED_Run) {
    ASSERT_TRUE(requireRig(Rig::Wayland | Rig::Pulse));
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("DISPLAY"));
    ASSERT_TRUE(selectPipeMicrophone());
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("isSoundFeedbackEnabled"), false);
    defaults.set(QStringLiteral("clipboardRestoreDelay"), 2.0);
    defaults.set(QStringLiteral("selectedHotkey1"), HotkeyManager::rawValue(HotkeyManager::HotkeyOption::none));
    ASSERT_TRUE(installTestWhisperModels());
    ASSERT_TRUE(WaylandPaster::forSession(defaults)) << "the rig's compositor offers no data control";

    // Wired as the application wires them, the keys coming from sway's bindings.
    ToastTitles toasts;
    std::unique_ptr<DataStore> store = DataStore::open(AppPaths::storeFile());
    ASSERT_TRUE(store);
    LocalModelLibrary models(defaults, testModelSources(), toasts);
    DictationController state(testDictationServices(models, toasts), store.get(), nullptr);
    DictationRecorderController overlayController(state, testPowerModes());
    installRecorderOverlays(state, &overlayController);
    DictationControlAdapter control(state);
    KeyboardShortcuts shortcuts(defaults, nullptr, toasts);
    HotkeyEnvironment hotkeyEnv;
    hotkeyEnv.defaults = &defaults;
    hotkeyEnv.shortcuts = &shortcuts;
    hotkeyEnv.toasts = &toasts;
    HotkeyManager hotkeys(control, hotkeyEnv);
    for (const TranscriptionModel& m : state.models().allAvailableModels())
        if (m.name() == QStringLiteral("ggml-test-tiny")) state.models().setDefaultTranscriptionModel(m);
    ASSERT_TRUE(state.models().currentTranscriptionModel());

    PowerModeManager& modes = testPowerModes();
    PowerModeConfig base = *modes.getDefaultConfiguration();
    base.selectedTranscriptionModelName = QStringLiteral("ggml-test-tiny");
    modes.updateConfiguration(base);
    modes.addConfiguration(modeFor(QStringLiteral("Terminal"), QStringLiteral("foot")));
    FakeEnhancement enhancement;
    PowerModeSessionManager session(defaults);
    session.configure(&state, &enhancement);
    BrowserURLService browserURLs;
    ActiveWindowService selection(modes, session, browserURLs);
    state.setPowerMode(&selection);

    holdRigLock(QStringLiteral("quillsong-dbus-name"));
    RecorderIntentService intents;
    ASSERT_EQ(intents.claim(), RecorderIntentService::Claim::primary) << intents.claimError().toStdString();
    const QString binary = compositorExecutable(QStringLiteral(QUILLSONG_APP_BINARY));
    ASSERT_FALSE(binary.isEmpty());
    ASSERT_TRUE(swayCommand(QStringLiteral("bindsym --no-repeat Ctrl+Alt+space exec %1 --recorder-press").arg(binary)));
    ASSERT_TRUE(swayCommand(QStringLiteral("bindsym --release Ctrl+Alt+space exec %1 --recorder-release").arg(binary)));
    // Every window event sway tells, to look for a focus on one of ours.
    QProcess events;
    events.start(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("subscribe"),
                                             QStringLiteral("-m"), QStringLiteral("[\"window\"]")});
    ASSERT_TRUE(events.waitForStarted(30000)) << "swaymsg did not start";

    const QString display = QString::fromLocal8Bit(waylandDisplay());
    TerminalProcess foot(QStringLiteral("foot"), {{QStringLiteral("WAYLAND_DISPLAY"), display}});
    ASSERT_TRUE(foot.waitForFocus([&] { return focusedIs(foot.processId()); })) << "foot did not start";
    QString error;
    QByteArray pcm = speechPcm(QStringLiteral("the quick brown fox"), &error);
    ASSERT_FALSE(pcm.isEmpty()) << error.toStdString();
    pcm.prepend(QByteArray(1500 * 32, '\0'));  // the pipe microphone's start delay

    QSignalSpy pastes(WaylandPaster::forSession(defaults), &WaylandPaster::pasteKeysSent);
    QByteArray typedInFoot;
    constexpr int kRounds = 10;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        const bool intoFoot = round % 2 == 1;
        std::unique_ptr<QProcess> entry;
        if (intoFoot) {
            ASSERT_TRUE(swayCommand(QStringLiteral("[pid=%1] focus").arg(foot.processId())));
            ASSERT_TRUE(QTest::qWaitFor([&] { return focusedIs(foot.processId()); }, 30000));
        } else {
            entry = std::make_unique<QProcess>();
            QProcessEnvironment gtk = QProcessEnvironment::systemEnvironment();
            gtk.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
            entry->setProcessEnvironment(gtk);
            entry->start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text=Dictation")});
            ASSERT_TRUE(entry->waitForStarted(30000)) << "zenity is not installed (package zenity)";
            ASSERT_TRUE(QTest::qWaitFor([&] { return focusedIs(entry->processId()); }, 30000))
                << "the GTK entry never got the focus";
            if (round == 2) {  // a mode bound to the entry's application, as sway names it
                const std::optional<RunningApplication> app = compositorFrontmostApplication();
                ASSERT_TRUE(app);
                modes.addConfiguration(modeFor(QStringLiteral("Forms"), app->bundleIdentifier));
            }
        }
        const qint64 target = intoFoot ? foot.processId() : entry->processId();

        ASSERT_TRUE(chord(true) && chord(false));  // a tap: hands-free until the next one
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return state.recordingState() == RecordingState::recording && !state.isStarting(); }, 30000))
            << "not recording; toasts: " << toasts.titles.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(focusedIs(target)) << "the recorder took the focus";
        auto feed = feedPipeMicrophonePcm(pcm);
        spin(int(pcm.size() / 32) + 100);
        EXPECT_TRUE(feed->wait(10000));
        spin(600);                                 // past the cooldown between accepted presses
        ASSERT_TRUE(chord(true) && chord(false));  // stops and transcribes
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<Transcription> entries = store->transcriptions();
                return entries.size() == round && entries.first().isCompleted();
            },
            120000))
            << "toasts: " << toasts.titles.join(QStringLiteral(" | ")).toStdString();
        const Transcription saved = store->transcriptions().first();
        EXPECT_EQ(saved.powerModeName, intoFoot ? QStringLiteral("Terminal") : QStringLiteral("Forms"));
        const QByteArray pasted = TextInsertionFormatter::fitForInsertion(saved.text, false, std::nullopt).toUtf8();
        ASSERT_FALSE(pasted.isEmpty());
        if (intoFoot) {
            typedInFoot += pasted;
            const bool landed = foot.waitForTyped(typedInFoot);
            EXPECT_TRUE(landed) << "foot should hold: " << typedInFoot.toStdString()
                                << "\nfoot holds: " << foot.typed().toStdString();
            if (!landed) typedInFoot = foot.typed();  // judge the next rounds on their own
            EXPECT_EQ(pastes.last().value(0).toString(), QStringLiteral("Ctrl+Shift+V"));
        } else {
            // Once the paste keys went and the clipboard is back, Return confirms the
            // dialog, which prints what its entry holds.
            ASSERT_TRUE(QTest::qWaitFor([&] { return pastes.size() == round; }, 30000)) << "no paste keys went";
            EXPECT_EQ(pastes.last().value(0).toString(), QStringLiteral("Ctrl+V"));
            ASSERT_TRUE(QTest::qWaitFor(
                [] { return !WaylandPaster::forSession(UserDefaults::standard())->isRestorePending(); }, 30000));
            ASSERT_TRUE(waylandKey(KEY_ENTER, true) && waylandKey(KEY_ENTER, false));
            EXPECT_TRUE(entry->waitForFinished(30000)) << "Return did not confirm the GTK dialog";
            EXPECT_EQ(entry->readAllStandardOutput().trimmed(), pasted.trimmed());
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !state.isMiniRecorderVisible() && state.recordingState() == RecordingState::idle; }, 30000));
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return !WaylandPaster::forSession(UserDefaults::standard())->isRestorePending(); }, 30000));
        spin(600);
    }

    // No focus event of the run named a window of this process.
    swayCommand(QStringLiteral("unbindsym --no-repeat Ctrl+Alt+space; unbindsym --release Ctrl+Alt+space"));
    events.kill();
    events.waitForFinished(5000);
    int focusOnOurs = 0;
    int focusEvents = 0;
    for (const QByteArray& line : events.readAllStandardOutput().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value(QStringLiteral("change")).toString() != QLatin1String("focus")) continue;
        ++focusEvents;
        if (event.value(QStringLiteral("container")).toObject().value(QStringLiteral("pid")).toInteger() ==
            QCoreApplication::applicationPid())
            ++focusOnOurs;
    }
    EXPECT_GT(focusEvents, 0) << "sway told no focus event at all";
    EXPECT_EQ(focusOnOurs, 0);
    state.setPowerMode(nullptr);
    session.configure(nullptr, nullptr);
    if (state.recorder().isRecording()) state.recorder().stopRecording();
}
