#include "platform/x11/x11_error_trap.h"

#include <X11/Xlib.h>

namespace quillsong {
namespace {
Display* g_trapped = nullptr;
int g_code = 0;
std::vector<X11ErrorTrap::Error> g_errors;
XErrorHandler g_previous = nullptr;

int trapHandler(Display* display, XErrorEvent* event) {
    if (display == g_trapped) {
        if (g_code == 0) g_code = event->error_code;
        g_errors.push_back({event->serial, event->error_code});
        return 0;
    }
    return g_previous ? g_previous(display, event) : 0;
}
}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display), m_previous(nullptr) {
    XSync(display, False);
    g_trapped = display;
    g_code = 0;
    g_errors.clear();
    m_previous = reinterpret_cast<void*>(XSetErrorHandler(trapHandler));
    if (reinterpret_cast<XErrorHandler>(m_previous) != trapHandler)
        g_previous = reinterpret_cast<XErrorHandler>(m_previous);
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
    g_trapped = nullptr;
}

int X11ErrorTrap::errorCode() {
    XSync(m_display, False);
    return g_code;
}

std::vector<X11ErrorTrap::Error> X11ErrorTrap::errors() {
    XSync(m_display, False);
    return g_errors;
}

}  // namespace quillsong
