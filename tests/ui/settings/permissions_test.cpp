// The permission manager and page against the rigs: the sound server, the X display
// and the accessibility bus.
#include "ui/settings/permissions_view.h"
#include "ui/settings/settings_widgets.h"

#include "shell/system_info_service.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/notifications/notification_center.h"
#include "platform/wayland/wayland_session.h"
#include "platform/x11/x11_session.h"
#include "settings_fixture.h"
#include "support/layout_checks.h"
#include "support/screenshots.h"
#include "ui/common/compact_hero_section.h"
#include "ui/common/info_tip.h"
#include "support/rigs.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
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
        // A second build: the old view and manager go before the shortcuts they use.
        view.reset();
        hotkeys.reset();
        shortcuts = std::make_unique<KeyboardShortcuts>(defaults, nullptr);
        HotkeyEnvironment env;
        env.defaults = &defaults;
        env.shortcuts = shortcuts.get();
        hotkeys = std::make_unique<HotkeyManager>(dictation, env);
        view = std::make_unique<PermissionsView>(*hotkeys, *shortcuts, defaults, [this](const QString& pane) {
            opened << pane;
            return settingsAppFound;
        });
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
    bool settingsAppFound = true;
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
    EXPECT_EQ(view->card("Microphone Access")->symbolName(), "mic.fill");
    // Under the page's header, at the main window's page width, every title whole on its line.
    EXPECT_TRUE(view->findChild<CompactHeroSection*>());
    view->resize(750, 730);
    spin(20);
    EXPECT_TRUE(showsEveryTextWhole(view.get()));
    auto* subtitle = view->findChild<QLabel*>("pageSubtitle");
    ASSERT_TRUE(subtitle);
    EXPECT_GE(subtitle->width(), subtitle->fontMetrics().horizontalAdvance(subtitle->text())) << "one whole line";
    saveScreenshot(view.get(), QStringLiteral("permissions-granted"));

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
    InfoTip* accessibility = view->card("Accessibility Access")->infoTip();
    EXPECT_TRUE(accessibility->message().contains("XTest")) << "the paste's own way on X11";
    EXPECT_TRUE(accessibility->message().contains("--force-renderer-accessibility"))
        << "what Chromium-family browsers need for Website Modes";
    accessibility->setShowingTip(true);
    ASSERT_NE(accessibility->tipLabel(), nullptr);
    saveScreenshot(accessibility->tipLabel()->window(), QStringLiteral("permissions-accessibility-tip"));
    accessibility->setShowingTip(false);
    EXPECT_TRUE(view->card("Screen Recording Access")->infoTip()->link().endsWith("/docs/contextual-awareness"));
}

TEST_F(PermissionsPage, MissingServicesOfferTheirSettings) {
    // No sound server and no X display for this process.
    qputenv("PULSE_SERVER", "unix:/nonexistent/quillsong-test/native");
    qunsetenv("DISPLAY");
    build();
    PermissionCard* mic = view->card("Microphone Access");
    EXPECT_FALSE(mic->isGranted());
    EXPECT_EQ(mic->symbolName(), "mic");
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

// On Wayland the window context still reads X11 windows through XWayland: the card says
// granted while that display answers, and its tip tells the limit.
TEST_F(PermissionsPage, ScreenCardOnWaylandFollowsXWayland) {
    ASSERT_TRUE(requireRig(Rig::X11));  // its display stands in for the compositor's XWayland
    qputenv("XDG_SESSION_TYPE", "wayland");
    build();
    PermissionCard* screen = view->card("Screen Recording Access");
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isGranted());
    EXPECT_TRUE(screen->infoTip()->message().contains("X11 applications (XWayland) only"))
        << screen->infoTip()->message().toStdString();
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");  // no XWayland: nothing to read
    build();
    EXPECT_FALSE(view->card("Screen Recording Access")->isGranted());
    qputenv("DISPLAY", display);
    qunsetenv("XDG_SESSION_TYPE");
}

// The page and the system report ask the same question, so they never disagree.
TEST_F(PermissionsPage, AccessibilityCardAndSystemReportAgree) {
    ASSERT_TRUE(requireRig(Rig::AtSpi));
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "toolkit accessibility on" : "off");
        ASSERT_TRUE(setToolkitAccessibility(on));
        build();
        PermissionCard* card = view->card("Accessibility Access");
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->isGranted() == on; }, 30000));
        SystemInfoSources sources = SystemInfoSources::desktop();
        sources.defaults = &defaults;
        const QString report = SystemInfoService::generateSystemInfoReport(sources);
        EXPECT_TRUE(report.contains(on ? "Accessibility: Granted\n" : "Accessibility: Not Granted\n"))
            << report.toStdString();
        if (!on) saveScreenshot(view.get(), QStringLiteral("permissions-accessibility-missing"));
    }
}

