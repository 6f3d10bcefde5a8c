// Start-up on real settings and a real store in temporary folders: launch defaults,
// the legacy clipboard key, the order of the services and the store's fallbacks.
#include "support/app_fixture.h"
#include "shell/menu_bar_manager.h"
#include "dictation/dictation_seams.h"
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"
#include "model/settings/settings_keys.h"
#include "power_mode/active_window_service.h"
#include "power_mode/power_mode_session_manager.h"
#include "dictation/dictation_controller.h"
#include "support/screenshots.h"
#include "ui/main/content_view.h"
#include "ui/main/main_window.h"
#include "ui/power_mode/mode_compact_row.h"
#include "ui/power_mode/power_mode_view.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <random>

using namespace quillsong;
using namespace quillsong::test;

namespace {

QJsonObject settingsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

using Startup = AppFixture;

TEST_F(Startup, LaunchDefaultsAreReadButNeverWritten) {
    defaults->set(QStringLiteral("SelectedLanguage"), QStringLiteral("de"));  // the user's own choice
    launch();
    const QVariantMap registered = launchDefaults();
    ASSERT_EQ(registered.size(), 24);
    for (auto it = registered.begin(); it != registered.end(); ++it) {
        if (it.key() == QStringLiteral("SelectedLanguage")) continue;
        EXPECT_EQ(defaults->object(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(defaults->stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("de"));
    EXPECT_DOUBLE_EQ(defaults->doubleValue(QStringLiteral("clipboardRestoreDelay")), 2.0);
    EXPECT_EQ(defaults->integerValue(QStringLiteral("TranscriptionRetentionMinutes")), 1440);
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("isICloudSyncEnabled")));

    // The next launch finds only what the user stored (and what start-up itself set).
    app.reset();
    const QJsonObject stored = settingsFile(settingsPath());
    for (auto it = registered.begin(); it != registered.end(); ++it)
        if (it.key() != QStringLiteral("SelectedLanguage")) {
            EXPECT_FALSE(stored.contains(it.key())) << it.key().toStdString();
        }
    EXPECT_FALSE(stored.contains(QStringLiteral("isICloudSyncEnabled")));
    reopenDefaults();
    EXPECT_EQ(defaults->stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("de"));
}

TEST_F(Startup, LegacyClipboardKeyIsMigratedOnce) {
    struct Case {
        QVariant legacy;
        bool copyToClipboard;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.legacy.toString().toStdString());
        defaults->removeObject(QStringLiteral("copyToClipboard"));
        defaults->set(QStringLiteral("restoreClipboardAfterPaste"), c.legacy);
        launch();
        reopenDefaults();
        EXPECT_FALSE(defaults->hasStoredValue(QStringLiteral("restoreClipboardAfterPaste")));
        ASSERT_TRUE(defaults->hasStoredValue(QStringLiteral("copyToClipboard")));
        EXPECT_EQ(defaults->boolValue(QStringLiteral("copyToClipboard")), c.copyToClipboard);

        // The user changes the setting; the next launch has nothing left to migrate.
        defaults->set(QStringLiteral("copyToClipboard"), !c.copyToClipboard);
        launch();
        reopenDefaults();
        EXPECT_EQ(defaults->boolValue(QStringLiteral("copyToClipboard")), !c.copyToClipboard);
    }
}

TEST_F(Startup, ServicesAreCreatedInOrderAndWired) {
    QuillsongApp& quillsong = launch();
    EXPECT_EQ(quillsong.creationOrder(), (QStringList{"AIService", "UpdaterViewModel", "AIEnhancementService",
                                                      "LocalModelLibrary", "DictationController", "HotkeyManager",
                                                      "MenuBarManager", "ActiveWindowService", "ModelPrewarmService"}));
    EXPECT_EQ(quillsong.menuBarManager().modelContainer, quillsong.container().store.get());
    EXPECT_EQ(quillsong.menuBarManager().dictationController, &quillsong.dictationController());
    EXPECT_EQ(quillsong.dictationController().enhancementService(), &quillsong.enhancementService());
    EXPECT_EQ(&quillsong.dictationController().powerMode(),
              static_cast<DictationPowerMode*>(&quillsong.activeWindowService()));
    EXPECT_EQ(quillsong.powerModeSession().dictationController(), &quillsong.dictationController());
    EXPECT_EQ(quillsong.powerModeSession().enhancementService(),
              static_cast<DictationEnhancement*>(&quillsong.enhancementService()));
    EXPECT_EQ(quillsong.dictationController().modelContext(), quillsong.container().store.get());
}

TEST_F(Startup, StoreFallbacks) {
    enum class Damage {
        none,
        folderIsAFile,
        garbledStoreFile,
        truncatedStore,
        newerStore,
        garbledWriteAheadLog,
        nothingOpens
    };
    struct Case {
        const char* name;
        Damage damage;
        StoreContainer::Kind kind;
        QStringList alertTitles;  // after the event loop ran and the main content appeared
        int quits;
    };
    const Case cases[] = {
        {"intact", Damage::none, StoreContainer::Kind::persistent, {}, 0},
        {"unwritable folder", Damage::folderIsAFile, StoreContainer::Kind::inMemoryFallback, {"Storage Warning"}, 0},
        {"garbled store", Damage::garbledStoreFile, StoreContainer::Kind::persistent, {"History Store Damaged"}, 0},
        {"truncated store", Damage::truncatedStore, StoreContainer::Kind::persistent, {"History Store Damaged"}, 0},
        {"store of a newer version",
         Damage::newerStore,
         StoreContainer::Kind::inMemoryFallback,
         {"Storage Warning"},
         0},
        {"garbled write-ahead log",
         Damage::garbledWriteAheadLog,
         StoreContainer::Kind::persistent,
         {"History May Be Incomplete"},
         0},
        {"no store at all", Damage::nothingOpens, StoreContainer::Kind::lastResort, {"Critical Storage Error"}, 1},
    };
    const QString storeFile = storeFolder + QStringLiteral("/default.store");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        quits = 0;
        QDir(storeFolder).removeRecursively();
        QFile::remove(storeFolder);
        QDir().mkpath(QFileInfo(storeFolder).absolutePath());
        opener = [](const QString& path, QString* error) { return DataStore::open(path, error); };
        if (c.damage == Damage::folderIsAFile) {
            // Root ignores permissions: a file where the folder belongs stops everyone.
            QFile file(storeFolder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else if (c.damage == Damage::garbledStoreFile) {
            QDir().mkpath(storeFolder);
            QFile file(storeFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        } else if (c.damage == Damage::truncatedStore || c.damage == Damage::newerStore) {
            {
                std::unique_ptr<DataStore> earlier = DataStore::open(storeFile);
                ASSERT_TRUE(earlier);
                for (int i = 0; i < 300; ++i) {
                    Transcription t;
                    t.text = QString(400, QLatin1Char('a' + i % 26));
                    ASSERT_TRUE(earlier->insert(t));
                }
            }
            if (c.damage == Damage::newerStore) {
                SQLite::Database db(storeFile.toStdString(), SQLite::OPEN_READWRITE);
                db.exec("UPDATE SchemaVersion SET version = '9.0.0'");
            }
            if (c.damage == Damage::truncatedStore) {
                ASSERT_TRUE(QFile::resize(storeFile, QFileInfo(storeFile).size() / 2));
            }
        } else if (c.damage == Damage::garbledWriteAheadLog) {
            // A kill leaves the newest transactions in the log: copied while the store is open.
            {
                std::unique_ptr<DataStore> earlier = DataStore::open(storeFile);
                ASSERT_TRUE(earlier);
                for (int i = 0; i < 5; ++i) {
                    Transcription t;
                    t.text = QStringLiteral("newest %1").arg(i);
                    ASSERT_TRUE(earlier->insert(t));
                }
                ASSERT_TRUE(QFile::copy(storeFile, storeFile + QStringLiteral(".copy")));
                ASSERT_TRUE(QFile::copy(storeFile + QStringLiteral("-wal"), storeFile + QStringLiteral(".copy-wal")));
            }
            QFile::remove(storeFile);
            QFile::remove(storeFile + QStringLiteral("-wal"));
            QFile::remove(storeFile + QStringLiteral("-shm"));
            ASSERT_TRUE(QFile::rename(storeFile + QStringLiteral(".copy"), storeFile));
            ASSERT_TRUE(QFile::rename(storeFile + QStringLiteral(".copy-wal"), storeFile + QStringLiteral("-wal")));
            QFile wal(storeFile + QStringLiteral("-wal"));
            ASSERT_TRUE(wal.open(QIODevice::ReadWrite));
            ASSERT_GT(wal.size(), 32 + 24 + 200);
            wal.seek(32 + 24 + 100);
            wal.write(QByteArray(64, '\x5a'));
        } else if (c.damage == Damage::nothingOpens) {
            // Every store fails except the last in-memory one.
            auto calls = std::make_shared<int>(0);
            opener = [calls](const QString& path, QString* error) -> std::unique_ptr<DataStore> {
                if (++*calls < 3) {
                    if (error) *error = QStringLiteral("refused by the test");
                    return nullptr;
                }
                return DataStore::open(path, error);
            };
        }
        QByteArray before, walBefore;
        if (QFile file(storeFile); file.open(QIODevice::ReadOnly)) before = file.readAll();
        if (QFile file(storeFile + QStringLiteral("-wal")); file.open(QIODevice::ReadOnly)) walBefore = file.readAll();
        defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
        QuillsongApp& quillsong = launch();
        EXPECT_EQ(quillsong.container().kind, c.kind);
        EXPECT_EQ(quillsong.containerInitializationFailed(), c.damage == Damage::nothingOpens);
        EXPECT_TRUE(alerts.isEmpty()) << "no alert before the event loop runs";
        quillsong.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.size() >= c.alertTitles.size(); }, 5000));
        QTest::qWait(20);
        QStringList titles;
        for (const RecordedAlert& a : alerts) titles.append(a.title);
        EXPECT_EQ(titles, c.alertTitles);
        EXPECT_EQ(quits, c.quits);
        if (c.damage == Damage::folderIsAFile) {
            EXPECT_EQ(alerts.value(0).text, QStringLiteral("Quillsong couldn't access its storage location. Your "
                                                           "transcriptions will not be saved between sessions."));
            EXPECT_EQ(alerts.value(0).button, QStringLiteral("OK"));
            EXPECT_EQ(alerts.value(0).style, AlertStyle::warning);
        }
        if (c.damage == Damage::garbledStoreFile || c.damage == Damage::truncatedStore) {
            // The damaged file is kept, byte for byte, under the name the alert gives;
            // a new store took its place and keeps what is dictated now.
            QStringList kept = QDir(storeFolder).entryList({QStringLiteral("default.store.damaged-*")}, QDir::Files);
            kept.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-wal")); });
            ASSERT_EQ(kept.size(), 1) << QDir(storeFolder).entryList().join(' ').toStdString();
            QFile file(storeFolder + QLatin1Char('/') + kept.first());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before);
            EXPECT_TRUE(alerts.value(0).text.contains(kept.first())) << alerts.value(0).text.toStdString();
            EXPECT_TRUE(alerts.value(0).text.contains(storeFolder)) << alerts.value(0).text.toStdString();
            EXPECT_EQ(quillsong.container().store->path(), storeFile);
            EXPECT_EQ(quillsong.container().store->transcriptionCount(), 0);
        }
        if (c.damage == Damage::garbledWriteAheadLog) {
            const QStringList kept =
                QDir(storeFolder).entryList({QStringLiteral("default.store-wal.damaged-*")}, QDir::Files);
            ASSERT_EQ(kept.size(), 1) << QDir(storeFolder).entryList().join(' ').toStdString();
            QFile file(storeFolder + QLatin1Char('/') + kept.first());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), walBefore);
            EXPECT_TRUE(alerts.value(0).text.contains(kept.first())) << alerts.value(0).text.toStdString();
            EXPECT_TRUE(alerts.value(0).text.contains(QStringLiteral("newest entries may be incomplete")));
        }
        if (c.damage == Damage::newerStore) {
            EXPECT_TRUE(alerts.value(0).text.contains(QStringLiteral("made by a newer version of Quillsong")));
            EXPECT_TRUE(alerts.value(0).text.contains(storeFile)) << alerts.value(0).text.toStdString();
            QFile file(storeFile);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before) << "the newer store is left untouched";
        }
        if (c.damage == Damage::nothingOpens) {
            EXPECT_EQ(alerts.value(0).text,
                      QStringLiteral("Quillsong cannot initialize its storage system. The app cannot continue.\n\n"
                                     "Please try reinstalling the app or contact support if the issue persists."));
            EXPECT_EQ(alerts.value(0).button, QStringLiteral("Quit"));
        }
        // Closing and showing the main window again shows no alert a second time.
        if (c.damage != Damage::nothingOpens) {
            const qsizetype before = alerts.size();
            quillsong.mainContentDidDisappear();
            quillsong.mainContentDidAppear();
            QTest::qWait(20);
            EXPECT_EQ(alerts.size(), before);
        }
        app.reset();
    }
}

