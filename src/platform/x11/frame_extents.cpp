#include "platform/x11/frame_extents.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace quillsong {
namespace {

// Reads a CARDINAL[4] or ATOM[] property; empty when absent.
QList<unsigned long> longsProperty(Display* display, Window window, Atom name, Atom type) {
    Atom actualType;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> values;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) values.append(items[i]);
    }
    if (data) XFree(data);
    return values;
}

}  // namespace

std::optional<QMargins> requestFrameExtents(QWindow* window, int timeoutMs) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || !window) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    if (!longsProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM).contains(request))
        return std::nullopt;

    const auto id = static_cast<Window>(window->winId());
    // A value left from an earlier mapping (or zeros set while unmanaged) is not the answer.
    XDeleteProperty(display, id, extents);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const QList<unsigned long> value = longsProperty(display, id, extents, XA_CARDINAL);
        if (value.size() == 4)
            return QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));  // left, top, right, bottom
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

}  // namespace quillsong
