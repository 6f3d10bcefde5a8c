// The tray menu, the main window's navigation and files opened with the application.
#include "support/app_fixture.h"
#include "support/waits.h"

#include "shell/menu_bar_manager.h"
#include "dictation/dictation_seams.h"
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"
#include "power_mode/active_window_service.h"
#include "shell/updater_view_model.h"
#include "shell/support_email.h"
#include "ui/shell/tray_menu.h"
#include "platform/autostart/launch_at_login.h"
#include "platform/notifications/notification_center.h"
#include "ui/main/content_view.h"
#include "ui/main/main_window.h"
#include "ui/main/window_manager.h"
#include "ui/models/model_management_view.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

using namespace quillsong;
using namespace quillsong::test;

using TrayMenuTest = AppFixture;

TEST_F(TrayMenuTest, ItemsAndLiveTitles) {
    QuillsongApp& quillsong = launch();
    TrayMenu::Actions actions;
    actions.openUrl = [this](const QUrl& url) { openedUrls.append(url); };
    TrayMenu tray(quillsong.dictationController(), quillsong.menuBarManager(), quillsong.updaterViewModel(), actions);

    QStringList rows;
    for (QAction* a : tray.menu()->actions())
        rows.append(a->isSeparator() ? QStringLiteral("---") : a->text() + u'|' + a->shortcut().toString());
    EXPECT_EQ(rows, (QStringList{"Toggle Recorder|", "---", "Retry Last Note|", "Copy Last Note|Ctrl+Shift+C",
                                 "History|Ctrl+Shift+H", "Settings|Ctrl+,",
                                 "Hide Main Window, Keep Tray Icon|Ctrl+Shift+D", "Launch at Login|", "---",
                                 "Check for Updates|", "Help and Support|", "---", "Quit Quillsong|"}));

    // The Dock-icon item follows the mode, whoever changes it.
    QAction* dock = tray.action(QStringLiteral("dockIcon"));
    dock->trigger();
    EXPECT_TRUE(quillsong.menuBarManager().isMenuBarOnly());
    EXPECT_EQ(dock->text(), QStringLiteral("Show Main Window"));
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("IsMenuBarOnly")));
    quillsong.menuBarManager().setMenuBarOnly(false);
    EXPECT_EQ(dock->text(), QStringLiteral("Hide Main Window, Keep Tray Icon"));

    QAction* updates = tray.action(QStringLiteral("checkForUpdates"));
    EXPECT_FALSE(updates->isEnabled());
    quillsong.updaterViewModel().setCanCheckForUpdates(true);
    EXPECT_TRUE(updates->isEnabled());
}

TEST_F(TrayMenuTest, LaunchAtLoginShowsWhatIsOnDisk) {
    QuillsongApp& quillsong = launch();
    const QString entry = LaunchAtLogin::entryPath();
    ASSERT_TRUE(entry.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    {
        TrayMenu tray(quillsong.dictationController(), quillsong.menuBarManager(), quillsong.updaterViewModel(), {});
        QAction* login = tray.action(QStringLiteral("launchAtLogin"));
        EXPECT_FALSE(login->isChecked());
        login->trigger();
        EXPECT_TRUE(login->isChecked());
        ASSERT_TRUE(QFile::exists(entry));
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + u'"'));
    }
    {
        // A new menu starts from the entry on disk; unticking removes it.
        TrayMenu tray(quillsong.dictationController(), quillsong.menuBarManager(), quillsong.updaterViewModel(), {});
        QAction* login = tray.action(QStringLiteral("launchAtLogin"));
        EXPECT_TRUE(login->isChecked());
        login->trigger();
        EXPECT_FALSE(login->isChecked());
        EXPECT_FALSE(QFile::exists(entry));
    }
    {
        // The autostart folder cannot be made: the tick stays off and the user is told.
        const QString folder = QFileInfo(entry).absolutePath();
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TrayMenu tray(quillsong.dictationController(), quillsong.menuBarManager(), quillsong.updaterViewModel(), {});
        QAction* login = tray.action(QStringLiteral("launchAtLogin"));
        toasts.shown.clear();
        login->trigger();
        EXPECT_FALSE(login->isChecked());
        ASSERT_EQ(toasts.shown.size(), 1);
        EXPECT_EQ(toasts.shown[0].type, NotificationType::error);
        QFile::remove(folder);
    }
}

TEST_F(TrayMenuTest, CopyLastNote) {
    QuillsongApp& quillsong = launch();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    toasts.shown.clear();  // start-up's own notices
    TrayMenu tray(quillsong.dictationController(), quillsong.menuBarManager(), quillsong.updaterViewModel(), {});
    tray.action(QStringLiteral("copyLastNote"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.shown.size() == 1; }, kEventWaitMs))
        << "the toast follows on the event loop";
    EXPECT_EQ(toasts.shown[0].title, QStringLiteral("No transcription available"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    DataStore& store = *quillsong.container().store;
    Transcription older;
    older.text = QStringLiteral("older");
    older.timestamp = QDateTime::currentDateTimeUtc().addSecs(-60);
    Transcription newest;
    newest.text = QStringLiteral("raw text");
    newest.enhancedText = QStringLiteral("enhanced text");
    newest.timestamp = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store.insert(newest));
    ASSERT_TRUE(store.insert(older));
    tray.action(QStringLiteral("copyLastNote"))->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("enhanced text"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.shown.size() == 2; }, kEventWaitMs));
    EXPECT_EQ(toasts.shown.last().title, QStringLiteral("Last transcription copied"));
}

