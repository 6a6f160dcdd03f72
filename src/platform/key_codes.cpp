/*
 * Translates stored key codes to evdev codes and X keycodes and back, using one constant table for
 * both directions. The X functions only add or remove the fixed offset around the evdev lookups.
 * No code appears twice in either column, so a code that is found converts back to itself. A new
 * row must keep that, because the searches stop at the first match.
 */
#include "platform/key_codes.h"

#include <linux/input-event-codes.h>

namespace brim {

namespace {

// Either number can be the search key, so the order of rows does not affect the result.
struct KeyPosition {
    quint32 keyCode;
    quint32 evdev;
};

// Stored key code -> evdev code. Letters, digits and punctuation are named by the key that
// carries them on a US keyboard.
constexpr KeyPosition table[] = {
    // Letters
    {0, KEY_A}, {11, KEY_B}, {8, KEY_C}, {2, KEY_D}, {14, KEY_E}, {3, KEY_F}, {5, KEY_G},
    {4, KEY_H}, {34, KEY_I}, {38, KEY_J}, {40, KEY_K}, {37, KEY_L}, {46, KEY_M}, {45, KEY_N},
    {31, KEY_O}, {35, KEY_P}, {12, KEY_Q}, {15, KEY_R}, {1, KEY_S}, {17, KEY_T}, {32, KEY_U},
    {9, KEY_V}, {13, KEY_W}, {7, KEY_X}, {16, KEY_Y}, {6, KEY_Z},
    // Digits of the main block
    {29, KEY_0}, {18, KEY_1}, {19, KEY_2}, {20, KEY_3}, {21, KEY_4}, {23, KEY_5}, {22, KEY_6},
    {26, KEY_7}, {28, KEY_8}, {25, KEY_9},
    // Punctuation
    {27, KEY_MINUS}, {24, KEY_EQUAL}, {33, KEY_LEFTBRACE}, {30, KEY_RIGHTBRACE},
    {41, KEY_SEMICOLON}, {39, KEY_APOSTROPHE}, {50, KEY_GRAVE}, {42, KEY_BACKSLASH},
    {43, KEY_COMMA}, {47, KEY_DOT}, {44, KEY_SLASH},
    // The extra key of ISO keyboards, and the extra keys of Japanese keyboards
    {10, KEY_102ND}, {93, KEY_YEN}, {94, KEY_RO}, {95, KEY_KPJPCOMMA},
    // Editing and whitespace
    {36, KEY_ENTER}, {48, KEY_TAB}, {49, KEY_SPACE}, {51, KEY_BACKSPACE}, {53, KEY_ESC},
    {117, KEY_DELETE}, {114, KEY_INSERT}, {110, KEY_COMPOSE},
    // Navigation
    {115, KEY_HOME}, {119, KEY_END}, {116, KEY_PAGEUP}, {121, KEY_PAGEDOWN},
    {123, KEY_LEFT}, {124, KEY_RIGHT}, {125, KEY_DOWN}, {126, KEY_UP},
    // Function keys
    {122, KEY_F1}, {120, KEY_F2}, {99, KEY_F3}, {118, KEY_F4}, {96, KEY_F5}, {97, KEY_F6},
    {98, KEY_F7}, {100, KEY_F8}, {101, KEY_F9}, {109, KEY_F10}, {103, KEY_F11}, {111, KEY_F12},
    {105, KEY_F13}, {107, KEY_F14}, {113, KEY_F15}, {106, KEY_F16}, {64, KEY_F17},
    {79, KEY_F18}, {80, KEY_F19}, {90, KEY_F20},
    // Keypad
    {82, KEY_KP0}, {83, KEY_KP1}, {84, KEY_KP2}, {85, KEY_KP3}, {86, KEY_KP4}, {87, KEY_KP5},
    {88, KEY_KP6}, {89, KEY_KP7}, {91, KEY_KP8}, {92, KEY_KP9}, {65, KEY_KPDOT},
    {67, KEY_KPASTERISK}, {69, KEY_KPPLUS}, {78, KEY_KPMINUS}, {75, KEY_KPSLASH},
    {76, KEY_KPENTER}, {81, KEY_KPEQUAL},
    // Sound
    {74, KEY_MUTE}, {73, KEY_VOLUMEDOWN}, {72, KEY_VOLUMEUP},
};

}  // namespace

std::optional<quint32> evdevCodeForKeyCode(quint32 keyCode) {
    for (const KeyPosition& p : table)
        if (p.keyCode == keyCode) return p.evdev;
    // None has to be distinct from 0, which is a real stored code, the one for KEY_A.
    return std::nullopt;
}

std::optional<quint32> keyCodeForEvdevCode(quint32 evdevCode) {
    for (const KeyPosition& p : table)
        if (p.evdev == evdevCode) return p.keyCode;
    return std::nullopt;
}

// Stored code 0 gives KEY_A, evdev 30, and so X keycode 38. A code missing from the table stays
// none and gets no offset.
std::optional<quint32> xKeycodeForKeyCode(quint32 keyCode) {
    if (const auto evdev = evdevCodeForKeyCode(keyCode)) return *evdev + xKeycodeOffset;
    return std::nullopt;
}

std::optional<quint32> keyCodeForXKeycode(quint32 xKeycode) {
    // Without this test the unsigned subtraction would wrap: 7 - 8 gives 4294967295. Keycode 8
    // itself passes and becomes evdev 0, which has no row, so the answer is still none.
    if (xKeycode < xKeycodeOffset) return std::nullopt;
    return keyCodeForEvdevCode(xKeycode - xKeycodeOffset);
}

}  // namespace brim
