#include "ui/common/overlay_window.h"

#include "platform/wayland/wayland_session.h"

#include <QGuiApplication>
#include <QPainterPathStroker>
#include <QRegion>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillsong {
namespace {

Display* x11Display() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool runsOnXWayland() { return x11Display() && WaylandSession::isWaylandSession(); }

}  // namespace

void configureOverlayWindow(QWidget* window) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    // A Wayland compositor's X11 window manager may focus every window it manages when
    // it maps (sway does, whatever the input hint says), taking the keys the user types
    // in another window. Unmanaged (override-redirect) utility windows never get the
    // focus there. On an X11 session they stay managed: the window manager keeps them
    // above the others and on every desktop.
    if (runsOnXWayland()) flags |= Qt::X11BypassWindowManagerHint;
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window->setAttribute(Qt::WA_TranslucentBackground, compositorActive());
    window->setAttribute(Qt::WA_NoSystemBackground);
    window->setFocusPolicy(Qt::NoFocus);
}

bool compositorActive() {
    Display* dpy = x11Display();
    if (!dpy) return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name.constData(), False);
    return XGetSelectionOwner(dpy, selection) != None;
}

void applyOverlayShape(QWidget* window, const QPainterPath& shape) {
    QPainterPath outline = shape;
    if (compositorActive()) {
        // Keep the antialiased fringe; it is blended, not painted opaque.
        QPainterPathStroker fringe;
        fringe.setWidth(2);
        outline = outline.united(fringe.createStroke(shape));
    }
    window->setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void stickToAllDesktops(QWidget* window) {
    Display* dpy = x11Display();
    if (!dpy) return;
    const Window id = static_cast<Window>(window->winId());
    const unsigned long allDesktops = 0xFFFFFFFFul;
    XChangeProperty(dpy, id, XInternAtom(dpy, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    Atom states[] = {XInternAtom(dpy, "_NET_WM_STATE_STICKY", False), XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False),
                     XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False),
                     XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False)};
    XChangeProperty(dpy, id, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(states), 4);
    XFlush(dpy);
}

}  // namespace quillsong
