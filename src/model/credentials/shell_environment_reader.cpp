#include "model/credentials/shell_environment_reader.h"

#include "platform/log/log.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringDecoder>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace quillsong {
namespace {

const Log& shellEnvironmentReaderLog() {
    static const Log log("ShellEnvironmentReader");
    return log;
}

// Printed right before the environment, so that whatever the start-up files write to
// standard output is told apart from the variables.
constexpr char kBeginMarker[] = "__QUILLSONG_ENV_BEGIN__";

}  // namespace

ShellEnvironmentReader& ShellEnvironmentReader::shared() {
    static ShellEnvironmentReader instance;
    return instance;
}

ShellEnvironmentReader::ShellEnvironmentReader() : ShellEnvironmentReader(Options{}) {}

ShellEnvironmentReader::ShellEnvironmentReader(Options options) : m_options(std::move(options)) {}

ShellEnvironmentReader::~ShellEnvironmentReader() {
    // A read still running at exit stops with its shell.
    if (const qint64 pid = m_shellPid.load(); pid > 0) ::kill(-pid_t(pid), SIGKILL);
    if (m_thread) m_thread->wait();
}

QString ShellEnvironmentReader::chooseShell() {
    const QString fromEnvironment = qEnvironmentVariable("SHELL");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell);
    return QStringLiteral("/bin/sh");
}

QHash<QString, QString> ShellEnvironmentReader::parseNulSeparated(const QString& text) {
    QHash<QString, QString> result;
    for (const QStringView piece : QStringView(text).split(QChar(0), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;  // no "=", or an empty name
        result.insert(piece.left(equals).toString(), piece.mid(equals + 1).toString());
    }
    return result;
}

void ShellEnvironmentReader::loadEnvironment() {
    {
        std::unique_lock lock(m_lock);
        if (m_state != State::notStarted) {
            m_loadedChanged.wait(lock, [this] { return m_state == State::loaded; });
            return;
        }
        m_state = State::loading;
    }
    read();
}

void ShellEnvironmentReader::startLoading() {
    std::lock_guard lock(m_lock);
    if (m_state != State::notStarted) return;
    m_state = State::loading;
    // A QThread rather than a bare thread: QProcess wants an event dispatcher.
    m_thread.reset(QThread::create([this] { read(); }));
    m_thread->setObjectName(QStringLiteral("ShellEnvironment"));
    m_thread->start();
}

void ShellEnvironmentReader::waitWhileLoading() const {
    std::unique_lock lock(m_lock);
    m_loadedChanged.wait(lock, [this] { return m_state != State::loading; });
}

void ShellEnvironmentReader::read() {
    QHash<QString, QString> environment;
    struct Done {  // every return ends the load and wakes the waiting look-ups
        ShellEnvironmentReader* self;
        QHash<QString, QString>* environment;
        ~Done() {
            self->m_shellPid = 0;
            {
                std::lock_guard lock(self->m_lock);
                self->m_environment = std::move(*environment);
                self->m_state = State::loaded;
            }
            self->m_loadedChanged.notify_all();
        }
    } done{this, &environment};

    const QString shell = m_options.shellPath.isEmpty() ? chooseShell() : m_options.shellPath;
    QProcess process;
    process.setProgram(shell);
    process.setArguments({QStringLiteral("-i"), QStringLiteral("-l"), QStringLiteral("-c"),
                          QStringLiteral("printf '%s\\000' %1; exec env -0").arg(QLatin1String(kBeginMarker))});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so a time-out can stop whatever the shell started.
    process.setChildProcessModifier([] { setsid(); });
    process.start();
    if (!process.waitForStarted(int(m_options.timeout.count()))) {
        shellEnvironmentReaderLog().error(
            QStringLiteral("Failed to read shell environment: %1").arg(process.errorString()));
        return;
    }
    m_shellPid = process.processId();

    const QDeadlineTimer deadline(m_options.timeout);
    QByteArray output;
    bool timedOut = false;
    bool tooLarge = false;
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            timedOut = true;
            break;
        }
        if (!process.waitForReadyRead(int(left)) && process.state() != QProcess::NotRunning &&
            !process.waitForFinished(int(deadline.remainingTime()))) {
            timedOut = true;
            break;
        }
        output += process.readAllStandardOutput();
        if (output.size() > m_options.maxOutputBytes) {
            tooLarge = true;
            break;
        }
    }
    if (timedOut || tooLarge) {
        if (const qint64 pid = process.processId(); pid > 0) ::kill(-pid_t(pid), SIGKILL);
        process.kill();
        process.waitForFinished(1000);
        if (timedOut)
            shellEnvironmentReaderLog().error(
                QStringLiteral("Shell environment not read: %1 did not finish within %2 ms "
                               "and was stopped")
                    .arg(shell)
                    .arg(m_options.timeout.count()));
        else
            shellEnvironmentReaderLog().error(
                QStringLiteral("Shell environment not read: %1 printed more than %2 bytes "
                               "and was stopped")
                    .arg(shell)
                    .arg(m_options.maxOutputBytes));
        return;
    }
    output += process.readAllStandardOutput();

    const QByteArray marker = QByteArray(kBeginMarker) + '\0';
    if (const qsizetype start = output.indexOf(marker); start >= 0) output = output.mid(start + marker.size());

    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder(output);
    if (decoder.hasError()) {
        shellEnvironmentReaderLog().error(QStringLiteral("Could not decode shell environment output"));
        return;
    }
    environment = parseNulSeparated(text);
    shellEnvironmentReaderLog().info(
        QStringLiteral("Loaded %1 environment variables from shell").arg(environment.size()));
}

bool ShellEnvironmentReader::isLoading() const {
    std::lock_guard lock(m_lock);
    return m_state == State::loading;
}

std::optional<QString> ShellEnvironmentReader::value(const QString& name) const {
    waitWhileLoading();
    std::lock_guard lock(m_lock);
    const auto it = m_environment.constFind(name);
    if (it == m_environment.constEnd()) return std::nullopt;
    return *it;
}

qsizetype ShellEnvironmentReader::count() const {
    waitWhileLoading();
    std::lock_guard lock(m_lock);
    return m_environment.size();
}

}  // namespace quillsong
