// Modifier keys and mouse buttons pressed through XTEST (xdotool), as the pointer learns of them
// from the server.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "desktop_helpers.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_pointer.h"

namespace brim {
namespace {

using test::eventually;
using test::run;

class PointerOnX11 : public ::testing::Test {
protected:
    X11Pointer pointer;
};

TEST_F(PointerOnX11, HeldModifierKeysAreSeenWhateverWindowHasTheFocus) {
    struct Case {
        const char* key;
        ModifierKey flag;
    };
    const Case cases[] = {
        {"alt", ModifierKey::option},
        {"ctrl", ModifierKey::control},
        {"shift", ModifierKey::shift},
        {"super", ModifierKey::command},
    };
    ASSERT_EQ(pointer.modifierFlags(), ModifierKeys());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(run("xdotool", {"keydown", c.key}));
        EXPECT_EQ(pointer.modifierFlags(), ModifierKeys(c.flag));
        ASSERT_TRUE(run("xdotool", {"keyup", c.key}));
        EXPECT_EQ(pointer.modifierFlags(), ModifierKeys());
    }
}

TEST_F(PointerOnX11, OptionFollowsAltWhenTheModifierMappingMovesIt) {
    // Alt_L moves from Mod1 to Mod3 after the pointer has read the mapping once.
    ASSERT_EQ(pointer.modifierFlags(), ModifierKeys());
    ASSERT_TRUE(run("xmodmap", {"-e", "remove mod1 = Alt_L Alt_R", "-e", "add mod3 = Alt_L"}));
    ASSERT_TRUE(run("xdotool", {"keydown", "alt"}));
    const bool seen = eventually([&] { return pointer.modifierFlags().testFlag(ModifierKey::option); });
    ASSERT_TRUE(run("xdotool", {"keyup", "alt"}));
    ASSERT_TRUE(run("xmodmap", {"-e", "remove mod3 = Alt_L", "-e", "add mod1 = Alt_L Alt_R"}));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(eventually([&] { return pointer.modifierFlags() == ModifierKeys(); }));
}

TEST_F(PointerOnX11, PressedMouseButtonsAreSeen) {
    // Press over a window of ours, so that the window manager does not open a menu.
    QWidget target;
    target.setGeometry(200, 200, 300, 300);
    target.show();
    ASSERT_TRUE(eventually([&] { return target.isVisible() && target.windowHandle()->isExposed(); }));
    ASSERT_TRUE(run("xdotool", {"mousemove", "350", "350"}));

    struct Case {
        const char* button;
        quint32 bit;
    };
    const Case cases[] = {{"1", MouseButton::left}, {"3", MouseButton::right}, {"2", MouseButton::middle}};
    EXPECT_EQ(pointer.pressedMouseButtons(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(run("xdotool", {"mousedown", c.button}));
        EXPECT_EQ(pointer.pressedMouseButtons(), c.bit);
        ASSERT_TRUE(run("xdotool", {"mouseup", c.button}));
        EXPECT_EQ(pointer.pressedMouseButtons(), 0u);
    }

    // Option held with a button down: both are reported at once.
    ASSERT_TRUE(run("xdotool", {"keydown", "alt"}));
    ASSERT_TRUE(run("xdotool", {"mousedown", "1"}));
    EXPECT_TRUE(pointer.modifierFlags().testFlag(ModifierKey::option));
    EXPECT_EQ(pointer.pressedMouseButtons(), MouseButton::left);
    ASSERT_TRUE(run("xdotool", {"keyup", "alt"}));
    EXPECT_FALSE(pointer.modifierFlags().testFlag(ModifierKey::option));
    EXPECT_EQ(pointer.pressedMouseButtons(), MouseButton::left);
    ASSERT_TRUE(run("xdotool", {"mouseup", "1"}));
}

// The number of requests sent on Qt's connection while `work` runs.
template <typename Work>
unsigned requestsDuring(Work work) {
    const auto x = qtX11Connection();
    const unsigned before = xcb_get_input_focus(x->connection).sequence;
    work();
    const unsigned after = xcb_get_input_focus(x->connection).sequence;
    xcb_discard_reply(x->connection, before);
    xcb_discard_reply(x->connection, after);
    return after - before - 1;
}

TEST_F(PointerOnX11, HeldKeysAndButtonsComeFromEventsWithoutAskingTheServer) {
    ASSERT_TRUE(pointer.tracksState());
    // The modifier mapping is read once, and again only after it changes.
    static_cast<void>(pointer.modifierFlags());
    ASSERT_TRUE(run("xdotool", {"keydown", "alt"}));
    ModifierKeys flags;
    quint32 buttons = 1;
    // Read many times, as the modifier monitor does ten times a second.
    EXPECT_EQ(requestsDuring([&] {
                  for (int i = 0; i < 20; ++i) {
                      flags = pointer.modifierFlags();
                      buttons = pointer.pressedMouseButtons();
                  }
              }),
              0u);
    ASSERT_TRUE(run("xdotool", {"keyup", "alt"}));
    EXPECT_EQ(flags, ModifierKeys(ModifierKey::option));
    EXPECT_EQ(buttons, 0u);
    EXPECT_EQ(pointer.modifierFlags(), ModifierKeys());
}

TEST_F(PointerOnX11, KeysAlreadyHeldWhenThePointerIsMadeAreSeen) {
    ASSERT_TRUE(run("xdotool", {"keydown", "shift"}));
    const ModifierKeys flags = X11Pointer().modifierFlags();
    ASSERT_TRUE(run("xdotool", {"keyup", "shift"}));
    EXPECT_EQ(flags, ModifierKeys(ModifierKey::shift));
}

TEST_F(PointerOnX11, MouseLocationIsInDesktopCoordinates) {
    // Desktop coordinates grow upwards from the bottom left corner of the main screen.
    const QRect main = QGuiApplication::primaryScreen()->geometry();
    const QPoint positions[] = {{0, 0}, {350, 120}, {main.width() - 1, main.height() - 1}};
    for (const QPoint& p : positions) {
        SCOPED_TRACE(p.x());
        ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(main.x() + p.x()), QString::number(main.y() + p.y())}));
        EXPECT_EQ(pointer.mouseLocation(), (Point{double(p.x()), double(main.height() - p.y())}));
    }
}

TEST_F(PointerOnX11, MouseDisplayLocationIsTheServersPixel) {
    const QPoint positions[] = {{0, 0}, {351, 123}, {1919, 1079}};
    for (const QPoint& p : positions) {
        SCOPED_TRACE(p.x());
        ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())}));
        EXPECT_EQ(pointer.mouseDisplayLocation(), (Point{double(p.x()), double(p.y())}));
    }
}

}  // namespace
}  // namespace brim
