#include "platform/log/log.h"

#include "platform/paths/app_paths.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <ggml.h>
#include <whisper.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace quillsong {
namespace {

constexpr int kKeptRuns = 10;
constexpr auto kTimeFormat = Qt::ISODateWithMs;

// QLoggingCategory keeps a pointer to its name and must outlive every use, so
// categories are created once per name and never destroyed.
class CategoryRegistry {
public:
    static CategoryRegistry& instance() {
        static auto* registry = new CategoryRegistry;
        return *registry;
    }

    const QLoggingCategory& category(const QByteArray& name) {
        std::lock_guard lock(m_mutex);
        auto& entry = m_entries[name];
        if (!entry) entry = std::make_unique<Entry>(name);
        return entry->category;
    }

private:
    struct Entry {
        explicit Entry(const QByteArray& n) : name(n), category(name.constData()) {}
        const QByteArray name;
        QLoggingCategory category;
    };
    std::mutex m_mutex;
    std::map<QByteArray, std::unique_ptr<Entry>> m_entries;
};

// Qt has four non-fatal message types for our five levels: Log::write() names the
// exact level for the handler through this.
thread_local std::optional<LogLevel> t_levelOfCurrentMessage;

QtMsgType messageTypeFor(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return QtDebugMsg;
    case LogLevel::Info: return QtInfoMsg;
    case LogLevel::Default: return QtWarningMsg;
    case LogLevel::Error:
    case LogLevel::Fault: return QtCriticalMsg;
    }
    return QtWarningMsg;
}

LogLevel levelFor(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return LogLevel::Debug;
    case QtInfoMsg: return LogLevel::Info;
    case QtWarningMsg: return LogLevel::Default;
    case QtCriticalMsg: return LogLevel::Error;
    case QtFatalMsg: return LogLevel::Fault;
    }
    return LogLevel::Default;
}

std::optional<LogLevel> levelFromName(QStringView name) {
    for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Default, LogLevel::Error, LogLevel::Fault})
        if (name == logLevelName(level)) return level;
    return std::nullopt;
}

// One entry is one line: backslashes, line feeds and carriage returns are escaped.
QString escaped(const QString& message) {
    QString out;
    out.reserve(message.size());
    for (QChar c : message) {
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

QString unescaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

QStringList runFiles() {
    return QDir(AppPaths::logsDir()).entryList({QStringLiteral("run-*.log")}, QDir::Files, QDir::Name);
}

class Sink {
public:
    static Sink& instance() {
        static auto* sink = new Sink;
        return *sink;
    }

    QString startRun(QDateTime start) {
        std::lock_guard lock(m_mutex);
        const QString dir = AppPaths::logsDir();
        QString path;
        for (;; start = start.addMSecs(1)) {
            path = dir + QStringLiteral("/run-%1-%2.log")
                             .arg(start.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
                             .arg(::getpid());
            if (!QFile::exists(path)) break;
        }
        if (m_file) std::fclose(m_file);
        // Private to the user: messages may quote what was dictated.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        m_file = fd < 0 ? nullptr : ::fdopen(fd, "a");
        if (fd >= 0 && !m_file) ::close(fd);
        if (!m_file) {
            std::fprintf(stderr, "cannot open the log file %s\n", qPrintable(path));
            m_path.clear();
            return {};
        }
        m_path = path;
        const QStringList files = runFiles();
        for (qsizetype i = 0; i + kKeptRuns < files.size(); ++i)
            if (dir + QLatin1Char('/') + files[i] != m_path) QFile::remove(dir + QLatin1Char('/') + files[i]);
        return m_path;
    }

    QString path() {
        std::lock_guard lock(m_mutex);
        return m_path;
    }

    void write(LogLevel level, const QString& category, const QString& message) {
        const QByteArray line =
            (QDateTime::currentDateTimeUtc().toString(kTimeFormat) + QLatin1Char(' ') + logLevelName(level) +
             QLatin1Char(' ') + category + QLatin1Char(' ') + escaped(message) + QLatin1Char('\n'))
                .toUtf8();
        std::lock_guard lock(m_mutex);
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        if (m_file) {
            std::fwrite(line.constData(), 1, size_t(line.size()), m_file);
            std::fflush(m_file);
        }
    }

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    QString m_path;
};

thread_local bool t_inHandler = false;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const LogLevel level = t_levelOfCurrentMessage.value_or(levelFor(type));
    const QString category = context.category ? QString::fromUtf8(context.category) : QStringLiteral("default");
    if (t_inHandler) {  // a message raised while writing one: stderr only
        std::fprintf(stderr, "%s %s\n", qUtf8Printable(category), qUtf8Printable(escaped(message)));
        return;
    }
    t_inHandler = true;
    Sink::instance().write(level, category, message);
    t_inHandler = false;
}

// whisper.cpp and ggml send a message in pieces: a piece with GGML_LOG_LEVEL_CONT
// continues the previous one, and a message ends with a line feed.
enum ForeignSource { Whisper = 0, Ggml = 1 };
int g_foreignTags[2] = {Whisper, Ggml};

const Log& foreignLog(int source) {
    static const Log whisper("whisper");
    static const Log ggml("ggml");
    return source == Ggml ? ggml : whisper;
}

LogLevel levelFor(ggml_log_level level) {
    switch (level) {
    case GGML_LOG_LEVEL_DEBUG: return LogLevel::Debug;
    case GGML_LOG_LEVEL_WARN: return LogLevel::Default;
    case GGML_LOG_LEVEL_ERROR: return LogLevel::Error;
    default: return LogLevel::Info;
    }
}

struct PendingLine {
    QByteArray text;
    LogLevel level = LogLevel::Info;
};
thread_local PendingLine t_pending[2];

void flushLine(int source, const QByteArray& text, LogLevel level) {
    const QByteArray line = text.trimmed();
    if (!line.isEmpty()) foreignLog(source).write(level, QString::fromUtf8(line));
}

void foreignCallback(ggml_log_level level, const char* text, void* userData) {
    if (!text) return;
    const int source = userData ? *static_cast<const int*>(userData) : Whisper;
    PendingLine& pending = t_pending[source == Ggml ? Ggml : Whisper];
    if (level != GGML_LOG_LEVEL_CONT) {
        if (!pending.text.isEmpty()) flushLine(source, pending.text, pending.level);
        pending.text.clear();
        pending.level = levelFor(level);
    }
    pending.text += text;
    qsizetype newline;
    while ((newline = pending.text.indexOf('\n')) >= 0) {
        flushLine(source, pending.text.left(newline), pending.level);
        pending.text.remove(0, newline + 1);
    }
}

std::optional<LogEntry> parseLine(QStringView line) {
    const qsizetype a = line.indexOf(u' ');
    const qsizetype b = a < 0 ? -1 : line.indexOf(u' ', a + 1);
    const qsizetype c = b < 0 ? -1 : line.indexOf(u' ', b + 1);
    if (c < 0) return std::nullopt;
    LogEntry entry;
    entry.time = QDateTime::fromString(line.first(a).toString(), kTimeFormat);
    const auto level = levelFromName(line.sliced(a + 1, b - a - 1));
    if (!entry.time.isValid() || !level) return std::nullopt;
    entry.level = *level;
    entry.category = line.sliced(b + 1, c - b - 1).toString();
    entry.message = unescaped(line.sliced(c + 1));
    return entry;
}

}  // namespace

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return QStringLiteral("debug");
    case LogLevel::Info: return QStringLiteral("info");
    case LogLevel::Default: return QStringLiteral("default");
    case LogLevel::Error: return QStringLiteral("error");
    case LogLevel::Fault: return QStringLiteral("fault");
    }
    return QStringLiteral("default");
}

