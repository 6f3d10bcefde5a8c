// The application as a keyboard user and a machine without symbol fonts meet it: the
// sidebar, the window's menu and the tray's shortcuts from the keyboard, the onboarding button's focus,
// the window on a small screen, the no-model toast, and pages drawn without any
// symbol font.
#include "ui/common/info_tip.h"
#include "support/app_fixture.h"
#include "support/child_test.h"

#include "shell/menu_bar_manager.h"
#include "shell/updater_view_model.h"
#include "ui/shell/tray_menu.h"
#include "dictation/dictation_controller.h"
#include "engines/local_model_library.h"
#include "input/dictation_control.h"
#include "support/layout_checks.h"
#include "support/screenshots.h"
#include "support/waits.h"
#include "ui/history/history_window_controller.h"
#include "ui/main/content_view.h"
#include "ui/main/main_window.h"

#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QScrollBar>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

namespace {
class DesktopUse : public AppFixture {
protected:
    // The main window with its content, shown and active.
    ContentView* showMainContent() {
        defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
        QuillsongApp& quillsong = launch();
        quillsong.start();
        MainWindow* window = quillsong.mainWindow();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window->contentView();
    }
    static QWidget* historyWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == HistoryWindowController::windowIdentifier && w->isVisible()) return w;
        return nullptr;
    }
};

bool takesKeyboardFocus(const QWidget* w) {
    for (const QWidget* at = w; at; at = at->focusProxy())
        if (at->focusPolicy() & Qt::TabFocus) return true;
    // A control whose container takes its keys (chips, list rows).
    for (const QWidget* up = w->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if ((up->focusPolicy() & Qt::TabFocus) && up->property("keyboardOperatesChildren").toBool()) return true;
    return false;
}

// Scroll bars are left out: their area scrolls from the keyboard through its content.
bool isControl(const QWidget* w) {
    if (qobject_cast<const QScrollBar*>(w)) return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// A button that shows its symbol without a font: its icon, the style's arrow, or a
// symbol it draws itself.
bool showsASymbol(const QAbstractButton* button) {
    if (!button->icon().isNull() || qobject_cast<const InfoTip*>(button)) return true;
    if (qobject_cast<const QCheckBox*>(button)) return true;  // the style draws its box
    // A card button shows its title through labels of its own.
    for (const QLabel* label : button->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->isVisibleTo(button)) return true;
    const auto* tool = qobject_cast<const QToolButton*>(button);
    return tool && tool->arrowType() != Qt::NoArrow;
}

const QList<ViewType> kPages = {ViewType::transcribeAudio, ViewType::models,     ViewType::permissions,
                                ViewType::audioInput,      ViewType::dictionary, ViewType::settings};
}  // namespace

TEST_F(DesktopUse, SidebarFollowsArrowsAndReturnOpensTheRow) {
    ContentView* content = showMainContent();
    ASSERT_TRUE(content);
    auto* sidebar = content->findChild<QListWidget*>(QStringLiteral("sidebar"));
    ASSERT_TRUE(sidebar);
    sidebar->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->hasFocus(); }, kEventWaitMs));
    EXPECT_EQ(content->selectedView(), ViewType::powerMode);
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(content->selectedView(), ViewType::transcribeAudio) << "the page follows the highlight";
    QTest::keyClick(sidebar, Qt::Key_Down);  // History: highlighted, not opened
    EXPECT_EQ(content->selectedView(), ViewType::transcribeAudio);
    EXPECT_FALSE(historyWindow());
    QTest::keyClick(sidebar, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return historyWindow() != nullptr; }, kEventWaitMs)) << "Return opens History";
    EXPECT_EQ(content->selectedView(), ViewType::transcribeAudio);
    historyWindow()->close();

    content->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(content->window()));
    sidebar->setFocus();
    QTest::keyClick(sidebar, Qt::Key_End);
    EXPECT_EQ(content->selectedView(), ViewType::settings);
    QTest::keyClick(sidebar, Qt::Key_Up);
    EXPECT_EQ(content->selectedView(), ViewType::dictionary);
    QTest::keyClick(sidebar, Qt::Key_Space);
    EXPECT_EQ(content->selectedView(), ViewType::dictionary);
}

