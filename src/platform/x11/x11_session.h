#pragma once
#include <QStringList>

namespace quillsong {

// What an X11 session gives dictation, as found on this display.
struct X11Abilities {
    bool display = false;           // an X display answers: key grabs and window capture
    bool rawKeys = false;           // XInput 2.2: the lone modifier hotkeys and the middle button
    bool xtest = false;             // XTest: the paste keys
    bool accessibilityBus = false;  // the text around the cursor and the browser's address
    QStringList ocrLanguages;       // text recognition languages installed, for window context
    bool operator==(const X11Abilities&) const = default;
};

namespace X11Session {
// Opens $DISPLAY once and fills in `display`, `rawKeys` and `xtest`; false on a
// Wayland session, where the X11 abilities are no abilities of the session's own.
X11Abilities probeDisplay();
// One plain sentence per ability: hotkeys, paste, the text around the cursor, window context.
QStringList describe(const X11Abilities& abilities);
// Whether the first hotkey slot can work here: a lone modifier needs XInput 2.2, a
// recorded shortcut a display to grab it on.
bool hotkeyWorks(const X11Abilities& abilities, bool loneModifier);
inline bool windowContextWorks(const X11Abilities& abilities) {
    return abilities.display && !abilities.ocrLanguages.isEmpty();
}
}  // namespace X11Session

}  // namespace quillsong
