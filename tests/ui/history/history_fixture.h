#pragma once
// A real store file in the test's private Application Support folder, filled with
// transcriptions a minute apart (newest last inserted, unless told otherwise).
#include "model/store/data_store.h"
#include "platform/paths/app_paths.h"
#include "support/screenshots.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

namespace quillsong::test {

// The texts of records, in their order.
inline QStringList texts(const QList<Transcription>& rows) {
    QStringList out;
    for (const auto& t : rows) out << t.text;
    return out;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        useAppResources();
        ASSERT_TRUE(QDir().mkpath(AppPaths::recordingsDir()));
        QString error;
        store = DataStore::open(AppPaths::storeFile(), &error);
        ASSERT_TRUE(store) << error.toStdString();
    }

    Transcription add(const QString& text, int minutesAgo, std::optional<QString> enhanced = std::nullopt) {
        Transcription t;
        t.text = text;
        t.enhancedText = std::move(enhanced);
        t.timestamp = base.addSecs(-60 * minutesAgo);
        EXPECT_TRUE(store->insert(t)) << store->lastError().toStdString();
        return t;
    }

    QString makeRecording(const QString& name) {
        const QString path = AppPaths::recordingsDir() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
        return path;
    }

    const QDateTime base = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    std::unique_ptr<DataStore> store;
};

}  // namespace quillsong::test