TEST_F(PermissionsPage, WithoutASettingsApplicationTheCardSaysWhatToChange) {
    settingsAppFound = false;
    qputenv("PULSE_SERVER", "unix:/nonexistent/quillsong-test/native");
    build();
    view->resize(520, 900);
    spin(20);
    // The subtitle wraps instead of being cut off.
    auto* subtitle = view->findChild<QLabel*>("pageSubtitle");
    ASSERT_TRUE(subtitle);
    EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
    EXPECT_LE(subtitle->width(), view->viewport()->width());

    PermissionCard* mic = view->card("Microphone Access");
    EXPECT_TRUE(mic->hintLabel()->isHidden());
    mic->actionButton()->click();
    EXPECT_EQ(opened, QStringList{"microphone"});
    EXPECT_TRUE(mic->hintLabel()->isVisibleTo(view.get()));
    EXPECT_EQ(mic->hintLabel()->text(), DesktopSettings::hint("microphone"));
    view->card("Accessibility Access")->actionButton()->click();
    EXPECT_TRUE(view->card("Accessibility Access")->hintLabel()->text().contains("accessibility"));
    saveScreenshot(view.get(), QStringLiteral("permissions-no-settings-app"));
}

TEST(DesktopSettings, EachDesktopItsOwnSettingsApplication) {
    struct Case {
        const char* desktop;
        const char* pane;
        std::optional<DesktopSettings::Command> expected;
    } const cases[] = {
        {"GNOME", "accessibility", DesktopSettings::Command{"gnome-control-center", {"universal-access"}}},
        {"ubuntu:GNOME", "microphone", DesktopSettings::Command{"gnome-control-center", {"sound"}}},
        {"KDE", "microphone", DesktopSettings::Command{"systemsettings", {"kcm_pulseaudio"}}},
        {"KDE", "accessibility", DesktopSettings::Command{"systemsettings", {"kcm_access"}}},
        {"XFCE", "accessibility", DesktopSettings::Command{"xfce4-accessibility-settings", {}}},
        {"X-Cinnamon", "accessibility", std::nullopt},
        {"", "microphone", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + c.pane);
        EXPECT_EQ(DesktopSettings::command(c.pane, c.desktop, [](const QString&) { return true; }), c.expected);
    }
    // A desktop whose program is not installed gets the words instead.
    EXPECT_EQ(DesktopSettings::command("accessibility", "GNOME", [](const QString&) { return false; }), std::nullopt);
    for (const char* pane : {"microphone", "accessibility", "screen"})
        EXPECT_FALSE(DesktopSettings::hint(pane).isEmpty());
}

TEST_F(PermissionsPage, WaylandSessionSaysWhatWorksHere) {
    build();
    using Consent = SessionOutcomes::Consent;
    struct Case {
        const char* name;
        WaylandCapabilities caps;
        SessionOutcomes outcomes;
        const char* expected;
        const char* absent;
        bool hotkeysReach;
        bool paste;
    };
    WaylandCapabilities wlroots;
    wlroots.session = wlroots.connected = wlroots.wlrDataControl = wlroots.virtualKeyboard = wlroots.swayIpc = true;
    WaylandCapabilities swayWithPortals = wlroots;  // another desktop's portal backend installed
    swayWithPortals.globalShortcutsPortal = 1;
    WaylandCapabilities plasma;
    plasma.session = plasma.connected = plasma.wlrDataControl = true;
    plasma.globalShortcutsPortal = plasma.remoteDesktopPortal = 1;
    WaylandCapabilities gnome;
    gnome.session = gnome.connected = true;
    gnome.remoteDesktopPortal = 1;
    SessionOutcomes refused;
    refused.shortcuts = Consent::refused;
    SessionOutcomes plasmaUnbound;
    plasmaUnbound.shortcuts = plasmaUnbound.keyboard = Consent::granted;
    SessionOutcomes plasmaBound = plasmaUnbound;
    plasmaBound.boundShortcuts = 2;
    SessionOutcomes gnomeDeclined;
    gnomeDeclined.keyboard = Consent::refused;
    SessionOutcomes gnomeCommand = gnomeDeclined;
    gnomeCommand.keyboard = Consent::granted;
    gnomeCommand.hotkeyArrived = true;
    const Case cases[] = {
        {"wayland-sway", wlroots, {}, "bindsym --no-repeat Ctrl+Alt+p", "desktop's shortcut settings", false, true},
        {"wayland-sway-portal-refused", swayWithPortals, refused, "bindr = CTRL ALT, P", "shortcut settings", false,
         true},
        {"wayland-kde-unbound", plasma, plasmaUnbound, "bound no keys to them", "delivers", false, true},
        {"wayland-kde-bound", plasma, plasmaBound, "delivers Quillsong's shortcuts", "bindsym", true, true},
        {"wayland-gnome-declined", gnome, gnomeDeclined, "asks again at the next dictation", "Paste: works", false,
         false},
        {"wayland-gnome-command", gnome, gnomeCommand, "push-to-talk is not available", "bindsym", true, true},
        {"wayland-window-context", gnome, gnomeCommand, "Deep Context: reads the text of X11 (XWayland) windows only",
         "bindsym", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setSessionNotes(WaylandSession::describe(c.caps, c.outcomes), PermissionsView::Session::wayland);
        EXPECT_TRUE(view->sessionNotes()->isVisible());
        view->resize(720, 900);
        spin(20);
        view->ensureWidgetVisible(view->sessionNotes());
        QStringList texts;
        for (QLabel* label : view->sessionNotes()->findChildren<QLabel*>()) texts << label->text();
        const QString text = texts.join(u'\n');
        EXPECT_TRUE(text.contains(QLatin1String(c.expected))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String(c.absent))) << text.toStdString();
        // The cards follow the same outcomes: a hotkey only where keys reach us, paste where it works.
        EXPECT_EQ(WaylandSession::hotkeysReachApplication(c.outcomes, true), c.hotkeysReach);
        EXPECT_EQ(WaylandSession::pasteWorks(c.caps, c.outcomes), c.paste);
        saveScreenshot(view.get(), QStringLiteral("permissions-") + QLatin1String(c.name));
    }
    // The opt-in reader of the keyboard devices is a stored choice.
    auto* devices = view->sessionNotes()->findChild<QCheckBox*>(QStringLiteral("readInputDevices"));
    ASSERT_NE(devices, nullptr);
    EXPECT_FALSE(devices->isChecked());
    devices->click();
    EXPECT_TRUE(UserDefaults::standard().boolValue(settings::readInputDevices));
}

