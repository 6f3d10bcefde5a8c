#include "recorder/overlay_window.h"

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

}  // namespace

void configureOverlayWindow(QWidget* window) {
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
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
