// The permission manager and page against the rigs: the sound server, the X display
// and the accessibility bus.
#include "ui/settings/permissions_view.h"
#include "ui/settings/settings_widgets.h"

#include "platform/notifications/notification_center.h"
#include "settings_fixture.h"
#include "support/rigs.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quillsong;
using namespace quillsong::test;
using Option = HotkeyManager::HotkeyOption;

namespace {

class PermissionsPage : public ::testing::Test {
protected:
    void build() {
        shortcuts = std::make_unique<KeyboardShortcuts>(defaults, nullptr);
        HotkeyEnvironment env;
        env.defaults = &defaults;
        env.shortcuts = shortcuts.get();
        hotkeys = std::make_unique<HotkeyManager>(dictation, env);
        view = std::make_unique<PermissionsView>(*hotkeys, *shortcuts, [this](const QString& pane) { opened << pane; });
        view->show();
        spin(20);
    }
    static bool setToolkitAccessibility(bool on) {
        // The switch is shared by everything on the rig's bus (the onboarding tests flip it too).
        holdRigLock(QStringLiteral("accessibility-status"));
        QDBusMessage set =
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
        set << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(set);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    UserDefaults& defaults = UserDefaults::standard();
    CountingDictation dictation;
    std::unique_ptr<KeyboardShortcuts> shortcuts;
    std::unique_ptr<HotkeyManager> hotkeys;
    std::unique_ptr<PermissionsView> view;
    QStringList opened;
};

}  // namespace

TEST_F(PermissionsPage, CardsReflectTheRigs) {
    ASSERT_TRUE(requireRig(Rig::Pulse | Rig::X11 | Rig::AtSpi));
    ASSERT_TRUE(setToolkitAccessibility(true));
    build();
    for (const char* title :
         {"Keyboard Shortcut", "Microphone Access", "Accessibility Access", "Screen Recording Access"}) {
        PermissionCard* card = view->card(title);
        ASSERT_TRUE(card) << title;
        EXPECT_TRUE(card->isGranted()) << title;
        EXPECT_EQ(card->stateText(), "Granted") << title;
        EXPECT_TRUE(card->actionButton()->isHidden()) << title;
    }
    EXPECT_EQ(view->permissionManager().audioPermissionStatus(), MicrophoneStatus::authorized);

    // The shortcut card follows the first hotkey live.
    QStringList destinations;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        Notifications::navigateToDestination, &context,
        [&](const Notification& n) { destinations << n.userInfo.value("destination").toString(); });
    hotkeys->setSelectedHotkey1(Option::none);
    PermissionCard* shortcut = view->card("Keyboard Shortcut");
    EXPECT_FALSE(shortcut->isGranted());
    ASSERT_TRUE(shortcut->actionButton()->isVisible());
    EXPECT_TRUE(shortcut->actionButton()->text().startsWith("Configure Shortcut"));
    shortcut->actionButton()->click();
    EXPECT_EQ(destinations, QStringList{"Settings"});

    // The recorded main shortcut is picked up by the next check.
    PermissionManager& pm = view->permissionManager();
    EXPECT_FALSE(pm.isKeyboardShortcutSet());
    shortcuts->setShortcut(HotkeyManager::kToggleShortcut1, Shortcut{Qt::Key_K, Qt::ControlModifier});
    shortcut->refreshButton()->click();
    EXPECT_TRUE(shortcut->isRefreshing());
    spin(20);
    EXPECT_TRUE(pm.isKeyboardShortcutSet());
    spin(PermissionCard::refreshMs + 50);
    EXPECT_FALSE(shortcut->isRefreshing());

    EXPECT_TRUE(view->card("Accessibility Access")->infoTip()->link().isEmpty());
    EXPECT_TRUE(view->card("Screen Recording Access")->infoTip()->link().endsWith("/docs/contextual-awareness"));
}

TEST_F(PermissionsPage, MissingServicesOfferTheirSettings) {
    // No sound server and no X display for this process.
    qputenv("PULSE_SERVER", "unix:/nonexistent/quillsong-test/native");
    qunsetenv("DISPLAY");
    build();
    PermissionCard* mic = view->card("Microphone Access");
    EXPECT_FALSE(mic->isGranted());
    EXPECT_EQ(view->permissionManager().audioPermissionStatus(), MicrophoneStatus::denied);
    ASSERT_TRUE(mic->actionButton()->isVisible());
    EXPECT_TRUE(mic->actionButton()->text().startsWith("Open System Settings"));
    mic->actionButton()->click();
    EXPECT_EQ(opened, QStringList{"microphone"});

    view->card("Accessibility Access")->actionButton()->click();
    EXPECT_EQ(opened.last(), "accessibility");

    PermissionCard* screen = view->card("Screen Recording Access");
    EXPECT_FALSE(screen->isGranted());
    screen->actionButton()->click();  // only the alert
    ASSERT_TRUE(view->screenCaptureAlert());
    EXPECT_EQ(opened.size(), 2);
    for (QAbstractButton* b : view->screenCaptureAlert()->buttons())
        if (b->text() == "Cancel") b->click();
    EXPECT_FALSE(view->screenCaptureAlert());
    EXPECT_EQ(opened.size(), 2);
    screen->actionButton()->click();
    for (QAbstractButton* b : view->screenCaptureAlert()->buttons())
        if (b->text() == "Allow") b->click();
    EXPECT_EQ(opened.last(), "screen");
}