Log::Log(const char* category, const char* subsystem)
    : m_name(QByteArray(subsystem) + '.' + QByteArray(category)),
      m_category(&CategoryRegistry::instance().category(m_name)) {}

void Log::debug(const QString& message) const { write(LogLevel::Debug, message); }
void Log::info(const QString& message) const { write(LogLevel::Info, message); }
void Log::notice(const QString& message) const { write(LogLevel::Default, message); }
void Log::error(const QString& message) const { write(LogLevel::Error, message); }
void Log::fault(const QString& message) const { write(LogLevel::Fault, message); }

void Log::write(LogLevel level, const QString& message) const {
    const QLoggingCategory& category = *m_category;
    const QtMsgType type = messageTypeFor(level);
    if (!category.isEnabled(type)) return;
    const QByteArray text = message.toUtf8();
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    t_levelOfCurrentMessage = level;
    switch (type) {
    case QtDebugMsg: logger.debug(category, "%s", text.constData()); break;
    case QtInfoMsg: logger.info(category, "%s", text.constData()); break;
    case QtWarningMsg: logger.warning(category, "%s", text.constData()); break;
    default: logger.critical(category, "%s", text.constData()); break;
    }
    t_levelOfCurrentMessage.reset();
}

QString Log::categoryName() const { return QString::fromUtf8(m_name); }

void LogSink::install() {
    static std::once_flag once;
    std::call_once(once, [] { Sink::instance().startRun(QDateTime::currentDateTimeUtc()); });
    qInstallMessageHandler(messageHandler);
    whisper_log_set(foreignCallback, &g_foreignTags[Whisper]);  // also sets ggml's
    ggml_log_set(foreignCallback, &g_foreignTags[Ggml]);
}

QString LogSink::startNewRun(const QDateTime& start) { return Sink::instance().startRun(start); }

QString LogSink::currentRunFile() { return Sink::instance().path(); }

QList<LogEntry> LogSink::readRecentRuns(int runs) {
    QList<LogEntry> entries;
    for (const Run& run : readRecentRunsByRun(runs)) entries += run.entries;
    return entries;
}

QList<LogSink::Run> LogSink::readRecentRunsByRun(int runs) {
    QList<Run> result;
    const QString dir = AppPaths::logsDir();
    const QStringList files = runFiles();
    for (qsizetype i = std::max<qsizetype>(0, files.size() - runs); i < files.size(); ++i) {
        QFile file(dir + QLatin1Char('/') + files[i]);
        if (!file.open(QIODevice::ReadOnly)) continue;
        Run run;
        // "run-yyyyMMdd-HHmmss-zzz-<pid>.log"
        run.start = QDateTime::fromString(files[i].mid(4, 19), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        run.start.setTimeSpec(Qt::UTC);
        const QString text = QString::fromUtf8(file.readAll());
        for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
            if (auto entry = parseLine(line)) {
                run.entries.append(*entry);
            } else {  // kept as it is, rather than dropped
                run.entries.append(LogEntry{{}, LogLevel::Default, {}, line.toString()});
            }
        }
        result.append(std::move(run));
    }
    return result;
}

}  // namespace quillsong
