#pragma once
#include <optional>

typedef struct _XDisplay Display;

namespace quillsong::xkb {

// The keyboard's active layout group (0..3).
int currentGroup(Display* display);
int groupCount(Display* display);
// Key code whose base level produces `keysym` in `group`, or 0.
unsigned int keycodeInGroup(Display* display, unsigned long keysym, int group);
// Locks the keyboard to `group`; true when the server accepted the request.
bool lockGroup(Display* display, int group);

struct KeyChoice {
    unsigned int keycode = 0;
    int group = 0;             // the group the key must be sent under
    bool needsSwitch = false;  // group differs from the current one
};
// Where to find `keysym` (a Latin letter such as the V of Ctrl+V): in the current group
// when it has it, else the first other group that does. Empty when no group has it.
std::optional<KeyChoice> findKey(Display* display, unsigned long keysym);
// The same with the current group already read.
std::optional<KeyChoice> findKey(Display* display, unsigned long keysym, int currentGroup);

}  // namespace quillsong::xkb
