/*
 * Turns stored key codes and modifiers into X key grabs and turns the key events that come back
 * into calls of one handler. A registration records its keycode, modifiers and grabs in
 * registrations_; the native event filter looks presses up there, and unregistering or destruction
 * uses the same record to release the grabs. Registering and installing the handler may come in
 * either order, but presses are acted on only once both are done. The connection is Qt's and is
 * never closed here.
 */
#include "platform/x11/x11_hot_keys.h"
#include "platform/x11/x11_connection.h"

#include <QGuiApplication>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/key_codes.h"

namespace brim {

namespace {

constexpr xcb_keysym_t keysymAltL = 0xffe9;
constexpr xcb_keysym_t keysymAltR = 0xffea;
constexpr xcb_keysym_t keysymSuperL = 0xffeb;
constexpr xcb_keysym_t keysymSuperR = 0xffec;
constexpr xcb_keysym_t keysymNumLock = 0xff7f;

constexpr quint8 xErrorBadValue = 2;
constexpr quint8 xErrorBadAccess = 10;

// Which of Mod1 to Mod5 carry Alt, Super and Num Lock in the server's current modifier map.
// The usual assignment stands in for any that the map does not show.
struct ModifierMasks {
    quint16 alt = XCB_MOD_MASK_1;
    quint16 super = XCB_MOD_MASK_4;
    quint16 numLock = XCB_MOD_MASK_2;
};

// Falls back to the usual masks as a whole when either the modifier map or the key symbols cannot
// be read, and otherwise for each modifier by itself.
ModifierMasks readModifierMasks(xcb_connection_t* c) {
    ModifierMasks masks;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c),
                                                                                 &xcb_key_symbols_free);
    if (!map || !symbols) return masks;
    const xcb_keycode_t* mapped = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;

    const auto maskOf = [&](xcb_keysym_t keysym) -> std::optional<quint16> {
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> keycodes(
            xcb_key_symbols_get_keycode(symbols.get(), keysym), &std::free);
        if (!keycodes) return std::nullopt;
        // Shift, Lock and Control (0 to 2) are never the home of these keys.
        for (int modifier = 3; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier; ++i) {
                // The map is eight rows of perModifier keycodes: Shift, Lock, Control, then Mod1
                // to Mod5. With four per row, Mod4 is row 6 and starts at index 24; a match there
                // gives 1 << 6 = 64, which is XCB_MOD_MASK_4.
                const xcb_keycode_t code = mapped[modifier * perModifier + i];
                // Zero marks an unused slot in a row.
                if (code == 0) continue;
                for (const xcb_keycode_t* k = keycodes.get(); *k != XCB_NO_SYMBOL; ++k)
                    if (*k == code) return quint16(1u << modifier);
            }
        return std::nullopt;
    };
    // The left key decides; the right one counts only when the left is on no modifier.
    const auto first = [&](xcb_keysym_t a, xcb_keysym_t b, quint16 fallback) {
        if (const auto m = maskOf(a)) return *m;
        return maskOf(b).value_or(fallback);
    };
    masks.alt = first(keysymAltL, keysymAltR, masks.alt);
    masks.super = first(keysymSuperL, keysymSuperR, masks.super);
    masks.numLock = maskOf(keysymNumLock).value_or(masks.numLock);
    return masks;
}

// Option becomes Alt and command becomes Super. Control with option gives 4 | 8 = 12 when Alt is
// on Mod1.
quint16 xModifiers(quint32 carbonModifiers, const ModifierMasks& masks) {
    quint16 m = 0;
    if (carbonModifiers & hotKeyModifier::control) m |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & hotKeyModifier::shift) m |= XCB_MOD_MASK_SHIFT;
    if (carbonModifiers & hotKeyModifier::option) m |= masks.alt;
    if (carbonModifiers & hotKeyModifier::command) m |= masks.super;
    return m;
}

HotKeyStatus statusOf(const xcb_generic_error_t& error) {
    // BadAccess is the server's answer when another client already holds the same grab.
    if (error.error_code == xErrorBadAccess) return hotKeyStatus::alreadyTaken;
    if (error.error_code == xErrorBadValue) return hotKeyStatus::unsupportedKey;
    return hotKeyStatus::internalError;
}

}  // namespace

X11HotKeys::X11HotKeys() {
    if (const auto x11 = qtX11Connection()) connection_ = x11->connection;
}

X11HotKeys::~X11HotKeys() {
    // The connection belongs to the application object and dies with it.
    if (!connection_ || !QCoreApplication::instance()) return;
    if (filterInstalled_) QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Registration& r : std::as_const(registrations_)) ungrab(r.keycode, r.grabs);
    xcb_flush(connection_);
}

