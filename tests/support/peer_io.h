#pragma once
// What the peer programs the tests start have in common: lines on stdout, "ready" when a
// window of the peer gets the focus, and commands read from stdin one line at a time.
// Header only: the peers link Qt Widgets and nothing else.
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace quillsong::test::peer {

// One line on stdout (a newline inside it written as "\n"), flushed at once.
inline void say(const QString& line) {
    QString escaped = line;
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::fprintf(stdout, "%s\n", escaped.toUtf8().constData());
    std::fflush(stdout);
}

// Says "ready" whenever a window of the peer gets the focus.
inline void sayReadyOnFocus() {
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, [](QWindow* window) {
        if (window) say(QStringLiteral("ready"));
    });
}

// Hands every line read from stdin to `handle`; the end of input quits the application.
class CommandReader {
public:
    explicit CommandReader(std::function<void(const QString& line)> handle)
        : m_handle(std::move(handle)), m_input(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] { readAvailable(); });
    }

private:
    void readAvailable() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return QCoreApplication::quit();
        m_pending.append(buffer, qsizetype(n));
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            m_handle(line);
        }
    }

    std::function<void(const QString& line)> m_handle;
    QSocketNotifier m_input;
    QByteArray m_pending;
};

}  // namespace quillsong::test::peer