// A settings file or a Power Mode list that cannot be read is kept aside, and the
// user is told once where.
TEST_F(Startup, UnreadableSettingsAreKeptAndTold) {
    auto titles = [&] {
        QStringList list;
        for (const RecordedAlert& a : alerts) list.append(a.title);
        return list;
    };
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"hasCompletedOnboarding\": tru");
    }
    reopenDefaults();
    launch().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Settings Could Not Be Read")});
    const QStringList kept =
        QFileInfo(settingsPath()).dir().entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(alerts.value(0).text.contains(kept.first())) << alerts.value(0).text.toStdString();
    EXPECT_TRUE(alerts.value(0).text.contains(QFileInfo(settingsPath()).absolutePath()));

    // The Power Mode list alone.
    alerts.clear();
    defaults->set(settings::powerModeConfigurationsV2, QStringLiteral("[{\"id\": 5"));
    reopenDefaults();
    launch().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Power Modes Could Not Be Read")});
    EXPECT_TRUE(alerts.value(0).text.contains(settings::powerModeConfigurationsV2Unreadable));
    EXPECT_TRUE(alerts.value(0).text.contains(settingsPath()));

    // Told once: the next launch reads what was kept and finds nothing to tell.
    alerts.clear();
    reopenDefaults();
    launch().start();
    QTest::qWait(100);
    EXPECT_TRUE(alerts.isEmpty()) << titles().join(' ').toStdString();
}

