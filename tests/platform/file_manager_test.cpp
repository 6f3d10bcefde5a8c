#include "platform/desktop/file_manager.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace quillsong::test {
namespace {

// A file manager on the bus that records what it was asked to show.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown << uris;
        startupIds << startupId;
    }
};

// Where the fallback sends the folder.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// A session bus of this test alone, so no other test's file manager answers.
class FileManagerBus : public ::testing::Test {
protected:
    void SetUp() override {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon.waitForStarted(30000)) << "dbus-daemon is not installed";
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, kEventWaitMs));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // Read when the process first uses its session bus, which is here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("recording one.wav"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        daemon.kill();
        daemon.waitForFinished(30000);
    }

    QProcess daemon;
    QString address;
    QTemporaryDir dir;
    QString file;
    UrlRecorder urls;
};

TEST_F(FileManagerBus, SelectsTheFileThroughTheFileManagerOnTheBus) {
    QDBusConnection peer = QDBusConnection::connectToBus(address, QStringLiteral("file-manager-peer"));
    ASSERT_TRUE(peer.isConnected());
    RecordingFileManager manager;
    ASSERT_TRUE(peer.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                    QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    showInFileManager(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(manager.shown.first(), QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(manager.shown.first().first().contains(QStringLiteral("recording%20one.wav")));
    EXPECT_TRUE(manager.startupIds.first().isEmpty());
    QTest::qWait(0);
    EXPECT_TRUE(urls.opened.isEmpty());  // no folder opened as well

    peer.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager-peer"));
}

TEST_F(FileManagerBus, OpensTheFolderWhenNoFileManagerAnswers) {
    ASSERT_FALSE(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")));
    showInFileManager(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !urls.opened.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(urls.opened.first(), QUrl::fromLocalFile(dir.path()));
}

}  // namespace
}  // namespace quillsong::test

#include "file_manager_test.moc"
