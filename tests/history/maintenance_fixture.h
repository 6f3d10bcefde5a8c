#pragma once
// A real store file and a real recordings folder in the test's private data folder,
// settings in a file of their own and a clock fixed at the start of the test.
#include "model/records/transcription.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace quillsong::test {

class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogSink::install();
        store = DataStore::open(AppPaths::storeFile());
        ASSERT_TRUE(store);
        defaults = std::make_unique<UserDefaults>(AppPaths::settingsDir() + QStringLiteral("/maintenance.json"));
        deletedPosts = 0;
        deletedObserver = NotificationCenter::defaultCenter().addObserver(
            Notifications::transcriptionDeleted, store.get(), [this](const Notification&) { ++deletedPosts; });
    }

    // A stored transcription stamped `ageSeconds` before now, with a recording of that
    // name (written unless `withFile` is false).
    Transcription addTranscription(qint64 ageSeconds, const std::optional<QString>& fileName = std::nullopt,
                                   bool withFile = true) {
        Transcription t;
        t.text = QStringLiteral("said %1 seconds ago").arg(ageSeconds);
        t.timestamp = now.addSecs(-ageSeconds);
        t.audioFileName = fileName;
        t.transcriptionStatus = TranscriptionStatus::completed;
        if (fileName && withFile) writeRecording(*fileName);
        EXPECT_TRUE(store->insert(t)) << store->lastError().toStdString();
        return t;
    }

    void removeAllTranscriptions() {
        ASSERT_TRUE(store->batch([&] {
            for (const Transcription& t : store->transcriptions())
                if (!store->remove(t)) return false;
            return true;
        }));
    }

    static QString recordingsDir() { return AppPaths::recordingsDir(); }
    static QString recordingAt(const QString& name) { return recordingsDir() + u'/' + name; }

    // A file in the recordings folder, last changed `ageSeconds` before the test's now.
    void writeRecording(const QString& name, const QByteArray& bytes = QByteArray(44, 'w'), qint64 ageSeconds = 0) {
        writeFile(recordingAt(name), bytes, ageSeconds);
    }
    void writeFile(const QString& path, const QByteArray& bytes, qint64 ageSeconds = 0) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        file.flush();
        file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    }
    static bool present(const QString& path) { return QFileInfo(path).isSymLink() || QFileInfo::exists(path); }

    std::optional<Transcription> stored(const Transcription& t) const { return store->transcription(*t.persistentId); }

    // Runs SQL on the store file through a second connection (to make writes fail).
    void execOnStoreFile(const char* sql) {
        SQLite::Database db(AppPaths::storeFile().toStdString(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    }

    static int logCount(const QString& text) {
        int n = 0;
        for (const LogEntry& entry : LogSink::readRecentRuns(1)) n += entry.message.contains(text) ? 1 : 0;
        return n;
    }

    QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<DataStore> store;
    std::unique_ptr<UserDefaults> defaults;
    int deletedPosts = 0;
    QMetaObject::Connection deletedObserver;
};

}  // namespace quillsong::test
