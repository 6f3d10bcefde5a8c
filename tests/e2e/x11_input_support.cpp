// The input tests' X11 helpers (user key presses through the Xvfb keyboard, the peer
// window, the xcb platform) built into this executable too.
#include "input/input_test_support.cpp"