// Every control of every page can be reached with Tab.
TEST_F(DesktopUse, EveryControlTakesKeyboardFocus) {
    ContentView* content = showMainContent();
    ASSERT_TRUE(content);
    for (ViewType type : kPages) {
        SCOPED_TRACE(rawValue(type).toStdString());
        content->select(type);
        QCoreApplication::processEvents();
        for (QWidget* w : content->currentPage()->findChildren<QWidget*>()) {
            if (!isControl(w) || !w->isVisible() || !w->isEnabled()) continue;
            EXPECT_TRUE(takesKeyboardFocus(w)) << w->metaObject()->className() << " " << w->objectName().toStdString()
                                               << " \"" << w->property("text").toString().toStdString() << "\"";
        }
    }
}

TEST_F(DesktopUse, OnboardingButtonHasTheFocus) {
    QuillsongApp& quillsong = launch();
    quillsong.start();
    MainWindow* window = quillsong.mainWindow();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* start = window->findChild<QPushButton*>(QStringLiteral("getStartedButton"));
    ASSERT_TRUE(start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == start; }, kEventWaitMs));
    QSignalSpy pressed(start, &QPushButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(pressed.count() == 1 || pressed.wait(kEventWaitMs));  // the press is animated before it clicks
}

// The window's own application menu (F10 or its button): About, then the update check
// (following the updater), then the window's commands with their keys, Quit last.
TEST_F(DesktopUse, WindowMenuStartsWithAboutAndTheUpdateCheck) {
    ContentView* content = showMainContent();
    ASSERT_TRUE(content);
    QToolButton* button = content->applicationMenuButton();
    ASSERT_TRUE(button && button->isVisible());
    QMenu* menu = button->menu();
    ASSERT_TRUE(menu);
    QStringList names;
    for (QAction* a : menu->actions()) names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(names, (QStringList{"about", "checkForUpdates", "-", "copyLastNote", "history", "settings", "dockIcon",
                                  "-", "quit"}));
    const QList<QAction*> actions = menu->actions();
    EXPECT_EQ(actions[0]->text(), QStringLiteral("About Quillsong"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Check for Updates…"));
    for (QAction* a : actions) {
        if (a->isSeparator() || a == actions[0] || a == actions[1]) continue;
        EXPECT_FALSE(a->shortcut().isEmpty()) << a->objectName().toStdString();
    }

    UpdaterViewModel& updater = app->updaterViewModel();
    for (bool can : {true, false, true}) {
        updater.setCanCheckForUpdates(can);
        EXPECT_EQ(actions[1]->isEnabled(), can);
    }

    // F10 opens the menu (it runs until closed): looked at, then closed, while it is open.
    QWidget* main = content->window();
    bool opened = false;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        QTimer::singleShot(0, menu, [&] {
            opened = menu->isVisible();
            EXPECT_TRUE(isInsideItsScreen(menu));
            saveScreenshot(menu, QStringLiteral("main-window-application-menu"));
            saveScreenScreenshot(QStringLiteral("main-window-application-menu-placed"));
            menu->close();
        });
    });
    QTest::keyClick(main, Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 30000));

    actions[0]->trigger();
    auto* about = main->findChild<QDialog*>(QStringLiteral("aboutDialog"));
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    auto* version = about->findChild<QLabel*>(QStringLiteral("aboutVersion"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), QStringLiteral("Version ") + QCoreApplication::applicationVersion());
    EXPECT_TRUE(showsEveryTextWhole(about));
    saveScreenshot(about, QStringLiteral("about-dialog"));
    actions[0]->trigger();  // a second request raises the open one
    EXPECT_EQ(main->findChildren<QDialog*>(QStringLiteral("aboutDialog")).size(), 1);
    about->close();
}

// The tray's shortcuts work in every window of ours, not only from the tray.
TEST_F(DesktopUse, TrayShortcutsWorkInOurWindows) {
    ContentView* content = showMainContent();
    ASSERT_TRUE(content);
    TrayMenu* tray = app->trayMenu();
    ASSERT_TRUE(tray);
    QWidget* main = content->window();

    QTest::keyClick(main, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return historyWindow() != nullptr; }, kEventWaitMs));
    QWidget* history = historyWindow();
    history->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(history));

    toasts.shown.clear();
    QTest::keyClick(history, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.shown.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(toasts.shown.last().title, QStringLiteral("No transcription available"));

    content->select(ViewType::dictionary);
    QTest::keyClick(history, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->selectedView() == ViewType::settings; }, kEventWaitMs));

    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(app->menuBarManager().isMenuBarOnly());
    EXPECT_EQ(tray->action(QStringLiteral("dockIcon"))->text(), QStringLiteral("Show Main Window"));
}

