#include <gmock/gmock.h>

#include "platform/key_codes.h"

namespace brim {
namespace {

struct KnownKey {
    const char* name;
    quint32 keyCode;   // stored position
    quint32 xKeycode;  // what an X server with evdev key codes reports for that key
};

// The X keycodes are those of any X server on evdev input, whatever the layout.
constexpr KnownKey knownKeys[] = {
    {"N", 45, 57},          {"P", 35, 33},          {"A", 0, 38},           {"Q", 12, 24},
    {"Z", 6, 52},           {"M", 46, 58},          {"1", 18, 10},          {"0", 29, 19},
    {"minus", 27, 20},      {"grave", 50, 49},      {"backslash", 42, 51},  {"ISO extra key", 10, 94},
    {"Return", 36, 36},     {"Tab", 48, 23},        {"Space", 49, 65},      {"Backspace", 51, 22},
    {"Escape", 53, 9},      {"Delete", 117, 119},   {"Home", 115, 110},     {"End", 119, 115},
    {"Page Up", 116, 112},  {"Page Down", 121, 117}, {"Left", 123, 113},    {"Right", 124, 114},
    {"Down", 125, 116},     {"Up", 126, 111},       {"Keypad Enter", 76, 104}, {"Keypad 0", 82, 90},
    {"F1", 122, 67},        {"F2", 120, 68},        {"F3", 99, 69},         {"F4", 118, 70},
    {"F5", 96, 71},         {"F6", 97, 72},         {"F7", 98, 73},         {"F8", 100, 74},
    {"F9", 101, 75},        {"F10", 109, 76},       {"F11", 103, 95},       {"F12", 111, 96},
    {"F13", 105, 191},      {"F14", 107, 192},      {"F15", 113, 193},      {"F16", 106, 194},
    {"F17", 64, 195},       {"F18", 79, 196},       {"F19", 80, 197},       {"F20", 90, 198},
};

TEST(KeyCodesTest, KnownKeysMapToTheirPhysicalKey) {
    for (const KnownKey& k : knownKeys) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(xKeycodeForKeyCode(k.keyCode), k.xKeycode);
        EXPECT_EQ(evdevCodeForKeyCode(k.keyCode), k.xKeycode - 8);
        EXPECT_EQ(keyCodeForXKeycode(k.xKeycode), k.keyCode);
        EXPECT_EQ(keyCodeForEvdevCode(k.xKeycode - 8), k.keyCode);
    }
}

TEST(KeyCodesTest, DefaultShortcutKeysUseTheLinuxInputCodesOfNAndP) {
    EXPECT_EQ(evdevCodeForKeyCode(45), 49u);
    EXPECT_EQ(evdevCodeForKeyCode(35), 25u);
}

TEST(KeyCodesTest, PositionsWithoutAKeyHaveNoCode) {
    // Command, Shift, Caps Lock, Option, Control and their right-hand twins, Function, a gap in
    // the numbering, and values beyond it.
    for (const quint32 keyCode : {55u, 56u, 57u, 58u, 59u, 60u, 61u, 62u, 63u, 52u, 127u, 128u, 0xFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(keyCode);
        EXPECT_EQ(evdevCodeForKeyCode(keyCode), std::nullopt);
        EXPECT_EQ(xKeycodeForKeyCode(keyCode), std::nullopt);
    }
}

TEST(KeyCodesTest, KeysOutsideTheTableHaveNoPosition) {
    // Left Control, Left Shift, Left Alt, Left Super (evdev), and X keycodes below the offset.
    for (const quint32 evdev : {29u, 42u, 56u, 125u, 0u}) {
        SCOPED_TRACE(evdev);
        EXPECT_EQ(keyCodeForEvdevCode(evdev), std::nullopt);
    }
    for (const quint32 xKeycode : {0u, 7u}) EXPECT_EQ(keyCodeForXKeycode(xKeycode), std::nullopt);
}

TEST(KeyCodesTest, TheMappingIsOneToOne) {
    int mapped = 0;
    for (quint32 keyCode = 0; keyCode < 256; ++keyCode) {
        const auto evdev = evdevCodeForKeyCode(keyCode);
        if (!evdev) continue;
        ++mapped;
        SCOPED_TRACE(keyCode);
        EXPECT_EQ(keyCodeForEvdevCode(*evdev), keyCode);
        EXPECT_LE(*evdev + 8, 255u);  // an X keycode is one byte
    }
    EXPECT_GE(mapped, 100);
}

}  // namespace
}  // namespace brim
