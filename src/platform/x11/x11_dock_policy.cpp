/*
 * Keeps one policy for a list of windows and brings each window's taskbar state in line with it.
 * Both a change of policy and a newly added window lead to apply(), which covers windows that
 * already have a native window; the event filter covers each later show. Windows are held weakly,
 * so their owners may delete them at any time.
 */
#include "platform/x11/x11_dock_policy.h"

#include <QEvent>

namespace brim {

namespace {

// Values of the EWMH _NET_WM_STATE message: the action, and the source indication of an ordinary
// application.
constexpr quint32 netWmStateRemove = 0;
constexpr quint32 netWmStateAdd = 1;
constexpr quint32 sourceApplication = 1;

}  // namespace

X11DockPolicy::X11DockPolicy(QObject* parent) : QObject(parent), x_(qtX11Connection()) {
    if (!x_) return;
    const QList<xcb_atom_t> atoms = internAtoms(x_->connection, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"});
    stateAtom_ = atoms[0];
    skipTaskbarAtom_ = atoms[1];
}

void X11DockPolicy::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    // A deleted widget leaves a null pointer in the list, which the loop below would dereference.
    windows_.removeAll(nullptr);
    for (const QPointer<QWidget>& window : std::as_const(windows_)) apply(*window);
}

void X11DockPolicy::addWindow(QWidget* window) {
    if (!window || windows_.contains(window)) return;
    windows_.append(window);
    window->installEventFilter(this);
    apply(*window);
}

bool X11DockPolicy::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes once the native window exists and before it is mapped: the window
    // manager reads the property when it takes the window on.
    if (event->type() == QEvent::Show && x_ && skipTaskbarAtom_ != XCB_ATOM_NONE) {
        // Child widgets are left out: the state belongs to top-level windows.
        if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
            writeProperty(quint32(window->winId()), policy_ == ActivationPolicy::accessory);
    }
    return QObject::eventFilter(watched, event);
}

void X11DockPolicy::apply(QWidget& window) const {
    if (!x_ || stateAtom_ == XCB_ATOM_NONE || skipTaskbarAtom_ == XCB_ATOM_NONE) return;
    // Calling winId() on such a window would create the native window too early.
    if (!window.testAttribute(Qt::WA_WState_Created)) return;  // the show event writes it
    const bool skip = policy_ == ActivationPolicy::accessory;
    const auto native = quint32(window.winId());
    // A window that was just shown may not be managed yet: the property serves the window
    // manager when it takes the window on, the request once it manages it.
    writeProperty(native, skip);
    if (window.isVisible()) requestChange(native, skip);
}

// Reads the list, edits one entry and writes it back whole, so that other states such as "above"
// survive. Nothing is written when the entry is already as wanted. The caller must have checked
// x_.
void X11DockPolicy::writeProperty(quint32 window, bool skip) const {
    xcb_connection_t* c = x_->connection;
    QList<quint32> states = takeProperty32(c, requestProperty32(c, window, stateAtom_, XCB_ATOM_ATOM));
    const bool has = states.contains(skipTaskbarAtom_);
    if (has == skip) return;
    if (skip)
        states.append(skipTaskbarAtom_);
    else
        states.removeAll(skipTaskbarAtom_);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, stateAtom_, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.constData());
    xcb_flush(c);
}

void X11DockPolicy::requestChange(quint32 window, bool skip) const {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = stateAtom_;
    message.data.data32[0] = skip ? netWmStateAdd : netWmStateRemove;
    message.data.data32[1] = skipTaskbarAtom_;
    message.data.data32[2] = 0;
    message.data.data32[3] = sourceApplication;
    // Sent to the root window with the substructure masks, which is how the window manager
    // receives it; the window concerned is named inside the message.
    xcb_send_event(x_->connection, 0, x_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(x_->connection);
}

bool X11DockPolicy::skipsTaskbar(const QWidget& window) {
    const auto x11 = qtX11Connection();
    if (!x11 || !window.testAttribute(Qt::WA_WState_Created)) return false;
    xcb_connection_t* c = x11->connection;
    const QList<xcb_atom_t> atoms = internAtoms(c, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"});
    const QList<quint32> states =
        takeProperty32(c, requestProperty32(c, quint32(window.winId()), atoms[0], XCB_ATOM_ATOM));
    // The atom is checked first so that a failed lookup never counts as a match.
    return atoms[1] != XCB_ATOM_NONE && states.contains(atoms[1]);
}

}  // namespace brim
