#include "platform/x11/x11_pointer.h"

#include <xcb/xcb_keysyms.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/desktop_coordinates.h"

#include "platform/x11/x11_root_events.h"

namespace brim {

namespace {

constexpr xcb_keysym_t altLeft = 0xffe9, altRight = 0xffea, superLeft = 0xffeb, superRight = 0xffec;
constexpr int firstModN = 3;  // rows 0..2 are Shift, Lock and Control
constexpr int keysymColumns = 4;

}  // namespace

X11Pointer::X11Pointer() : x_(qtX11Connection()) {
    if (!x_) return;
    events_ = new X11RootEvents(*x_);
    QObject::connect(events_, &X11RootEvents::keyboardMappingChanged, events_, [this] { masks_.reset(); });
}

X11Pointer::~X11Pointer() { delete events_; }

const X11Pointer::ModifierMasks& X11Pointer::masks() const {
    if (masks_) return *masks_;
    ModifierMasks found;
    xcb_connection_t* c = x_->connection;
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (mapping && symbols) {
        const int perModifier = mapping->keycodes_per_modifier;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
        for (int row = firstModN; row < 8; ++row) {
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t code = keycodes[row * perModifier + k];
                if (code == 0) continue;
                for (int column = 0; column < keysymColumns; ++column) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                    if (!found.alt && (sym == altLeft || sym == altRight)) found.alt = quint16(1u << row);
                    if (!found.super && (sym == superLeft || sym == superRight)) found.super = quint16(1u << row);
                }
            }
        }
    }
    if (symbols) xcb_key_symbols_free(symbols);
    if (!found.alt) found.alt = XCB_MOD_MASK_1;
    if (!found.super) found.super = XCB_MOD_MASK_4;
    masks_ = found;
    return *masks_;
}

quint16 X11Pointer::pointerState() const {
    if (!x_) return 0;
    XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(x_->connection, xcb_query_pointer(x_->connection, x_->root), nullptr));
    return reply ? reply->mask : 0;
}

ModifierKeys X11Pointer::modifierFlags() const {
    if (!x_) return {};
    const quint16 state = pointerState();
    const ModifierMasks& m = masks();
    ModifierKeys flags;
    if (state & XCB_MOD_MASK_LOCK) flags |= ModifierKey::capsLock;
    if (state & XCB_MOD_MASK_SHIFT) flags |= ModifierKey::shift;
    if (state & XCB_MOD_MASK_CONTROL) flags |= ModifierKey::control;
    if (state & m.alt) flags |= ModifierKey::option;
    if (state & m.super) flags |= ModifierKey::command;
    return flags;
}

quint32 X11Pointer::pressedMouseButtons() const {
    const quint16 state = pointerState();
    quint32 buttons = 0;
    if (state & XCB_BUTTON_MASK_1) buttons |= MouseButton::left;
    if (state & XCB_BUTTON_MASK_3) buttons |= MouseButton::right;
    if (state & XCB_BUTTON_MASK_2) buttons |= MouseButton::middle;
    return buttons;
}

Point X11Pointer::mouseLocation() const {
    // QCursor asks the server where the pointer is and maps the pixels to Qt's coordinates, which
    // follow the screens' scale factors.
    const QScreen* main = QGuiApplication::primaryScreen();
    return toDesktopPoint(QPointF(QCursor::pos()), main ? main->geometry() : QRect());
}

}  // namespace brim
