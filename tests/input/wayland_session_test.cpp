// The Wayland rig end to end for what is not pasting: sway key bindings that run the
// recorder's press and release commands, and the focused application as sway and the
// accessibility bus report it.
#include "input_test_support.h"
#include "support/waits.h"
#include "platform/intents/recorder_intents.h"
#include "platform/notifications/notification_center.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wayland_session.h"
#include "power_mode/active_window_service.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <linux/input-event-codes.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
constexpr quint32 kRunCommand = 0;

bool swayCommand(const QString& command) {
    const QByteArray reply = SwayIpc::request(kRunCommand, command.toUtf8());
    return reply.contains("\"success\": true") || reply.contains("\"success\":true");
}

// A desktop file that names the peer's windows, so lookups map them to its id.
void installPeerDesktopFile() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/org.example.InputPeer.desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Input Peer\nExec=input_peer\nStartupWMClass=input_peer\n");
}

std::unique_ptr<Peer> waylandPeer(bool accessible, const QByteArray& display = waylandDisplay()) {
    QMap<QString, QString> env{{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")},
                               {QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(display)}};
    if (accessible) env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    auto peer = std::make_unique<Peer>(QStringList{}, QString{}, env);
    EXPECT_TRUE(peer->started());
    EXPECT_TRUE(peer->waitFor(QStringLiteral("ready"), 30000)) << "the Wayland peer never got the focus";
    return peer;
}
}  // namespace

TEST(WaylandSession, SwayBindingsRunThePressAndReleaseCommands) {
    ASSERT_TRUE(requireRig(Rig::Wayland));
    holdRigLock(QStringLiteral("quillsong-dbus-name"));
    RecorderIntentService intents;
    ASSERT_EQ(intents.claim(), RecorderIntentService::Claim::primary) << intents.claimError().toStdString();
    HotkeyRig hotkeys;
    hotkeys.start();
    FakeDictation& dictation = hotkeys.dictation;
    // Each key runs a command of its own, and the release's call may arrive first: a
    // stage is over once both have arrived.
    int presses = 0;
    int releases = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(Notifications::recorderKeyDown, &context,
                                                    [&](const Notification&) { ++presses; });
    NotificationCenter::defaultCenter().addObserver(Notifications::recorderKeyUp, &context,
                                                    [&](const Notification&) { ++releases; });
    const auto arrived = [&](int count) {
        return QTest::qWaitFor([&] { return presses == count && releases == count; }, 30000);
    };

    const QString binary = compositorExecutable(QStringLiteral(QUILLSONG_APP_BINARY));
    ASSERT_FALSE(binary.isEmpty()) << "the quillsong command could not be put where the compositor may run it";
    // The binding lines exactly as the Permissions page gives them for sway.
    WaylandCapabilities sway;
    sway.session = true;
    sway.swayIpc = true;
    const QString page = WaylandSession::describe(sway, {}).join(u'\n');
    QStringList bindings;
    const QRegularExpression advised(QStringLiteral("\"(bindsym [^\"]*)\""));
    for (auto it = advised.globalMatch(page); it.hasNext();)
        bindings << it.next().captured(1).replace(QStringLiteral("exec quillsong"), QStringLiteral("exec ") + binary);
    ASSERT_GE(bindings.size(), 2) << page.toStdString();
    ASSERT_TRUE(bindings[0].startsWith(QStringLiteral("bindsym --no-repeat Ctrl+Alt+space "))) << page.toStdString();
    ASSERT_TRUE(bindings[1].startsWith(QStringLiteral("bindsym --release Ctrl+Alt+space "))) << page.toStdString();
    ASSERT_TRUE(swayCommand(bindings[0]));
    ASSERT_TRUE(swayCommand(bindings[1]));
    auto press = [] {
        return waylandKey(KEY_LEFTCTRL, true) && waylandKey(KEY_LEFTALT, true) && waylandKey(KEY_SPACE, true);
    };
    auto release = [] {
        return waylandKey(KEY_SPACE, false) && waylandKey(KEY_LEFTALT, false) && waylandKey(KEY_LEFTCTRL, false);
    };

    // A tap starts a hands-free recording; the next tap stops it.
    ASSERT_TRUE(press() && release());
    ASSERT_TRUE(arrived(1)) << "the commands never arrived: " << presses << " presses, " << releases << " releases";
    EXPECT_EQ(dictation.toggles, 1);
    EXPECT_TRUE(dictation.visible);
    spin(600);  // past the cooldown between accepted presses
    ASSERT_TRUE(press() && release());
    ASSERT_TRUE(arrived(2));
    EXPECT_EQ(dictation.toggles, 2);
    EXPECT_FALSE(dictation.visible);

    // Held: starts on the press, stops on the release.
    spin(600);
    ASSERT_TRUE(press());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dictation.toggles == 3; }, kEventWaitMs))
        << "the press command never arrived";
    spin(700);  // the hold itself
    ASSERT_TRUE(release());
    ASSERT_TRUE(arrived(3));
    EXPECT_EQ(dictation.toggles, 4);
    EXPECT_FALSE(dictation.visible);
    swayCommand(QStringLiteral("unbindsym --no-repeat Ctrl+Alt+space; unbindsym --release Ctrl+Alt+space"));
}

TEST(WaylandSession, FocusedApplicationFromSwayMappedToItsDesktopFile) {
    ASSERT_TRUE(requireRig(Rig::Wayland));
    installPeerDesktopFile();
    auto peer = waylandPeer(false);
    std::optional<RunningApplication> app;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (app = compositorFrontmostApplication()).has_value(); }, kEventWaitMs));
    EXPECT_EQ(app->bundleIdentifier, QStringLiteral("org.example.InputPeer"));
    EXPECT_EQ(app->localizedName, QStringLiteral("Input Peer"));
    EXPECT_GT(app->processId, 0);
}

TEST(WaylandSession, FocusedApplicationFromTheAccessibilityBus) {
    ASSERT_TRUE(requireRig(Rig::Wayland | Rig::AtSpi));
    installPeerDesktopFile();
    auto peer = waylandPeer(true);
    std::optional<RunningApplication> app;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (app = accessibleFrontmostApplication()).has_value(); }, kEventWaitMs))
        << "no application with an active window on the accessibility bus";
    EXPECT_EQ(app->bundleIdentifier, QStringLiteral("org.example.InputPeer"));
}

TEST(WaylandSession, FocusedApplicationOnKWinFromTheAccessibilityBus) {
    ASSERT_TRUE(requireRig(Rig::KWin | Rig::AtSpi));
    installPeerDesktopFile();
    auto peer = waylandPeer(true, kwinWaylandDisplay());
    std::optional<RunningApplication> app;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            app = accessibleFrontmostApplication();
            return app && app->bundleIdentifier == QLatin1String("org.example.InputPeer");
        },
        kEventWaitMs))
        << "the accessibility bus names " << (app ? app->bundleIdentifier.toStdString() : "no application");
}
