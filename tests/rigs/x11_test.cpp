// The X11 rig: a key injected with XTest shows up as an XInput 2 raw key event on
// the root window.
#include "support/rigs.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <memory>

using namespace quillsong::test;

TEST(X11Rig, XTestKeySeenAsXInput2RawEvent) {
    ASSERT_TRUE(requireRig(Rig::X11));
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_NE(dpy, nullptr);

    int xiOpcode = 0, event = 0, error = 0;
    ASSERT_TRUE(XQueryExtension(dpy.get(), "XInputExtension", &xiOpcode, &event, &error));
    int major = 2, minor = 2;
    ASSERT_EQ(XIQueryVersion(dpy.get(), &major, &minor), Success);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(dpy.get(), DefaultRootWindow(dpy.get()), &mask, 1);
    XSync(dpy.get(), False);

    const KeyCode key = XKeysymToKeycode(dpy.get(), XK_a);
    ASSERT_NE(key, 0);
    XTestFakeKeyEvent(dpy.get(), key, True, 0);
    XTestFakeKeyEvent(dpy.get(), key, False, 0);
    XFlush(dpy.get());

    bool pressed = false, released = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(pressed && released) && std::chrono::steady_clock::now() < deadline) {
        if (!XPending(dpy.get())) {
            pollfd p{ConnectionNumber(dpy.get()), POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy.get(), &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode || !XGetEventData(dpy.get(), cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (raw->detail == key) {
            pressed |= cookie->evtype == XI_RawKeyPress;
            released |= cookie->evtype == XI_RawKeyRelease;
        }
        XFreeEventData(dpy.get(), cookie);
    }
    EXPECT_TRUE(pressed) << "no XI_RawKeyPress for the injected key";
    EXPECT_TRUE(released) << "no XI_RawKeyRelease for the injected key";
}
