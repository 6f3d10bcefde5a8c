// The diagnostics export: a real file in the download folder from the real run logs.
#include "shell/log_exporter.h"

#include "platform/log/log.h"
#include "platform/paths/app_paths.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace quillsong;
using namespace Qt::StringLiterals;

namespace {

const QDateTime kExportTime(QDate(2026, 3, 4), QTime(9, 5, 7, 250));

LogExporter::Environment environment(const QString& downloads) {
    LogExporter::Environment env;
    env.systemReport = [] { return u"=== REPORT ===\nline two"_s; };
    env.downloadsDir = [downloads] { return downloads; };
    env.now = [] { return kExportTime; };
    return env;
}

}  // namespace

TEST(LogExporter, WritesTheNewestThreeRunsAfterTheReport) {
    LogSink::install();
    const Log app("App");
    const Log parakeet("ParakeetTranscriptionService", "com.quellstone.quillsongmac.parakeet");
    const QDateTime start = QDateTime::currentDateTimeUtc();
    LogSink::startNewRun(start.addSecs(1));
    app.notice(u"dropped: the fourth run back"_s);
    LogSink::startNewRun(start.addSecs(2));
    app.info(u"first kept run"_s);
    LogSink::startNewRun(start.addSecs(3));
    parakeet.error(u"the engine's own subsystem"_s);
    qWarning("a message of Qt's own");
    LogSink::startNewRun(start.addSecs(4));
    app.error(u"two\nlines"_s);

    QTemporaryDir downloads;
    LogExporter exporter(environment(downloads.path()));
    const QString path = test::await(exporter.exportLogs());
    EXPECT_EQ(path, downloads.filePath(u"Quillsong_Logs_2026-03-04_09-05-07.log"_s));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.endsWith(u"\n"_s) && !text.endsWith(u"\n\n"_s));
    QStringList lines = text.split(u'\n');

    // The current run: whatever this process logged before and during the export, in
    // order, each entry on one line; the completion notice comes after the file.
    const QRegularExpression entry(uR"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[([A-Z]+)\] \[([^\]]+)\] (.*)$)"_s);
    QStringList current;
    const qsizetype currentStart = lines.indexOf(u"--- Session 3 (Current) ---"_s);
    ASSERT_GT(currentStart, 0);
    for (qsizetype i = currentStart + 2; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const auto match = entry.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        current << match.captured(1) + u' ' + match.captured(2) + u' ' + match.captured(3);
    }
    EXPECT_EQ(current, (QStringList{u"ERROR App two\\nlines"_s,
                                    u"NOTICE LogExporter 🎙️ LogExporter initialized, 3 session(s) tracked"_s,
                                    u"NOTICE LogExporter 🎙️ Starting log export"_s}));
    lines.erase(lines.begin() + currentStart + 2, lines.begin() + currentStart + 2 + current.size());

    const QString first = lines.value(lines.indexOf(u"--- Session 1 (Oldest) ---"_s) + 2);
    EXPECT_TRUE(first.endsWith(u"] [INFO] [App] first kept run"_s)) << first.toStdString();
    lines.removeOne(first);
    EXPECT_EQ(lines, (QStringList{u"=== Quillsong Diagnostic Logs ==="_s, u"Export Date: 2026-03-04 09:05:07.250"_s,
                                  u"Subsystem: com.quellstone.quillsongmac"_s, u"Total Sessions: 3"_s,
                                  u"================================"_s, QString(), u"=== REPORT ==="_s, u"line two"_s,
                                  QString(), u"--- Session 1 (Oldest) ---"_s, QString(), QString(),
                                  u"--- Session 2 ---"_s, QString(), u"No logs found for this session."_s, QString(),
                                  u"--- Session 3 (Current) ---"_s, QString(), QString()}));
}

TEST(LogExporter, FailuresWriteNothing) {
    LogSink::install();
    {
        LogExporter exporter(environment(u"/nonexistent/Downloads"_s));
        try {
            test::await(exporter.exportLogs());
            FAIL() << "exported without a download folder";
        } catch (const LogExportError& error) {
            EXPECT_EQ(error.code(), LogExporter::downloadsUnavailableCode);
            EXPECT_EQ(error.message(), u"Downloads directory unavailable"_s);
        }
    }
    {
        // The file's name is taken by a folder: the write fails and the folder stays.
        QTemporaryDir downloads;
        const QString blocked = downloads.filePath(LogExporter::fileName(kExportTime));
        ASSERT_TRUE(QDir().mkpath(blocked + u"/keep"_s));
        LogExporter exporter(environment(downloads.path()));
        EXPECT_THROW(test::await(exporter.exportLogs()), LogExportError);
        EXPECT_TRUE(QDir(blocked + u"/keep"_s).exists());
    }
}
