#pragma once
// Modifier keys and mouse buttons held anywhere on the desktop, read from the X server (Qt only
// sees the events of its own windows). Option is the modifier that carries Alt in the server's
// modifier mapping, Command the one that carries Super. The pointer's position is Qt's global
// cursor position (read from the server) in desktop coordinates.

#include <optional>

#include "platform/pointer.h"
#include "platform/x11/x11_connection.h"

namespace brim {

class X11RootEvents;

class X11Pointer final : public PointerPort {
public:
    // Uses Qt's X connection; reports nothing held when Qt does not run on X11.
    X11Pointer();
    ~X11Pointer() override;
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    ModifierKeys modifierFlags() const override;
    quint32 pressedMouseButtons() const override;
    Point mouseLocation() const override;

private:
    struct ModifierMasks {
        quint16 alt = 0;
        quint16 super = 0;
    };
    quint16 pointerState() const;
    const ModifierMasks& masks() const;

    std::optional<X11Connection> x_;
    X11RootEvents* events_ = nullptr;
    mutable std::optional<ModifierMasks> masks_;  // read again after a keyboard mapping change
};

}  // namespace brim
