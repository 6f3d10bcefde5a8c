// Whose the X11 PRIMARY selection is: the same client as a given window, or another.
#include "platform/x11/active_window.h"
#include "support/rigs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

using namespace quillsong;

TEST(PrimarySelectionOwner, OnlyTheClientThatMadeTheWindow) {
    ASSERT_TRUE(test::requireRig(test::Rig::X11));
    Display* focused = XOpenDisplay(nullptr);  // stands in for the focused application
    Display* other = XOpenDisplay(nullptr);    // another application
    ASSERT_TRUE(focused && other);
    const Window focusedWindow = XCreateSimpleWindow(focused, DefaultRootWindow(focused), 0, 0, 10, 10, 0, 0, 0);
    const Window otherWindow = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
    const Window otherHelper = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSync(focused, False);
    XSync(other, False);
    X11ActiveWindow probe;

    // The other application selected something last (say, a password): not the focused one's.
    XSetSelectionOwner(other, XA_PRIMARY, otherHelper, CurrentTime);
    XSync(other, False);
    EXPECT_FALSE(probe.primarySelectionBelongsTo(focusedWindow));
    EXPECT_TRUE(probe.primarySelectionBelongsTo(otherWindow));  // any window of that client

    XSetSelectionOwner(focused, XA_PRIMARY, focusedWindow, CurrentTime);
    XSync(focused, False);
    EXPECT_TRUE(probe.primarySelectionBelongsTo(focusedWindow));
    EXPECT_FALSE(probe.primarySelectionBelongsTo(otherWindow));
    EXPECT_FALSE(probe.primarySelectionBelongsTo(0));

    XCloseDisplay(focused);
    XCloseDisplay(other);
}
