// Which key types a symbol in the user's layout: the paste chord through the desktop
// portal is sent as key codes of the active keymap.
#include "platform/wayland/seat_keymap.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <optional>

using namespace quillsong;

TEST(SeatKeymap, FindsTheKeyOfASymbolInTheFirstLayoutThatHasIt) {
    struct Case {
        const char* layout;
        const char* variant;
        quint32 keysym;
        std::optional<quint32> key;
    };
    const Case cases[] = {
        {"us", "", XKB_KEY_v, KEY_V},
        {"de", "", XKB_KEY_y, KEY_Z},                 // QWERTZ
        {"us", "dvorak", XKB_KEY_v, KEY_DOT},         // the key that types "v" there
        {"ru,us", ",", XKB_KEY_v, KEY_V},             // Cyrillic first: the second layout has it
        {"ru", "", XKB_KEY_v, std::nullopt},          // no layout types "v"
        {"us", "", XKB_KEY_Control_L, KEY_LEFTCTRL},  // modifiers too
    };
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_NE(context, nullptr);
    for (const Case& c : cases) {
        const xkb_rule_names names{nullptr, nullptr, c.layout, c.variant, nullptr};
        xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_NE(keymap, nullptr) << c.layout;
        EXPECT_EQ(SeatKeymap::keyFor(keymap, c.keysym), c.key) << c.layout << " " << c.variant;
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    EXPECT_EQ(SeatKeymap::usSymbol(KEY_V), quint32(XKB_KEY_v));
    EXPECT_EQ(SeatKeymap::usSymbol(KEY_INSERT), quint32(XKB_KEY_Insert));
}
