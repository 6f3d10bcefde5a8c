#pragma once
// Writes the diagnostics file the user sends in with a problem: a system report and
// the application's own log entries of its newest runs (this one included), into the
// download folder. Each run of the application keeps its own log file, so each run is
// one session of the export.
#include "platform/log/log.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>

namespace quillsong {

class LogExportError : public std::exception {
public:
    LogExportError(int code, QString message)
        : m_code(code), m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    int m_code;
    QString m_message;
    QByteArray m_utf8;
};

class LogExporter {
public:
    static constexpr int maxSessionsToKeep = 3;
    static constexpr int downloadsUnavailableCode = 1;
    static constexpr int writeFailedCode = 2;

    struct Environment {
        std::function<QString()> systemReport;  // built on the main thread; none: no report
        std::function<QString()> downloadsDir;  // empty: unavailable
        std::function<QDateTime()> now;
        static Environment standard();  // the downloads folder and the clock; no report
    };
    explicit LogExporter(Environment environment);

    // The path of the written file; throws LogExportError.
    QCoro::Task<QString> exportLogs();

    // The file's text for these runs (oldest first, the last one the current run).
    static QString fileContents(const QString& systemReport, const QList<LogSink::Run>& runs,
                                const QDateTime& exportTime);
    static QString fileName(const QDateTime& exportTime);  // "Quillsong_Logs_2026-03-04_09-05-07.log"

private:
    Environment m_env;
};

}  // namespace quillsong