TEST_F(Startup, MenuBarOnlyModeNeedsATray) {
    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    defaults->set(QStringLiteral("IsMenuBarOnly"), true);
    for (bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with tray" : "without tray");
        trayAvailable = tray;
        QuillsongApp& quillsong = launch();
        quillsong.start();
        EXPECT_EQ(quillsong.menuBarManager().isMenuBarOnly(), tray);
        EXPECT_EQ(quillsong.mainWindow()->isVisible(), !tray)
            << "the window is hidden only where the tray can bring it back";
        toasts.shown.clear();
        quillsong.menuBarManager().setMenuBarOnly(true);
        EXPECT_EQ(quillsong.mainWindow()->isVisible(), !tray);
        EXPECT_EQ(quillsong.menuBarManager().isMenuBarOnly(), tray);
        EXPECT_EQ(toasts.shown.size(), tray ? 0 : 1) << "a refusal is explained";
        // Without a tray the stored choice (from a desktop with a tray) is kept.
        EXPECT_TRUE(defaults->boolValue(QStringLiteral("IsMenuBarOnly")));
        app.reset();
    }
}

// The window opens on the Modes page, which lists the stored modes.
TEST_F(Startup, TheWindowOpensOnTheModesPage) {
    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    QuillsongApp& quillsong = launch();
    quillsong.start();
    ASSERT_TRUE(quillsong.mainWindow());
    QTRY_VERIFY_WITH_TIMEOUT(quillsong.mainWindow()->contentView(), 30000);
    ContentView* content = quillsong.mainWindow()->contentView();
    EXPECT_EQ(content->selectedView(), ViewType::powerMode);
    auto* page = qobject_cast<PowerModeView*>(content->currentPage());
    ASSERT_TRUE(page) << "the Modes page, not a placeholder";
    ASSERT_EQ(page->cards().size(), 1);
    EXPECT_EQ(page->cards().first()->config().name, QStringLiteral("Default"));
    quillsong.mainWindow()->resize(1000, 760);
    saveScreenshot(quillsong.mainWindow(), QStringLiteral("main-window-modes"));
}

