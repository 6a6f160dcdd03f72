#include "platform/x11/x11_pointer.h"

#include <xcb/xcb_keysyms.h>
#define explicit explicit_  // a field of xkb.h is named like the C++ keyword
#include <xcb/xkb.h>
#undef explicit

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include "platform/qt/desktop_coordinates.h"

#include "platform/x11/x11_root_events.h"

namespace brim {

namespace {

constexpr xcb_keysym_t altLeft = 0xffe9, altRight = 0xffea, superLeft = 0xffeb, superRight = 0xffec;
constexpr int firstModN = 3;  // rows 0..2 are Shift, Lock and Control
constexpr int keysymColumns = 4;

}  // namespace

// The keyboard extension's state events on a connection of our own: Qt's connection is read by Qt,
// and only what it has already handed over could be seen there. The socket is read whenever the
// server has written to it, and once more, without blocking, before each answer.
class X11Pointer::StateEvents {
public:
    // None when the display cannot be reached or has no keyboard extension.
    static std::unique_ptr<StateEvents> open() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return nullptr;
        }
        std::unique_ptr<StateEvents> events(new StateEvents(c));
        return events->start() ? std::move(events) : nullptr;
    }

    ~StateEvents() {
        notifier_.reset();
        xcb_disconnect(c_);
    }

    // The modifiers and buttons held, in the core protocol's mask.
    quint16 state() {
        drain();
        return state_;
    }

private:
    explicit StateEvents(xcb_connection_t* c) : c_(c) {}

    bool start() {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_, &xcb_xkb_id);
        if (!extension || !extension->present) return false;
        firstEvent_ = extension->first_event;
        XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
            c_, xcb_xkb_use_extension(c_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        if (!use || !use->supported) return false;
        // Every change of the state: modifiers and pointer buttons among them.
        xcb_xkb_select_events(c_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
                              XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, nullptr);
        // The state as it is now; events from here on keep it current.
        XcbReply<xcb_xkb_get_state_reply_t> now(
            xcb_xkb_get_state_reply(c_, xcb_xkb_get_state(c_, XCB_XKB_ID_USE_CORE_KBD), nullptr));
        if (!now) return false;
        state_ = quint16(now->mods | (now->ptrBtnState & 0xff00));
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
        return true;
    }

    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if (event->response_type == firstEvent_) {
                const auto* xkb = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                if (xkb->xkbType == XCB_XKB_STATE_NOTIFY)
                    state_ = quint16(xkb->mods | (xkb->ptrBtnState & 0xff00));
            }
            std::free(event);
        }
        // A lost display leaves the last state known; nothing more will come.
        if (xcb_connection_has_error(c_) && notifier_) notifier_->setEnabled(false);
    }

    xcb_connection_t* c_;
    quint8 firstEvent_ = 0;
    quint16 state_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

X11Pointer::X11Pointer() : x_(qtX11Connection()) {
    if (!x_) return;
    events_ = new X11RootEvents(*x_);
    QObject::connect(events_, &X11RootEvents::keyboardMappingChanged, events_, [this] { masks_.reset(); });
    state_ = StateEvents::open();
}

X11Pointer::~X11Pointer() { delete events_; }

bool X11Pointer::tracksState() const { return state_ != nullptr; }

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
    if (state_) return state_->state();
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

Point X11Pointer::mouseDisplayLocation() const {
    if (!x_) {
        const QPoint at = QCursor::pos();
        return {double(at.x()), double(at.y())};
    }
    XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(x_->connection, xcb_query_pointer(x_->connection, x_->root), nullptr));
    if (!reply) return {};
    return {double(reply->root_x), double(reply->root_y)};
}

}  // namespace brim