namespace {
QStringList notesOf(PermissionsView& view) {
    QStringList texts;
    for (QLabel* label : view.sessionNotes()->findChildren<QLabel*>()) texts << label->text();
    return texts;
}
}  // namespace

// The X11 page names what this session gives, as found on the rig's display and bus,
// and its cards tick only what works.
TEST_F(PermissionsPage, X11SessionSaysWhatItGives) {
    ASSERT_TRUE(requireRig(Rig::Pulse | Rig::X11 | Rig::AtSpi));
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "accessibility bus on" : "accessibility bus off");
        ASSERT_TRUE(setToolkitAccessibility(bus));
        build();
        const X11Abilities found = PermissionManager::currentX11Abilities();
        EXPECT_TRUE(found.display && found.rawKeys && found.xtest) << "the rig's Xvfb has XInput 2.2 and XTest";
        EXPECT_EQ(found.accessibilityBus, bus);
        EXPECT_TRUE(found.ocrLanguages.contains(QStringLiteral("eng"))) << "scripts/bootstrap installs English";
        EXPECT_FALSE(found.ocrLanguages.contains(QStringLiteral("osd")));
        const QStringList expected =
            QStringList{QStringLiteral("On this desktop (X11 session)")} + X11Session::describe(found);
        ASSERT_TRUE(QTest::qWaitFor([&] { return notesOf(*view) == expected; }, 30000))
            << notesOf(*view).join(u'\n').toStdString();
        EXPECT_TRUE(view->sessionNotes()->isVisible());
        EXPECT_FALSE(view->sessionNotes()->findChild<QCheckBox*>()) << "the keyboard devices are a Wayland matter";
        EXPECT_EQ(view->card("Accessibility Access")->isGranted(), bus);
        EXPECT_TRUE(view->card("Screen Recording Access")->isGranted()) << "capture and English text recognition";
        EXPECT_TRUE(view->card("Keyboard Shortcut")->isGranted());
        view->resize(750, 1100);
        spin(20);
        EXPECT_TRUE(showsEveryTextWhole(view.get()));
        saveScreenshot(view.get(), bus ? QStringLiteral("permissions-x11") : QStringLiteral("permissions-x11-no-bus"));
    }
}

TEST(X11Session, EachAbilityItsSentenceAndTick) {
    X11Abilities full;
    full.display = full.rawKeys = full.xtest = full.accessibilityBus = true;
    full.ocrLanguages = {QStringLiteral("eng"), QStringLiteral("deu")};
    X11Abilities noXInput = full;
    noXInput.rawKeys = false;
    X11Abilities bare = full;
    bare.xtest = bare.accessibilityBus = false;
    bare.ocrLanguages.clear();
    const X11Abilities none;
    struct Case {
        const char* name;
        X11Abilities abilities;
        QStringList expected;
        bool modifierHotkey, recordedShortcut, windowContext;
    } const cases[] = {
        {"everything",
         full,
         {"read through XInput 2", "typed through XTest", "read through the accessibility bus",
          "read in English, German"},
         true,
         true,
         true},
        {"no XInput 2.2", noXInput, {"lacks XInput 2.2", "choose a recorded shortcut"}, false, true, true},
        {"no XTest, bus or languages",
         bare,
         {"offers no XTest", "accessibility bus is off", "no text recognition language is installed"},
         true,
         true,
         false},
        {"no display", none, {"no X display answers", "no X display to capture windows from"}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = X11Session::describe(c.abilities);
        EXPECT_EQ(lines.size(), 4) << "hotkeys, paste, text around the cursor, window context";
        const QString text = lines.join(u'\n');
        for (const QString& part : c.expected) EXPECT_TRUE(text.contains(part)) << text.toStdString();
        EXPECT_EQ(X11Session::hotkeyWorks(c.abilities, true), c.modifierHotkey);
        EXPECT_EQ(X11Session::hotkeyWorks(c.abilities, false), c.recordedShortcut);
        EXPECT_EQ(X11Session::windowContextWorks(c.abilities), c.windowContext);
    }
}