// The process builds its windows once the hotkeys are armed: the work handed over waits
// for the arming, and runs at once when the hotkeys already are.
TEST_F(Startup, WindowsWaitForTheArmedHotkeys) {
    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    QuillsongApp& quillsong = launch();
    int runs = 0;
    bool armedAtFirstRun = false;
    quillsong.whenHotkeysArmed([&] {
        if (++runs == 1) armedAtFirstRun = quillsong.hotkeyManager().isArmed();
        quillsong.start();
    });
    EXPECT_EQ(runs, 0) << "nothing before the event loop arms the hotkeys";
    EXPECT_FALSE(quillsong.mainWindow());
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 30000);
    EXPECT_TRUE(armedAtFirstRun);
    ASSERT_TRUE(quillsong.mainWindow());
    QTRY_VERIFY_WITH_TIMEOUT(quillsong.mainWindow()->isVisible(), 30000);
    quillsong.whenHotkeysArmed([&] { ++runs; });
    EXPECT_EQ(runs, 2) << "already armed: at once";
}

namespace {
// One dictation as the pipeline stores it: a pending entry, then its outcome.
::testing::AssertionResult dictate(DataStore& store, const QString& text) {
    Transcription entry;
    entry.transcriptionStatus = TranscriptionStatus::pending;
    if (!store.insert(entry)) return ::testing::AssertionFailure() << "insert: " << store.lastError().toStdString();
    entry.text = text;
    entry.transcriptionStatus = TranscriptionStatus::completed;
    if (!store.save(entry)) return ::testing::AssertionFailure() << "save: " << store.lastError().toStdString();
    return ::testing::AssertionSuccess();
}
}  // namespace

