/*
 * Checks the log end to end: entries go in through Log, or through the logging hooks of whisper
 * and ggml, and come back from the run files by LogSink::readRecentRuns. The sink is static state
 * shared by the tests in this process, so each test installs it before logging and then looks only
 * at its own categories. That filter is what makes the exact entry counts hold when other tests
 * have logged to the same run.
 */
#include "platform/log/log.h"

#include "platform/paths/app_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <ggml.h>
#include <whisper.h>

#include <thread>

using namespace Qt::StringLiterals;
using quillsong::Log;
using quillsong::LogEntry;
using quillsong::LogLevel;
using quillsong::LogSink;

namespace {

// Keeps the reader's order, which lets callers compare by position; runs is how many of the newest
// runs to read.
QList<LogEntry> entriesOf(const QString& category, int runs = 1) {
    QList<LogEntry> result;
    for (const LogEntry& entry : LogSink::readRecentRuns(runs))
        if (entry.category == category) result << entry;
    return result;
}

}  // namespace

TEST(Log, ReadsBackTheNewestThreeRunsOldestFirst) {
    LogSink::install();
    const Log log("Runs");
    EXPECT_EQ(log.categoryName(), u"com.quellstone.quillsongmac.Runs"_s);
    // Starting a day ahead makes these runs newer than one begun at the real time, and the
    // one-second steps give each its own start time.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(1);
    for (int run = 1; run <= 12; ++run) {
        LogSink::startNewRun(start.addSecs(run));
        log.notice(u"run %1 begins"_s.arg(run));
        log.info(u"run %1 ends"_s.arg(run));
    }
    // Twelve runs were begun here alone, so at most ten files means that older ones are deleted.
    EXPECT_LE(QDir(quillsong::AppPaths::logsDir()).entryList({u"run-*.log"_s}, QDir::Files).size(), 10);
    EXPECT_TRUE(LogSink::currentRunFile().startsWith(quillsong::AppPaths::logsDir()));

    QStringList messages;
    for (const LogEntry& entry : entriesOf(log.categoryName(), 3)) {
        messages << entry.message;
        EXPECT_TRUE(entry.time.isValid());
    }
    // Of runs 1 to 12 the newest three are 10, 11 and 12, with two messages each, so six messages
    // in the order written.
    EXPECT_EQ(messages, (QStringList{u"run 10 begins"_s, u"run 10 ends"_s, u"run 11 begins"_s, u"run 11 ends"_s,
                                     u"run 12 begins"_s, u"run 12 ends"_s}));
}

TEST(Log, EveryLevelAndAMultiLineMessageRoundTrip) {
    LogSink::install();
    const Log log("RoundTrip");
    // Holds a real line break, a backslash followed by the letter n, a CR LF pair and an emoji. If
    // the backslash itself were not escaped in the file, the second would read back as a line
    // break.
    const QString message = u"first line\nsecond \\n not a break\r\n🎙️ third"_s;
    const QList<LogLevel> levels = {LogLevel::Debug, LogLevel::Info, LogLevel::Default, LogLevel::Error,
                                    LogLevel::Fault};
    for (LogLevel level : levels) log.write(level, message);

    const QList<LogEntry> entries = entriesOf(log.categoryName());
    ASSERT_EQ(entries.size(), levels.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].level, levels[i]);
        EXPECT_EQ(entries[i].message, message);
    }
    QFile file(LogSink::currentRunFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("RoundTrip"), levels.size());  // one line each
}

TEST(Log, WhisperAndGgmlLoggingIsRoutedIn) {
    LogSink::install();
    whisper_context* context =
        whisper_init_from_file_with_params("/nonexistent/ggml-model.bin", whisper_context_default_params());
    EXPECT_EQ(context, nullptr);
    bool sawOpenError = false;
    for (const LogEntry& entry : entriesOf(u"com.quellstone.quillsongmac.whisper"_s))
        sawOpenError |= entry.level == LogLevel::Error && entry.message.contains(u"failed to open"_s);
    EXPECT_TRUE(sawOpenError);

    // ggml sends a message in pieces; pieces from two threads must not mix.
    ggml_log_callback callback = nullptr;
    // install has set ggml's callback; fetching it with its user data lets the test call it just
    // as ggml would.
    void* userData = nullptr;
    ggml_log_get(&callback, &userData);
    ASSERT_NE(callback, nullptr);
    // Three calls make one message, which ends at the line break. Two threads with 50 rounds each
    // must therefore give exactly 100 entries, and a piece landing in the other thread's message
    // would break the text check below.
    auto speak = [&](const char* who) {
        for (int i = 0; i < 50; ++i) {
            callback(GGML_LOG_LEVEL_WARN, who, userData);
            callback(GGML_LOG_LEVEL_CONT, " part", userData);
            callback(GGML_LOG_LEVEL_CONT, " done\n", userData);
        }
    };
    std::thread a(speak, "alpha");
    std::thread b(speak, "beta");
    a.join();
    b.join();
    const QList<LogEntry> entries = entriesOf(u"com.quellstone.quillsongmac.ggml"_s);
    ASSERT_EQ(entries.size(), 100);
    for (const LogEntry& entry : entries) {
        EXPECT_EQ(entry.level, LogLevel::Default);
        EXPECT_TRUE(entry.message == u"alpha part done"_s || entry.message == u"beta part done"_s)
            << entry.message.toStdString();
    }
}
