#include "platform/x11/active_window.h"

#include "platform/x11/x11_error_trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillsong {

namespace {

// The first 32-bit item of a window property of `type`; none when it is not set.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &after, &data) !=
        Success)
        return std::nullopt;
    std::optional<unsigned long> value;
    if (data && actualType == type && format == 32 && count >= 1) value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
}

bool readClass(Display* display, Window window, ActiveWindowInfo& info) {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint)) return false;
    info.instanceName = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
    info.className = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return true;
}

}  // namespace

X11ActiveWindow::X11ActiveWindow(const QByteArray& displayName) : m_displayName(displayName) {}

X11ActiveWindow::~X11ActiveWindow() {
    if (m_display) XCloseDisplay(m_display);
}

std::optional<ActiveWindowInfo> X11ActiveWindow::query() {
    if (!m_display) m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!m_display) return std::nullopt;
    X11ErrorTrap trap(m_display);  // the window may vanish while it is read
    const Window root = DefaultRootWindow(m_display);
    Window window = None;
    if (const auto active = cardinalProperty(m_display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW)) window = *active;
    if (window == None) {
        int revert = 0;
        XGetInputFocus(m_display, &window, &revert);
        if (window == PointerRoot) window = None;
    }
    ActiveWindowInfo info;
    for (int depth = 0; window != None && window != root && depth < 32; ++depth) {
        if (readClass(m_display, window, info)) {
            info.window = window;
            if (const auto pid = cardinalProperty(m_display, window, "_NET_WM_PID", XA_CARDINAL))
                info.processId = qint64(*pid);
            return trap.errorCode() == 0 ? std::optional(info) : std::nullopt;
        }
        Window parent = None, rootReturn = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &count)) break;
        if (children) XFree(children);
        window = parent;
    }
    return std::nullopt;
}

bool X11ActiveWindow::primarySelectionBelongsTo(unsigned long window) {
    if (!m_display) m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!m_display || window == None) return false;
    const Window owner = XGetSelectionOwner(m_display, XA_PRIMARY);
    if (owner == None) return false;
    // The connection's resource-id mask (Xlib keeps it in the public struct as private4).
    const XID mask = reinterpret_cast<_XPrivDisplay>(m_display)->private4;
    return (owner & ~mask) == (window & ~mask);
}

}  // namespace quillsong
