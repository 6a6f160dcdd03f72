#pragma once
// Global shortcuts: key combinations that reach the application whichever window has the focus.
// A shortcut is registered under a (signature, id) pair; each press of it hands that pair to the
// installed event handler on the main thread. The real backends grab keys on the X server
// (X11HotKeys) or, in a Wayland session, ask the desktop's shortcut portal (PortalHotKeys), whose
// answer may come later; tests use test::FakeHotKeys.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace brim {

// The outcome of a hot-key call: 0 for success, a negative code otherwise.
using HotKeyStatus = qint32;

namespace hotKeyStatus {
inline constexpr HotKeyStatus ok = 0;
// Returned by an event handler for an event that is not its own.
inline constexpr HotKeyStatus eventNotHandled = -9874;
// The combination is held already: by another client, by the window manager, or by this process.
inline constexpr HotKeyStatus alreadyTaken = -9878;
// The reference names no live registration.
inline constexpr HotKeyStatus unknownHotKey = -9879;
// The key code names no key of this keyboard.
inline constexpr HotKeyStatus unsupportedKey = -50;
// No display connection, or the display server failed in an unexpected way.
inline constexpr HotKeyStatus internalError = -9868;
// The desktop did not bind the shortcut: the user declined it, or left it without keys.
inline constexpr HotKeyStatus declinedByDesktop = -9877;
}  // namespace hotKeyStatus

// The modifier bits of a stored combination. Option is the Alt key, Command the Super key.
namespace hotKeyModifier {
inline constexpr quint32 command = 0x100;
inline constexpr quint32 shift = 0x200;
inline constexpr quint32 option = 0x800;
inline constexpr quint32 control = 0x1000;
inline constexpr quint32 all = command | shift | option | control;  // 0x1B00
}  // namespace hotKeyModifier

// A four-character code packed big-endian into 32 bits: fourCharCode("BRML").
constexpr quint32 fourCharCode(const char (&code)[5]) {
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) |
           (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}

// What a registration is known by, and what its presses carry.
struct HotKeyID {
    quint32 signature = 0;
    quint32 id = 0;
    friend bool operator==(const HotKeyID&, const HotKeyID&) = default;
};

// The handle of one live registration; only the port that issued it gives it meaning.
struct HotKeyRef {
    quint64 value = 0;
    friend bool operator==(const HotKeyRef&, const HotKeyRef&) = default;
};

struct HotKeyRegistration {
    HotKeyStatus status = hotKeyStatus::ok;
    std::optional<HotKeyRef> reference;  // set when status is ok
};

// One of the system's own shortcuts.
struct SystemHotKey {
    quint32 keyCode = 0;
    quint32 modifiers = 0;
    bool enabled = false;
    friend bool operator==(const SystemHotKey&, const SystemHotKey&) = default;
};

// Called on the main thread for each press of a registered shortcut, while the press is being
// handled. It returns hotKeyStatus::ok when it took the event and eventNotHandled otherwise.
using HotKeyEventHandler = std::function<HotKeyStatus(const HotKeyID&)>;

// Called on the main thread when the outcome of a live registration changes after
// registerHotKey() returned: a desktop that asks the user first, or that is asked in the
// background, settles it then (ok, or why the shortcut does not work).
using HotKeyStatusHandler = std::function<void(HotKeyRef reference, HotKeyStatus status)>;

class HotKeyPort {
public:
    virtual ~HotKeyPort() = default;

    // Installs the handler of presses, replacing any earlier one. On failure no press arrives,
    // but registrations still work.
    virtual HotKeyStatus installEventHandler(HotKeyEventHandler handler) = 0;
    virtual bool isEventHandlerInstalled() const = 0;

    // Registers `keyCode` (a stored positional key code) with `carbonModifiers` (hotKeyModifier
    // bits; other bits are ignored) exclusively: a combination that anyone holds already, this
    // process included, is refused with alreadyTaken.
    virtual HotKeyRegistration registerHotKey(HotKeyID id, quint32 keyCode, quint32 carbonModifiers) = 0;
    virtual HotKeyStatus unregisterHotKey(HotKeyRef reference) = 0;

    // The system's own shortcuts, read afresh on each call, in the system's order.
    virtual QList<SystemHotKey> systemHotKeys() const = 0;

    // What the shortcut registered under `id` does, in the user's words, for a desktop that lists
    // the shortcuts it holds for applications. Ports that show nothing ignore it.
    virtual void setDescription(HotKeyID /*id*/, const QString& /*description*/) {}
    // Installs the handler of later outcomes, replacing any earlier one. Ports whose answer is
    // final when registerHotKey() returns never call it.
    virtual void setStatusHandler(HotKeyStatusHandler /*handler*/) {}

    // Whether an enabled system shortcut has this key code and the same four modifier bits.
    bool isReservedBySystem(quint32 keyCode, quint32 carbonModifiers) const;
};

}  // namespace brim