TEST_F(TrayMenuTest, SupportEmailKeepsTheWholeReport) {
    const QString report = QStringLiteral("Model: a&b=c #1 + 100%\nPath: /tmp/x?y\n");
    const QUrl url = SupportEmail::mailtoUrl(report);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), SupportEmail::address());
    const QUrlQuery query(url);
    ASSERT_EQ(query.queryItems().size(), 2) << "the report's '&' and '=' must not start new fields";
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Quillsong for Linux Support Request"));
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_EQ(body, SupportEmail::bodyPrefix + report);
    EXPECT_TRUE(body.startsWith(QStringLiteral("\n\n---\n")));
    // Nothing is left unencoded that a mail client could read as a delimiter.
    const QByteArray encoded = url.toEncoded();
    EXPECT_EQ(encoded.count('&'), 1);
    EXPECT_EQ(encoded.count('#'), 0);
    EXPECT_EQ(encoded.count('+'), 0);
}

TEST(Navigation, DestinationsSelectTheirPages) {
    ContentView content;
    content.show();
    EXPECT_EQ(content.selectedView(), ViewType::powerMode);
    int historyRequests = 0;
    QObject::connect(&content, &ContentView::historyWindowRequested, [&] { ++historyRequests; });
    struct Case {
        QVariant destination;
        std::optional<ViewType> selected;  // after the post; none: unchanged
    };
    const Case cases[] = {
        {QStringLiteral("Settings"), ViewType::settings},
        {QStringLiteral("Transcription:Custom"), ViewType::models},
        {QStringLiteral("AI Processing"), ViewType::aiProviders},
        {QStringLiteral("Presets"), ViewType::presets},
        {QStringLiteral("Quill Modes"), ViewType::powerMode},
        {QStringLiteral("Transcribe Audio"), ViewType::transcribeAudio},
        {QStringLiteral("AI Presets"), std::nullopt},
        {QStringLiteral("Dictionary"), std::nullopt},
        {QStringLiteral("settings"), std::nullopt},
        {QString(), std::nullopt},
        {42, std::nullopt},
        {QStringLiteral("History"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.toString().toStdString());
        const std::optional<ViewType> before = content.selectedView();
        NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                                 {{Notifications::Keys::destination, c.destination}});
        EXPECT_EQ(content.selectedView(), c.selected ? c.selected : before);
        auto* title = content.currentPage()->findChild<QLabel*>(QStringLiteral("pageTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), rawValue(*content.selectedView()));
    }
    EXPECT_EQ(historyRequests, 1);
    // Off screen the content does not follow.
    content.hide();
    NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                             {{Notifications::Keys::destination, QStringLiteral("Settings")}});
    EXPECT_EQ(content.selectedView(), ViewType::transcribeAudio);
}

using OpenedFiles = AppFixture;

TEST_F(OpenedFiles, FirstMediaFileGoesToTranscribeAudio) {
    const QUrl text = QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt")));
    const QUrl audio = QUrl::fromLocalFile(dir.filePath(QStringLiteral("talk.WAV")));
    const QUrl video = QUrl::fromLocalFile(dir.filePath(QStringLiteral("clip.mp4")));
    // The page takes only files that exist; the extension alone makes them media.
    for (const QUrl& url : {text, audio, video}) {
        QFile file(url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Before onboarding there is no main window: the file waits for the main content.
    QuillsongApp& quillsong = launch();
    quillsong.start();
    quillsong.handleOpenedFiles({text});
    EXPECT_FALSE(quillsong.pendingOpenFileURL());
    quillsong.handleOpenedFiles({text, audio});
    quillsong.handleOpenedFiles({video});
    EXPECT_EQ(quillsong.pendingOpenFileURL(), video) << "a later open replaces the waiting file";

    auto* button = quillsong.mainWindow()->findChild<QWidget*>(QStringLiteral("skipTourButton"));
    ASSERT_NE(button, nullptr);
    quillsong.mainWindow()->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, kEventWaitMs));  // after the welcome's entrance
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("hasCompletedOnboarding")));
    ContentView* content = quillsong.mainWindow()->contentView();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(quillsong.mainWindow()->objectName(), WindowManager::mainWindowIdentifier);
    EXPECT_EQ(content->selectedView(), ViewType::transcribeAudio);
    EXPECT_FALSE(quillsong.pendingOpenFileURL());
    auto* opened = content->currentPage()->findChild<QLabel*>(QStringLiteral("selectedFileLabel"));
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(opened->isVisibleTo(content->currentPage())) << "the file follows the page 0.3 s later";
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened->text() == QStringLiteral("Audio file selected: clip.mp4"); },
                                kEventWaitMs));
    EXPECT_TRUE(opened->isVisibleTo(content->currentPage()));

    // The main window's models page is the model management over the app's library.
    content->select(ViewType::models);
    EXPECT_NE(qobject_cast<ModelManagementView*>(content->currentPage()), nullptr);

    // With the main window closed, a new file brings it back on the same page.
    content->select(ViewType::settings);
    quillsong.mainWindow()->close();
    ASSERT_FALSE(quillsong.mainWindow()->isVisible());
    quillsong.handleOpenedFiles({text, audio, video});
    EXPECT_TRUE(quillsong.mainWindow()->isVisible());
    EXPECT_EQ(content->selectedView(), ViewType::transcribeAudio);
    opened = content->currentPage()->findChild<QLabel*>(QStringLiteral("selectedFileLabel"));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened->text() == QStringLiteral("Audio file selected: talk.WAV"); },
                                kEventWaitMs));
    EXPECT_FALSE(quillsong.pendingOpenFileURL());
}

TEST_F(TrayMenuTest, CtrlQQuitsFromTheWindowEvenDuringOnboarding) {
    QuillsongApp& quillsong = launch();
    quillsong.start();
    QWidget* window = quillsong.mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}