TEST_F(DesktopUse, NoModelToastLeadsToTheTranscriptionPage) {
    ContentView* content = showMainContent();
    ASSERT_TRUE(content);
    content->select(ViewType::settings);
    app->mainWindow()->close();
    ASSERT_FALSE(app->modelLibrary().currentTranscriptionModel());
    toasts.shown.clear();
    app->dictationControl().handleToggleMiniRecorder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.shown.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(toasts.shown.last().title, QStringLiteral("No Transcription Model Selected"));
    ASSERT_TRUE(toasts.shown.last().onTap) << "the toast offers the way to a model";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->dictationController().isMiniRecorderVisible(); }, kEventWaitMs))
        << "the idle recorder goes";
    toasts.shown.last().onTap();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return app->mainWindow()->isVisible() && app->mainWindow()->contentView() &&
                   app->mainWindow()->contentView()->selectedView() == ViewType::models;
        },
        kEventWaitMs));
}

// A 768 px laptop screen less a 48 px panel: the main window still fits. Drawn off
// screen on a display of that size (the rig's display is larger).
TEST(SmallScreen, MainWindowFitsTheScreen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 720,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config.fileName());
    EXPECT_TRUE(passesInChild(QStringLiteral("SmallScreenInside.DISABLED_Check"), env));
}

// Runs only inside the child process above.
class SmallScreenInside : public AppFixture {};

TEST_F(SmallScreenInside, DISABLED_Check) {
    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    QuillsongApp& quillsong = launch();
    quillsong.start();
    MainWindow* window = quillsong.mainWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect available = window->screen()->availableGeometry();
    ASSERT_EQ(available.height(), 720);
    EXPECT_LE(window->minimumSizeHint().height(), available.height());
    EXPECT_LE(window->minimumHeight(), available.height());
    EXPECT_LE(window->frameGeometry().height(), available.height());
    saveScreenshot(window, QStringLiteral("main-window-small-screen"));
}

// A machine with one plain Latin font: no button or label depends on a symbol font.
// The pages are drawn in a child process whose fontconfig knows only that font.
TEST(FontlessPages, NoControlNeedsASymbolFont) {
    const QString font = QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    ASSERT_TRUE(QFile::exists(font)) << "fonts-urw-base35 is not installed (scripts/bootstrap installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("fonts")));
    ASSERT_TRUE(QFile::link(font, dir.filePath(QStringLiteral("fonts/NimbusSans-Regular.otf"))));
    QFile conf(dir.filePath(QStringLiteral("fonts.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                              "<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                   .arg(dir.filePath(QStringLiteral("fonts")), dir.filePath(QStringLiteral("cache")))
                   .toUtf8());
    conf.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    EXPECT_TRUE(passesInChild(QStringLiteral("FontlessPagesInside.DISABLED_Check"), env));
}

// Runs only inside the child process above.
class FontlessPagesInside : public AppFixture {};

TEST_F(FontlessPagesInside, DISABLED_Check) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"));
    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    QuillsongApp& quillsong = launch();
    quillsong.start();
    ContentView* content = quillsong.mainWindow()->contentView();
    ASSERT_TRUE(content);
    content->window()->resize(950, 730);
    for (ViewType type : kPages) {
        SCOPED_TRACE(rawValue(type).toStdString());
        content->select(type);
        QCoreApplication::processEvents();
        for (QWidget* w : content->currentPage()->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(content->currentPage())) continue;
            QString text;
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                text = button->text();
                if (text.isEmpty()) {
                    EXPECT_TRUE(showsASymbol(button))
                        << "a button with neither text nor symbol: " << w->objectName().toStdString();
                }
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                if (label->textFormat() == Qt::RichText) continue;
                text = label->text();
            } else {
                continue;
            }
            const QFontMetrics metrics(w->font());
            for (char32_t c : text.toUcs4()) {
                if (QChar::isSpace(c) || c < 0x80) continue;
                EXPECT_TRUE(metrics.inFontUcs4(c))
                    << w->metaObject()->className() << " " << w->objectName().toStdString() << " draws U+"
                    << QString::number(uint(c), 16).toUpper().toStdString() << " from \"" << text.toStdString()
                    << "\" without a glyph";
            }
        }
        saveScreenshot(content->window(), QStringLiteral("fontless-") + rawValue(type).toLower().replace(u' ', u'-'));
    }
}
