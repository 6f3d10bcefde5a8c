#include "platform/xkb/xkb_layout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace quillsong::xkb {

int currentGroup(Display* display) {
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
    return state.group;
}

int groupCount(Display* display) {
    XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!desc) return 1;
    int groups = 1;
    if (XkbGetControls(display, XkbGroupsWrapMask, desc) == Success && desc->ctrls) groups = desc->ctrls->num_groups;
    XkbFreeKeyboard(desc, 0, True);
    return groups < 1 ? 1 : groups;
}

unsigned int keycodeInGroup(Display* display, unsigned long keysym, int group) {
    int minKey = 0, maxKey = 0;
    XDisplayKeycodes(display, &minKey, &maxKey);
    XkbDescPtr desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!desc) return 0;
    unsigned int found = 0;
    for (int kc = minKey; kc <= maxKey && !found; ++kc) {
        if (group >= XkbKeyNumGroups(desc, kc)) continue;
        if (XkbKeySymEntry(desc, kc, 0, group) == keysym) found = unsigned(kc);
    }
    XkbFreeKeyboard(desc, 0, True);
    return found;
}

bool lockGroup(Display* display, int group) {
    const bool ok = XkbLockGroup(display, XkbUseCoreKbd, unsigned(group));
    XSync(display, False);
    return ok;
}

std::optional<KeyChoice> findKey(Display* display, unsigned long keysym) {
    return findKey(display, keysym, currentGroup(display));
}

std::optional<KeyChoice> findKey(Display* display, unsigned long keysym, int current) {
    if (unsigned kc = keycodeInGroup(display, keysym, current)) return KeyChoice{kc, current, false};
    const int groups = groupCount(display);
    for (int g = 0; g < groups; ++g) {
        if (g == current) continue;
        if (unsigned kc = keycodeInGroup(display, keysym, g)) return KeyChoice{kc, g, true};
    }
    return std::nullopt;
}

}  // namespace quillsong::xkb
