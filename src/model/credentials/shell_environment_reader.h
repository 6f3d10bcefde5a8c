#pragma once
#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace quillsong {

// The environment of the user's login shell, read once per process. A program
// started from the desktop does not see the variables exported in the shell's
// start-up files; the API-key manager looks there after the process environment.
//
// The shell ($SHELL, else the passwd entry, else /bin/sh) runs as a non-interactive
// login shell with standard input from /dev/null and prints `env -0`; the output is
// split at NUL bytes, so a value with line breaks stays whole and cannot pose as
// other variables, and text printed by the start-up files is not taken for variables.
// A shell that does not finish within the time-out is killed (with everything it
// started) and the map stays empty.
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

    // Runs the shell the first time; later calls do nothing, also after a failure.
    void loadEnvironment();
    // Exact, case-sensitive look-up; nothing before a successful load.
    std::optional<QString> value(const QString& name) const;
    qsizetype count() const;

    // $SHELL when set and not empty, else the user's passwd shell, else /bin/sh.
    static QString chooseShell();
    // Splits `env -0` output into variables: pieces without "=" or with an empty
    // name are skipped; a name seen again takes the later value.
    static QHash<QString, QString> parseNulSeparated(const QString& text);

private:
    Options m_options;
    mutable std::mutex m_lock;
    QHash<QString, QString> m_environment;
    bool m_hasLoaded = false;
};

}  // namespace quillsong
