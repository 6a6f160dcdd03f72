#pragma once
// Modifier keys and mouse buttons held anywhere on the desktop (Qt only sees the events of its own
// windows). Option is the modifier that carries Alt in the server's modifier mapping, Command the
// one that carries Super. The pointer's position is Qt's global cursor position (read from the
// server) in desktop coordinates, and the server's own in display coordinates.
//
// The held keys and buttons are kept from the keyboard extension's state events, which the server
// sends to every client that asks, whatever window has the focus. They arrive on a connection of
// the pointer's own: it reads them as they come, and again, without waiting, each time it is
// asked, so an answer costs no request to the server and is as fresh as the events already sent.
// Without the extension, each answer asks the server.

#include <memory>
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
    Point mouseDisplayLocation() const override;

    // Whether the held keys and buttons come from events rather than from a request per answer.
    bool tracksState() const;

private:
    struct ModifierMasks {
        quint16 alt = 0;
        quint16 super = 0;
    };
    class StateEvents;

    // The core modifier mask (Shift, Lock, Control, Mod1..Mod5) and the buttons (bits 8..12).
    quint16 pointerState() const;
    const ModifierMasks& masks() const;

    std::optional<X11Connection> x_;
    X11RootEvents* events_ = nullptr;
    std::unique_ptr<StateEvents> state_;  // none without the keyboard extension
    mutable std::optional<ModifierMasks> masks_;  // read again after a keyboard mapping change
};

}  // namespace brim
