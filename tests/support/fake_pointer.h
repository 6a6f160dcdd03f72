#pragma once
// Modifier keys, mouse buttons and pointer position set by the test.

#include "platform/pointer.h"

namespace brim::test {

class FakePointer final : public PointerPort {
public:
    ModifierKeys modifiers;
    quint32 buttons = 0;
    Point location;         // desktop coordinates
    Point displayLocation;  // display coordinates

    ModifierKeys modifierFlags() const override { return modifiers; }
    quint32 pressedMouseButtons() const override { return buttons; }
    Point mouseLocation() const override { return location; }
    Point mouseDisplayLocation() const override { return displayLocation; }
};

}  // namespace brim::test
