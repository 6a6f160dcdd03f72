#pragma once
// Stored shortcuts keep positional key codes: a number names a place on the keyboard, not a
// character, so a shortcut keeps working when the user switches layouts. This is the one table
// that turns them into Linux input (evdev) codes and back. The X server numbers the same keys
// with an offset: X keycode = evdev code + 8.

#include <QtGlobal>

#include <optional>

namespace brim {

inline constexpr quint32 xKeycodeOffset = 8;

// The evdev code of the key at a stored position, or none for a position without a key here
// (modifier keys among them: they never form a shortcut on their own).
std::optional<quint32> evdevCodeForKeyCode(quint32 keyCode);

// The stored position of an evdev key, or none for a key that has no position in the table.
std::optional<quint32> keyCodeForEvdevCode(quint32 evdevCode);

// The same through the X server's numbering.
std::optional<quint32> xKeycodeForKeyCode(quint32 keyCode);
std::optional<quint32> keyCodeForXKeycode(quint32 xKeycode);

}  // namespace brim
