// Plasma's own desktop portal (xdg-desktop-portal-kde) behind Debian's frontend on the
// headless KWin rig: the recorder shortcuts reach KDE's global shortcut service under
// a name that stays the same, and real keys deliver press and release.
#include "input_test_support.h"
#include "platform/portal/global_shortcuts_portal.h"
#include "support/desktop_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

#include <linux/input-event-codes.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
bool kwinChord(bool down) {
    if (down) return kwinKey(KEY_LEFTCTRL, true) && kwinKey(KEY_LEFTALT, true) && kwinKey(KEY_SPACE, true);
    return kwinKey(KEY_SPACE, false) && kwinKey(KEY_LEFTALT, false) && kwinKey(KEY_LEFTCTRL, false);
}
}  // namespace

TEST(KdeDesktop, ShortcutsAreRegisteredAtOnceAndTheirKeysPressAndRelease) {
    ASSERT_TRUE(requireRig(Rig::KWin));
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.startKde());
    GlobalShortcutsPortal portal;
    QSignalSpy ready(&portal, &GlobalShortcutsPortal::ready);
    QSignalSpy failed(&portal, &GlobalShortcutsPortal::failed);
    QSignalSpy activated(&portal, &GlobalShortcutsPortal::activated);
    QSignalSpy deactivated(&portal, &GlobalShortcutsPortal::deactivated);
    portal.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 30000));
    ASSERT_TRUE(failed.isEmpty()) << failed[0][0].toString().toStdString();

    // KDE's shortcut service names the group after our fixed token and holds both.
    const auto ask = [](const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), path, interface, method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    };
    const QDBusMessage components =
        ask(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("allComponents"));
    ASSERT_EQ(components.type(), QDBusMessage::ReplyMessage) << components.errorMessage().toStdString();
    QList<QDBusObjectPath> paths;
    components.arguments().value(0).value<QDBusArgument>() >> paths;
    QStringList names;
    for (const QDBusObjectPath& p : paths) names << p.path();
    ASSERT_TRUE(names.contains(QStringLiteral("/component/quillsong"))) << names.join(u' ').toStdString();
    const QDBusMessage shortcuts =
        ask(QStringLiteral("/component/quillsong"), QStringLiteral("org.kde.kglobalaccel.Component"),
            QStringLiteral("shortcutNames"), {QStringLiteral("default")});
    ASSERT_EQ(shortcuts.type(), QDBusMessage::ReplyMessage) << shortcuts.errorMessage().toStdString();
    const QStringList ids = shortcuts.arguments().value(0).toStringList();
    EXPECT_TRUE(ids.contains(GlobalShortcutsPortal::toggleRecorder)) << ids.join(u' ').toStdString();
    EXPECT_TRUE(ids.contains(GlobalShortcutsPortal::pushToTalk));

    // Ctrl+Alt+Space, the keys asked for "push-to-talk": a tap toggles the recorder.
    HotkeyRig hotkeys;
    hotkeys.start();
    ASSERT_TRUE(kwinChord(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !activated.isEmpty(); }, 30000)) << "no Activated from KDE";
    ASSERT_TRUE(kwinChord(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deactivated.isEmpty(); }, 30000)) << "no Deactivated from KDE";
    EXPECT_EQ(activated[0][0].toString(), GlobalShortcutsPortal::pushToTalk);
    EXPECT_EQ(deactivated.last()[0].toString(), GlobalShortcutsPortal::pushToTalk);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hotkeys.dictation.toggles == 1; }, 30000));
    EXPECT_TRUE(hotkeys.dictation.visible);
}
