#pragma once
// A private X desktop for one test process: its own Xvfb with a real window manager
// (openbox) on it, so that placement, decorations, size limits, closing and activation
// are decided the way a user's desktop decides them.
//
// Start it before the application object exists, from a static initialiser:
//
//   const bool kDesktop = quillsong::test::PrivateDesktop::startForThisProcess();
//
// It sets DISPLAY and QT_QPA_PLATFORM=xcb; test listing runs start nothing.
#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

struct _XDisplay;

namespace quillsong::test {

// An Xvfb (1280x1024) on the first display number from `first` on that no other X
// server holds (its lock file in /tmp) or listens on; it dies with this process.
struct XServer {
    int number = -1;
    long pid = 0;
};
std::optional<XServer> startXServer(int first, QString* error = nullptr);
void stopXServer(const XServer& server);

// The viewable top-level windows on a display without a window manager, bottom of the
// stacking order first: each window's id and title (WM_NAME).
struct TopLevelWindow {
    unsigned long id = 0;
    QString title;
};
QList<TopLevelWindow> viewableWindowsBottomFirst(const QString& display);
// Focuses `window` and types Ctrl plus the key of `letter` into it (XTest).
bool typeControlChord(const QString& display, unsigned long window, char letter);

class PrivateDesktop {
public:
    // Starts Xvfb (1280x1024) and openbox, once per process. False (with the reason in
    // lastError()) when either is missing or does not come up.
    static bool startForThisProcess();
    static QString lastError();
    static bool running();
};

// What the window manager and other clients see of a client window, read over a
// connection of its own (not Qt's).
class WindowManagerView {
public:
    WindowManagerView();
    ~WindowManagerView();
    WindowManagerView(const WindowManagerView&) = delete;
    WindowManagerView& operator=(const WindowManagerView&) = delete;
    bool isOpen() const { return m_display != nullptr; }

    QRect screen() const;
    // The outer frame (decorations included) in root coordinates; empty when the window
    // is not managed.
    QRect frameGeometry(unsigned long window) const;
    QRect clientGeometry(unsigned long window) const;
    unsigned long activeWindow() const;
    QStringList allowedActions(unsigned long window) const;  // e.g. "_NET_WM_ACTION_CLOSE"
    QString title(unsigned long window) const;               // _NET_WM_NAME
    bool isManaged(unsigned long window) const;              // in _NET_CLIENT_LIST
    // The functions the application allows the window manager to offer (_MOTIF_WM_HINTS):
    // "resize", "move", "minimize", "maximize", "close"; all of them when it sets none.
    QStringList offeredFunctions(unsigned long window) const;
    std::optional<QSize> minimumSize(unsigned long window) const;  // WM_NORMAL_HINTS

    // Requests as a pager or the user would make them through the window manager.
    void moveResize(unsigned long window, const QRect& clientGeometry, bool move, bool resize);
    void requestClose(unsigned long window);
    // Waits until the window manager has handled every request made before this call
    // (it answers a frame-extents request sent after them); false after half a minute.
    bool settle();

private:
    QByteArray property(unsigned long window, const char* name, unsigned long type, int* format = nullptr) const;
    unsigned long atom(const char* name) const;
    ::_XDisplay* m_display = nullptr;
};

}  // namespace quillsong::test