HotKeyStatus X11HotKeys::installEventHandler(HotKeyEventHandler handler) {
    if (!connection_ || !QCoreApplication::instance()) return hotKeyStatus::internalError;
    handler_ = std::move(handler);
    // A second call only replaces the handler; the filter goes in once.
    if (!filterInstalled_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    return hotKeyStatus::ok;
}

bool X11HotKeys::isEventHandlerInstalled() const { return filterInstalled_ && handler_; }

HotKeyRegistration X11HotKeys::registerHotKey(HotKeyID id, quint32 keyCode, quint32 carbonModifiers) {
    if (!connection_) return {hotKeyStatus::internalError, std::nullopt};
    const auto keycode = xKeycodeForKeyCode(keyCode);
    // X keycodes are eight bits wide, so a larger value would be cut to a different key by the
    // cast below.
    if (!keycode || *keycode > 255) return {hotKeyStatus::unsupportedKey, std::nullopt};

    // Read anew for each registration; earlier ones keep the masks they were grabbed with.
    const ModifierMasks masks = readModifierMasks(connection_);
    Registration r;
    r.id = id;
    r.keycode = xcb_keycode_t(*keycode);
    r.modifiers = xModifiers(carbonModifiers, masks);
    r.lockModifiers = XCB_MOD_MASK_LOCK | masks.numLock;

    // The server lets a client grab the same combination twice without complaint, and one ungrab
    // would then release both: refuse the second registration here instead.
    for (const Registration& other : std::as_const(registrations_))
        if (other.keycode == r.keycode && other.modifiers == r.modifiers)
            return {hotKeyStatus::alreadyTaken, std::nullopt};

    // A grab matches the exact modifier state, locks included. For Control-Alt (12) with Num Lock
    // on Mod2, the four grabs are 12, 14, 28 and 30.
    const quint16 lockVariants[] = {0, XCB_MOD_MASK_LOCK, masks.numLock, quint16(XCB_MOD_MASK_LOCK | masks.numLock)};
    QList<xcb_void_cookie_t> cookies;
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_)); roots.rem; xcb_screen_next(&roots))
        for (const quint16 locks : lockVariants) {
            const Grab grab{roots.data->root, quint16(r.modifiers | locks)};
            // Not owner events: the press goes to the root window even when one of our own
            // windows has the focus.
            cookies.append(xcb_grab_key_checked(connection_, 0, grab.root, grab.modifiers, r.keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            r.grabs.append(grab);
        }

    HotKeyStatus status = hotKeyStatus::ok;
    QList<Grab> held;
    // Cookie i belongs to grab i. The loop goes on after an error, because `held` must name every
    // grab that succeeded; the first error gives the status.
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookies[i])) {
            if (status == hotKeyStatus::ok) status = statusOf(*error);
            std::free(error);
        } else {
            held.append(r.grabs[i]);
        }
    }
    // All or nothing: if another client holds just one lock variant, the grabs that did succeed
    // are released again.
    if (status != hotKeyStatus::ok) {
        ungrab(r.keycode, held);
        xcb_flush(connection_);
        return {status, std::nullopt};
    }
    // References count up from 1 and are not reused, so an old one cannot reach a newer
    // registration.
    const quint64 reference = nextReference_++;
    registrations_.insert(reference, r);
    return {hotKeyStatus::ok, HotKeyRef{reference}};
}

HotKeyStatus X11HotKeys::unregisterHotKey(HotKeyRef reference) {
    const auto it = registrations_.constFind(reference.value);
    if (it == registrations_.cend()) return hotKeyStatus::unknownHotKey;
    // Must come before the erase, which destroys the record that `it` points to.
    ungrab(it->keycode, it->grabs);
    registrations_.erase(it);
    xcb_flush(connection_);
    return hotKeyStatus::ok;
}

// Only queues the requests; each caller flushes afterwards.
void X11HotKeys::ungrab(xcb_keycode_t keycode, const QList<Grab>& grabs) {
    for (const Grab& g : grabs) xcb_ungrab_key(connection_, keycode, g.root, g.modifiers);
}

QList<SystemHotKey> X11HotKeys::systemHotKeys() const { return reservedCombinations(); }

QList<SystemHotKey> X11HotKeys::reservedCombinations() {
    constexpr quint32 controlOption = hotKeyModifier::control | hotKeyModifier::option;
    // F1 to F12 in their stored key codes, then Backspace and (forward) Delete.
    constexpr quint32 keyCodes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 51, 117};
    QList<SystemHotKey> keys;
    for (const quint32 keyCode : keyCodes) keys.append(SystemHotKey{keyCode, controlOption, true});
    return keys;
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_KEY_RELEASE) {
        const auto* key = static_cast<const xcb_key_release_event_t*>(message);
        // Modifiers are not compared, since they may be let go before the key itself. The release
        // is then passed on to Qt.
        for (Registration& r : registrations_)
            if (r.keycode == key->detail) {
                r.down = false;
                r.releasedAt = key->time;
            }
        return false;
    }
    if (type != XCB_KEY_PRESS) return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
        Registration& r = *it;
        // The low eight bits of the state are the modifiers; mouse buttons lie above them. With
        // Num Lock on Mod2, a state of 28 loses the lock bits (18) and leaves 12, which matches
        // Control-Alt.
        if (r.keycode != key->detail || (key->state & 0xff & ~r.lockModifiers) != r.modifiers) continue;
        // A release and a press both stamped 5000 are a repeat; a press at 5080 is a new one.
        const bool repeat = r.down || r.releasedAt == key->time;
        r.down = true;
        // Repeats are swallowed without calling the handler, even if it declined the first press.
        if (repeat) return true;
        if (!handler_) return false;
        // The handler may register or unregister: nothing of `r` is used after the call.
        const HotKeyEventHandler handler = handler_;
        // Runs on a copy, so the handler may also replace itself. Only a press it answers with ok
        // is kept from Qt.
        return handler(r.id) == hotKeyStatus::ok;
    }
    return false;
}

}  // namespace brim
