#pragma once
// The keyboard modifiers and mouse buttons held right now, whichever application has the focus,
// and where the mouse pointer is.

#include <QFlags>
#include <QtGlobal>

#include "platform/geometry.h"

namespace brim {

enum class ModifierKey : quint32 {
    capsLock = 1u << 0,
    shift = 1u << 1,
    control = 1u << 2,
    option = 1u << 3,   // Alt
    command = 1u << 4,  // Super
};
Q_DECLARE_FLAGS(ModifierKeys, ModifierKey)
Q_DECLARE_OPERATORS_FOR_FLAGS(ModifierKeys)

// Bits of `PointerPort::pressedMouseButtons()`.
namespace MouseButton {
inline constexpr quint32 left = 1u << 0;
inline constexpr quint32 right = 1u << 1;
inline constexpr quint32 middle = 1u << 2;
}  // namespace MouseButton

class PointerPort {
public:
    virtual ~PointerPort() = default;

    virtual ModifierKeys modifierFlags() const = 0;
    // A set of `MouseButton` bits; 0 when no button is down.
    virtual quint32 pressedMouseButtons() const = 0;
    // The pointer's position in desktop coordinates (origin at the bottom left of the main screen,
    // y upwards), wherever it is on the desktop.
    virtual Point mouseLocation() const = 0;
    // The pointer's position in display coordinates (pixels of the X screen, origin at its top
    // left, y downwards: the space of ScreenInfo::nativeBounds). Unlike desktop coordinates, which
    // count each monitor in its own points, they run on evenly across monitors of different
    // scales.
    virtual Point mouseDisplayLocation() const = 0;
};

}  // namespace brim