// Three dictations and a clean quit; two more, copied into the log by the checkpoint,
// then a kill; a quarter of the log from its middle overwritten with random bytes.
// The replayed log leaves the full-text index out of step with the history: the next
// start mends it, so nothing stays pending and every later dictation is saved and found.
TEST_F(Startup, DamagedLogNeverStopsTheSaves) {
    const QString storeFile = storeFolder + QStringLiteral("/default.store");
    const QString wal = storeFile + QStringLiteral("-wal");
    QDir().mkpath(storeFolder);
    {
        std::unique_ptr<DataStore> first = DataStore::open(storeFile);
        ASSERT_TRUE(first);
        for (int i = 1; i <= 3; ++i) ASSERT_TRUE(dictate(*first, QStringLiteral("first run dictation %1").arg(i)));
    }
    {
        std::unique_ptr<DataStore> second = DataStore::open(storeFile);
        ASSERT_TRUE(second);
        for (int i = 1; i <= 2; ++i) ASSERT_TRUE(dictate(*second, QStringLiteral("second run dictation %1").arg(i)));
        // What the checkpointer does within a moment of each write.
        SQLite::Database checkpointer(storeFile.toStdString(), SQLite::OPEN_READWRITE);
        checkpointer.exec("PRAGMA wal_checkpoint(PASSIVE)");
        // The files as a kill leaves them: the connection never closed.
        ASSERT_TRUE(QFile::copy(storeFile, storeFile + QStringLiteral(".killed")));
        ASSERT_TRUE(QFile::copy(wal, wal + QStringLiteral(".killed")));
    }
    for (const QString& path : {storeFile, wal, storeFile + QStringLiteral("-shm")}) QFile::remove(path);
    ASSERT_TRUE(QFile::rename(storeFile + QStringLiteral(".killed"), storeFile));
    ASSERT_TRUE(QFile::rename(wal + QStringLiteral(".killed"), wal));
    {
        QFile log(wal);
        ASSERT_TRUE(log.open(QIODevice::ReadWrite));
        const qint64 size = log.size();
        ASSERT_GT(size, 32 + 3 * (24 + 4096)) << "the second run's writes are in the log";
        std::mt19937 random(49);
        QByteArray noise(size / 4, Qt::Uninitialized);
        for (char& byte : noise) byte = char(random() & 0xff);
        log.seek(size / 2);
        log.write(noise);
    }
    // The damage is the one that stops saves: a store opened on a copy, not mended, fails.
    const QString probeFolder = storeFolder + QStringLiteral("-unmended");
    QDir().mkpath(probeFolder);
    ASSERT_TRUE(QFile::copy(storeFile, probeFolder + QStringLiteral("/default.store")));
    ASSERT_TRUE(QFile::copy(wal, probeFolder + QStringLiteral("/default.store-wal")));
    {
        std::unique_ptr<DataStore> unmended = DataStore::open(probeFolder + QStringLiteral("/default.store"));
        ASSERT_TRUE(unmended);
        SQLite::Database raw(unmended->path().toStdString(), SQLite::OPEN_READWRITE);
        EXPECT_ANY_THROW(raw.exec("UPDATE Transcription SET textFolded = 'x' || textFolded"))
            << "the recipe no longer damages the index; the test shows nothing";
    }

    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    QuillsongApp& quillsong = launch();
    ASSERT_EQ(quillsong.container().kind, StoreContainer::Kind::persistent);
    quillsong.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 30000));
    EXPECT_EQ(alerts.first().title, QStringLiteral("History May Be Incomplete"));
    DataStore& store = *quillsong.container().store;
    TranscriptionQuery pending;
    pending.status = TranscriptionStatus::pending;
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.transcriptionCount(pending) == 0; }, 30000))
        << "an entry stayed pending: " << store.lastError().toStdString();
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const QString text = QStringLiteral("after the damage number %1").arg(i);
        ASSERT_TRUE(dictate(store, text));
        TranscriptionQuery search;
        search.searchText = text;
        const QList<Transcription> found = store.transcriptions(search);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first().text, text);
    }
    TranscriptionQuery earlier;
    earlier.searchText = QStringLiteral("first run dictation");
    EXPECT_EQ(store.transcriptions(earlier).size(), 3) << "the entries before the damage are still found";
}
