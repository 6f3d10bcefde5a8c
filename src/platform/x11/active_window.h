#pragma once
#include <QString>

#include <optional>

typedef struct _XDisplay Display;

namespace quillsong {

// The top-level window the user works in, as other X clients see it.
struct ActiveWindowInfo {
    unsigned long window = 0;
    qint64 processId = 0;  // _NET_WM_PID; 0 when the window does not say
    QString instanceName;  // WM_CLASS instance
    QString className;     // WM_CLASS class
};

// Asks the X server for the active window: _NET_ACTIVE_WINDOW of the root window, or,
// on a desktop without a window manager that sets it, the window holding the keyboard
// focus (its nearest ancestor with a WM_CLASS). Uses a connection of its own, opened
// on first use. Main thread only.
class X11ActiveWindow {
public:
    explicit X11ActiveWindow(const QByteArray& displayName = {});
    ~X11ActiveWindow();
    X11ActiveWindow(const X11ActiveWindow&) = delete;
    X11ActiveWindow& operator=(const X11ActiveWindow&) = delete;

    // None when there is no display, no active window, or it has no WM_CLASS.
    std::optional<ActiveWindowInfo> query();
    // Whether the PRIMARY selection is held by the same X client that made `window`
    // (windows of one client share its resource-id base). False without a display or
    // an owner.
    bool primarySelectionBelongsTo(unsigned long window);

private:
    QByteArray m_displayName;
    Display* m_display = nullptr;
};

}  // namespace quillsong
