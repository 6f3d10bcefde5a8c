#pragma once
// A Debian browser (Firefox ESR or Chromium) on the rig's X display (or a Wayland
// compositor of the rigs), with a fresh profile and its accessibility tree on, in this
// process's network namespace: once `enterLoopbackOnlyNetwork()` has run, nothing the
// browser asks for can leave the machine, and pages come from servers the test runs on
// 127.0.0.1.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quillsong::test {

// Moves this thread (and so every later child and thread) into a network namespace of
// its own with only the loopback device up. Empty on success, else why not.
QString enterLoopbackOnlyNetwork();

class RealBrowser {
public:
    enum class Kind { firefox, chromium };

    explicit RealBrowser(Kind kind);
    ~RealBrowser();
    RealBrowser(const RealBrowser&) = delete;
    RealBrowser& operator=(const RealBrowser&) = delete;

    // The installed binary ("firefox-esr", "chromium"); empty when it is not installed.
    static QString executable(Kind kind);
    // The desktop-file id its windows are known by.
    static QString desktopFileId(Kind kind);

    // Opens `urls`, one tab each. `rendererAccessibility` false starts Chromium as a
    // user does who has not turned its accessibility on. With `waylandDisplay` (a
    // socket path) the browser runs as a Wayland client of that compositor instead.
    bool start(const QStringList& urls, bool rendererAccessibility = true, const QByteArray& waylandDisplay = {});
    qint64 pid() const { return m_process.processId(); }
    // Makes its main window the active X window with the keyboard focus.
    bool activate();
    // Ctrl+Page Down: the next tab.
    bool nextTab();
    // Stops the browser and its helpers (SIGSTOP): it answers nothing until destroyed.
    void freeze();

private:
    unsigned long mainWindow() const;

    Kind m_kind;
    QTemporaryDir m_profile;
    QProcess m_process;
    unsigned long m_activated = 0;  // the window made active, if any
};

}  // namespace quillsong::test
