#include "ui/common/keyboard_shortcut_view.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace quillsong;
using namespace Qt::StringLiterals;

namespace {

QStringList capTexts(const KeyboardShortcutView& view) {
    QStringList texts;
    for (KeyCapView* cap : view.caps()) texts << cap->text();
    return texts;
}

}  // namespace

TEST(KeyboardShortcutView, CapLabels) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int key;
        QStringList caps;
    };
    const QList<Case> cases = {
        {Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Space, {u"Ctrl"_s, u"Shift"_s, u"Space"_s}},
        {Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
         Qt::Key_A,
         {u"Ctrl"_s, u"Alt"_s, u"Super"_s, u"A"_s}},
        {Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier,
         Qt::Key_Z,
         {u"Ctrl"_s, u"Alt"_s, u"Shift"_s, u"Super"_s, u"Z"_s}},
        {Qt::KeypadModifier, Qt::Key_5, {u"5"_s}},
        {Qt::NoModifier, Qt::Key_5, {u"5"_s}},
        {Qt::NoModifier, Qt::Key_Return, {u"↩"_s}},
        {Qt::NoModifier, Qt::Key_Enter, {u"↩"_s}},
        {Qt::NoModifier, Qt::Key_Escape, {u"⎋"_s}},
        {Qt::NoModifier, Qt::Key_Tab, {u"⇥"_s}},
        {Qt::NoModifier, Qt::Key_Backspace, {u"⌫"_s}},
        {Qt::NoModifier, Qt::Key_Home, {u"↖"_s}},
        {Qt::NoModifier, Qt::Key_End, {u"↘"_s}},
        {Qt::NoModifier, Qt::Key_PageUp, {u"⇞"_s}},
        {Qt::NoModifier, Qt::Key_PageDown, {u"⇟"_s}},
        {Qt::NoModifier, Qt::Key_Up, {u"↑"_s}},
        {Qt::NoModifier, Qt::Key_Down, {u"↓"_s}},
        {Qt::NoModifier, Qt::Key_Left, {u"←"_s}},
        {Qt::NoModifier, Qt::Key_Right, {u"→"_s}},
        {Qt::NoModifier, Qt::Key_Period, {u"."_s}},
        {Qt::NoModifier, Qt::Key_Comma, {u","_s}},
        {Qt::NoModifier, Qt::Key_Semicolon, {u";"_s}},
        {Qt::NoModifier, Qt::Key_Apostrophe, {u"'"_s}},
        {Qt::NoModifier, Qt::Key_Slash, {u"/"_s}},
        {Qt::NoModifier, Qt::Key_Backslash, {u"\\"_s}},
        {Qt::NoModifier, Qt::Key_Minus, {u"-"_s}},
        {Qt::NoModifier, Qt::Key_Equal, {u"="_s}},
        // Keys without a symbol go by their name rather than a number.
        {Qt::NoModifier, Qt::Key_F5, {u"F5"_s}},
        {Qt::ControlModifier, Qt::Key_Delete, {u"Ctrl"_s, u"Del"_s}},
    };
    for (const Case& c : cases) {
        const Shortcut shortcut{c.key, c.modifiers};
        EXPECT_EQ(shortcutKeySymbols(shortcut), c.caps) << shortcut.toString().toStdString();
    }
}

TEST(KeyboardShortcutView, CapsFollowTheShortcutAndDipWhenTapped) {
    KeyboardShortcutView view;
    EXPECT_EQ(capTexts(view), QStringList{u"Not Set"_s});
    view.setShortcut(Shortcut{Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier});
    EXPECT_EQ(capTexts(view), (QStringList{u"Ctrl"_s, u"Shift"_s, u"Space"_s}));
    KeyCapView* ctrl = view.caps().first();
    view.setShortcut(Shortcut{Qt::Key_K, Qt::ControlModifier});
    EXPECT_EQ(capTexts(view), (QStringList{u"Ctrl"_s, u"K"_s}));
    EXPECT_EQ(view.caps().first(), ctrl) << "a cap keeps its identity while its label stays";
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    KeyCapView* k = view.caps().last();
    EXPECT_GT(k->width(), 0);
    QTest::mouseClick(k, Qt::LeftButton);
    EXPECT_TRUE(k->isPressed());
    EXPECT_TRUE(QTest::qWaitFor([k] { return k->scale() < 0.96; }, quillsong::test::kEventWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([k] { return !k->isPressed(); }, quillsong::test::kEventWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([k] { return qFuzzyCompare(k->scale(), 1.0); }, quillsong::test::kEventWaitMs));

    // The label and the face follow the appearance.
    QPalette dark = k->palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    k->setPalette(dark);
    EXPECT_EQ(k->labelColor(), QColor(Qt::white));
    EXPECT_LT(k->faceColor().lightnessF(), 0.3);
    QPalette light = k->palette();
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    k->setPalette(light);
    EXPECT_EQ(k->labelColor(), QColor(Qt::black));
    EXPECT_EQ(k->faceColor(), QColor(Qt::white));
}
