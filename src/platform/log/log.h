#pragma once
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QString>

namespace quillsong {

inline constexpr const char* kLogSubsystem = "com.quellstone.quillsongmac";

enum class LogLevel { Debug, Info, Default, Error, Fault };
QString logLevelName(LogLevel level);  // "debug", "info", "default", "error", "fault"

// A logger for one category; its Qt logging category is subsystem + "." + category.
//   static const Log log("Recorder");  log.info(u"🎙️ started"_s);
class Log {
public:
    explicit Log(const char* category, const char* subsystem = kLogSubsystem);
    void debug(const QString& message) const;
    void info(const QString& message) const;
    void notice(const QString& message) const;  // the "default" level
    void error(const QString& message) const;
    void fault(const QString& message) const;  // logged, never aborts
    void write(LogLevel level, const QString& message) const;
    QString categoryName() const;

private:
    QByteArray m_name;
    const QLoggingCategory* m_category;
};

struct LogEntry {
    QDateTime time;
    LogLevel level = LogLevel::Default;
    QString category;  // full name, subsystem.category
    QString message;
};

// Installs the message handler: every line (time, level, category, message) goes to
// stderr and to this run's file under AppPaths::logsDir(). whisper.cpp's and ggml's
// own logging is routed in too. Safe to call more than once.
class LogSink {
public:
    static void install();
    // Closes the current run's file and begins a new one named after `start`
    // (install() does this once per process).
    static QString startNewRun(const QDateTime& start = QDateTime::currentDateTimeUtc());
    static QString currentRunFile();
    // The entries of the newest `runs` runs' files, oldest first.
    static QList<LogEntry> readRecentRuns(int runs = 3);
    // The same, run by run: each run's start (from its file name) and its entries.
    struct Run {
        QDateTime start;
        QList<LogEntry> entries;
    };
    static QList<Run> readRecentRunsByRun(int runs = 3);
};

}  // namespace quillsong
