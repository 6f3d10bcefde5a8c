/*
 * Builds one text file from a system report and the log entries of the newest runs and saves it in
 * the downloads folder. exportLogs collects the report, the time and the folder on the calling
 * thread, then gives copies of them to a pool task that reads the runs, formats them with
 * fileContents and writes the file. The result comes back as a value, and the coroutine turns it
 * into either the path or a LogExportError.
 */
#include "shell/log_exporter.h"

#include "shell/system_info_service.h"
#include "platform/async/cancellation.h"
#include "platform/paths/app_paths.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace quillsong {
namespace {

// Must stay above the two prefixes: they are built from it, and globals of one file are
// initialised from top to bottom.
const QString kSubsystem = QString::fromLatin1(kLogSubsystem);
// The Parakeet engine logs under a subsystem of its own that begins like ours.
const QString kOwnPrefix = kSubsystem + u'.';
// The closing dot limits the match to the whole segment: a category ending in ".parakeet.Engine"
// is left out, one ending in ".parakeetEngine" still counts as ours.
const QString kParakeetPrefix = kSubsystem + QStringLiteral(".parakeet.");
const QString kEntryTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

const Log& logExporterLog() {
    static const Log log("LogExporter");
    return log;
}

QString levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return QStringLiteral("DEBUG");
    case LogLevel::Info: return QStringLiteral("INFO");
    case LogLevel::Default: return QStringLiteral("NOTICE");
    case LogLevel::Error: return QStringLiteral("ERROR");
    case LogLevel::Fault: return QStringLiteral("FAULT");
    }
    return QStringLiteral("UNKNOWN");
}

// An entry without a valid time is dropped too, since its time stamp would print as empty text.
bool isOwnEntry(const LogEntry& entry) {
    return entry.category.startsWith(kOwnPrefix) && !entry.category.startsWith(kParakeetPrefix) && entry.time.isValid();
}

// The test for the current run comes first, so a single run is "Session 1 (Current)" and not the
// oldest. With three runs the titles are 1 (Oldest), 2 and 3 (Current).
QString sessionTitle(qsizetype index, qsizetype count) {
    const qsizetype number = index + 1;  // index 0 is the oldest
    if (number == count) return QStringLiteral("Session %1 (Current)").arg(number);
    if (number == 1) return QStringLiteral("Session 1 (Oldest)");
    return QStringLiteral("Session %1").arg(number);
}

}  // namespace

LogExporter::Environment LogExporter::Environment::standard() {
    Environment env;
    env.downloadsDir = [] { return AppPaths::downloadsDir(); };
    env.now = [] { return QDateTime::currentDateTime(); };
    return env;
}

// Only counts the run files for the log line, capped at what an export takes: seven files are
// reported as 3.
LogExporter::LogExporter(Environment environment) : m_env(std::move(environment)) {
    const qsizetype runs = QDir(AppPaths::logsDir()).entryList({QStringLiteral("run-*.log")}, QDir::Files).size();
    logExporterLog().notice(QStringLiteral("🎙️ LogExporter initialized, %1 session(s) tracked")
                                .arg(std::min<qsizetype>(runs, maxSessionsToKeep)));
}

QString LogExporter::fileName(const QDateTime& exportTime) {
    return QStringLiteral("Quillsong_Logs_") + exportTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".log");
}

// Collects lines and joins them at the end; the last element is always empty, so the text ends
// with a line break.
QString LogExporter::fileContents(const QString& systemReport, const QList<LogSink::Run>& runs,
                                  const QDateTime& exportTime) {
    QStringList lines;
    lines << QStringLiteral("=== Quillsong Diagnostic Logs ===")
          << QStringLiteral("Export Date: ") + exportTime.toString(kEntryTimeFormat)
          << QStringLiteral("Subsystem: ") + kSubsystem
          << QStringLiteral("Total Sessions: ") + QString::number(runs.size()) << QString(32, u'=') << QString()
          << systemReport << QString();
    for (qsizetype i = 0; i < runs.size(); ++i) {
        lines << QStringLiteral("--- ") + sessionTitle(i, runs.size()) + QStringLiteral(" ---") << QString();
        bool any = false;
        for (const LogEntry& entry : runs[i].entries) {
            if (!isOwnEntry(entry)) continue;
            any = true;
            // One entry per line, as in the run's own file.
            QString message = entry.message;
            message.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
            // The cut by the prefix length relies on isOwnEntry having matched that prefix:
            // kOwnPrefix followed by "Audio" prints as [Audio].
            lines << u'[' + entry.time.toLocalTime().toString(kEntryTimeFormat) + QStringLiteral("] [") +
                         levelName(entry.level) + QStringLiteral("] [") + entry.category.mid(kOwnPrefix.size()) +
                         QStringLiteral("] ") + message;
        }
        // Also reached when a run has entries but isOwnEntry turned all of them down.
        if (!any) lines << QStringLiteral("No logs found for this session.");
        lines << QString();
    }
    return lines.join(u'\n');
}

QCoro::Task<QString> LogExporter::exportLogs() {
    logExporterLog().notice(QStringLiteral("🎙️ Starting log export"));
    const QString report = m_env.systemReport ? m_env.systemReport() : QString();
    const QDateTime now = m_env.now ? m_env.now() : QDateTime::currentDateTime();
    const QString downloads = m_env.downloadsDir ? m_env.downloadsDir() : QString();
    if (downloads.isEmpty() || !QFileInfo(downloads).isDir())
        throw LogExportError(downloadsUnavailableCode, QStringLiteral("Downloads directory unavailable"));
    const QString path = QDir(downloads).filePath(fileName(now));

    // Carries a failure out of the pool as plain data; the error text is filled only when ok is
    // false.
    struct Outcome {
        bool ok = false;
        QString error;
    };
    // Reading the runs' files and writing the export happen off the main thread.
    QFuture<Outcome> writing = runInPool([report, now, path] {
        const QString text = fileContents(report, LogSink::readRecentRunsByRun(maxSessionsToKeep), now);
        QSaveFile file(path);
        // The entries may quote dictated text: private to the user, like the log files.
        if (!file.open(QIODevice::WriteOnly)) return Outcome{false, file.errorString()};
        // Follows open, which may take over the mode of a file being replaced, and precedes the
        // write, so the text goes into a file already restricted.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text.toUtf8());
        // Write errors surface here as well: QSaveFile remembers them and commit then fails,
        // leaving an older file of that name untouched.
        if (!file.commit()) return Outcome{false, file.errorString()};
        return Outcome{true, {}};
    });
    // From here on only locals and static constants are used, and the pool task captures no
    // pointer to the exporter.
    const Outcome outcome = co_await writing;
    if (!outcome.ok) {
        logExporterLog().error(QStringLiteral("Log export failed: %1").arg(outcome.error));
        throw LogExportError(writeFailedCode, outcome.error);
    }
    logExporterLog().notice(QStringLiteral("🎙️ Log export completed: %1").arg(path));
    co_return path;
}

}  // namespace quillsong
