#pragma once
#include <QHash>
#include <QThread>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <memory>

namespace quillsong {

// The environment of the user's login shell, read once per process. A program
// started from the desktop does not see the variables exported in the shell's
// start-up files; the API-key manager looks there after the process environment.
//
// The shell ($SHELL, else the passwd entry, else /bin/sh) runs as an interactive login
// shell (`-i -l -c`: Debian's ~/.bashrc returns at once for a shell that is not
// interactive) in a session of its own, with standard input from /dev/null, and prints
// `env -0` after a marker; the output is split at NUL bytes, so a value with line
// breaks stays whole and cannot pose as other variables, and text printed by the
// start-up files is not taken for variables. A shell that does not finish within the
// time-out is killed (with everything it started) and the map stays empty.
//
// startLoading() runs the shell on a thread of its own and returns at once; the first
// look-up waits for it (never longer than the time-out).
class ShellEnvironmentReader {
public:
    struct Options {
        QString shellPath;  // empty: chooseShell()
        std::chrono::milliseconds timeout{5000};
        qsizetype maxOutputBytes = 16 * 1024 * 1024;
    };

    static ShellEnvironmentReader& shared();

    ShellEnvironmentReader();
    explicit ShellEnvironmentReader(Options options);

    ~ShellEnvironmentReader();

    // Runs the shell the first time; later calls do nothing, also after a failure. A
    // read started by startLoading() is awaited.
    void loadEnvironment();
    // Starts the read on its own thread, once; returns at once.
    void startLoading();
    // Whether a started read has not ended yet.
    bool isLoading() const;
    // Exact, case-sensitive look-up, after a started read has ended; nothing before a
    // successful load.
    std::optional<QString> value(const QString& name) const;
    qsizetype count() const;

    // $SHELL when set and not empty, else the user's passwd shell, else /bin/sh.
    static QString chooseShell();
    // Splits `env -0` output into variables: pieces without "=" or with an empty
    // name are skipped; a name seen again takes the later value.
    static QHash<QString, QString> parseNulSeparated(const QString& text);

private:
    enum class State { notStarted, loading, loaded };
    void read();
    void waitWhileLoading() const;

    Options m_options;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_loadedChanged;
    QHash<QString, QString> m_environment;
    State m_state = State::notStarted;
    std::atomic<qint64> m_shellPid{0};  // the running shell's process group, for the destructor
    std::unique_ptr<QThread> m_thread;
};

}  // namespace quillsong
