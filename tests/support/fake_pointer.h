#pragma once
// Modifier keys and mouse buttons set by the test.

#include "platform/pointer.h"

namespace brim::test {

class FakePointer final : public PointerPort {
public:
    ModifierFlags modifiers;
    quint32 buttons = 0;

    ModifierFlags modifierFlags() const override { return modifiers; }
    quint32 pressedMouseButtons() const override { return buttons; }
};

}  // namespace brim::test
