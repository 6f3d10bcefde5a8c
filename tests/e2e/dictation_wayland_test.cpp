// The dictation loop on the headless sway rig: sway key bindings run the recorder's
// press and release commands, the speech from the pipe microphone is transcribed by the
// generated model, the text lands in a native Wayland window through the data-control
// clipboard and the virtual keyboard, and the user's clipboard comes back.
#include "dictation_loop_fixture.h"
#include "support/waits.h"
#include "input/wayland_paster.h"
#include "platform/intents/recorder_intents.h"
#include "platform/wayland/sway_ipc.h"

#include <linux/input-event-codes.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
bool swayCommand(const QString& command) { return SwayIpc::request(0, command.toUtf8()).contains("\"success\": true"); }
bool chord(bool down) {
    if (down) return waylandKey(KEY_LEFTCTRL, true) && waylandKey(KEY_LEFTALT, true) && waylandKey(KEY_P, true);
    return waylandKey(KEY_P, false) && waylandKey(KEY_LEFTALT, false) && waylandKey(KEY_LEFTCTRL, false);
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
    ASSERT_TRUE(swayCommand(QStringLiteral("bindsym --no-repeat Ctrl+Alt+p exec %1 --recorder-press").arg(binary)));
    ASSERT_TRUE(swayCommand(QStringLiteral("bindsym --release Ctrl+Alt+p exec %1 --recorder-release").arg(binary)));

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
    swayCommand(QStringLiteral("unbindsym --no-repeat Ctrl+Alt+p; unbindsym --release Ctrl+Alt+p"));
    qunsetenv("WAYLAND_DISPLAY");
}
