#include "platform/x11/x11_own_window_guard.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include "platform/x11/x11_root_events.h"

namespace brim {

namespace {

// A window of the application that the notes must not cover: a managed normal window or dialog.
// A window of the kind that panels keep clear of, shown or not: not a panel, nor a menu or tooltip.
bool isOwnKindOfWindow(const QWindow& window) {
    if (window.property(X11OwnWindowGuard::panelProperty).toBool()) return false;
    const Qt::WindowType type = window.type();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    return !window.flags().testFlag(Qt::BypassWindowManagerHint);
}

bool isOwnWindow(const QWindow& window) {
    if (!window.isVisible() || window.windowState() == Qt::WindowMinimized) return false;
    return isOwnKindOfWindow(window);
}

// The child of the root window that holds `window`: the frame around a managed window (maybe
// itself in another frame), or the window itself.
xcb_window_t rootChildHolding(xcb_connection_t* c, xcb_window_t window) {
    for (int depth = 0; depth < 8; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree || tree->parent == XCB_NONE) return XCB_NONE;
        if (tree->parent == tree->root) return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

}  // namespace

X11OwnWindowGuard* X11OwnWindowGuard::shared() {
    static QPointer<X11OwnWindowGuard> instance;
    if (instance) return instance;
    const auto x = qtX11Connection();
    if (!x) return nullptr;
    // A child of the application object: it goes with it.
    instance = new X11OwnWindowGuard(*x);
    return instance;
}

X11OwnWindowGuard::X11OwnWindowGuard(X11Connection x) : QObject(QCoreApplication::instance()), x_(x) {
    // The application's windows come, go and move.
    QCoreApplication::instance()->installEventFilter(this);
    // The window manager switches workspaces and restacks: it publishes both on the root window.
    auto* events = new X11RootEvents(x_, this);
    connect(events, &X11RootEvents::rootPropertyChanged, this, [this] {
        if (!panels_.isEmpty()) schedule();
    });
}

void X11OwnWindowGuard::add(Panel* panel) {
    if (members_.contains(panel)) return;
    members_.insert(panel);
    panels_.append(panel);
}

void X11OwnWindowGuard::remove(Panel* panel) {
    if (members_.remove(panel)) panels_.removeOne(panel);
}

bool X11OwnWindowGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:  // on screen at last: some window managers map the frame late
    case QEvent::Move:
    case QEvent::Resize:
        // Panels coming and going change none of the areas.
        if (watched->isWindowType() && isOwnKindOfWindow(*static_cast<QWindow*>(watched))) areas_.reset();
        if (watched->isWindowType() && !panels_.isEmpty()) schedule();
        break;
    default:
        break;
    }
    return false;
}

void X11OwnWindowGuard::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            applyAll();
        },
        Qt::QueuedConnection);
}

QList<QRect> X11OwnWindowGuard::ownWindowAreas() const {
    QList<QRect> areas;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow* window : windows) {
        if (!isOwnWindow(*window) || !window->handle()) continue;
        const xcb_window_t holder = rootChildHolding(x_.connection, xcb_window_t(window->winId()));
        if (holder == XCB_NONE) continue;
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            x_.connection, xcb_get_window_attributes(x_.connection, holder), nullptr));
        // On another workspace, or not yet shown by the window manager: it covers nothing.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x_.connection, xcb_get_geometry(x_.connection, holder), nullptr));
        if (!geometry) continue;
        const int border = geometry->border_width;
        areas.append(QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border));
    }
    return areas;
}

const QList<QRect>& X11OwnWindowGuard::currentAreas() {
    if (!areas_) {
        // Kept for the rest of this turn of the main loop (many panels shown at once ask in
        // turn), or until a window is shown, hidden, moved or resized.
        areas_ = ownWindowAreas();
        QMetaObject::invokeMethod(this, [this] { areas_.reset(); }, Qt::QueuedConnection);
    }
    return *areas_;
}

void X11OwnWindowGuard::apply(Panel& panel) {
    if (!members_.contains(&panel)) return;
    panel.leaveOut(panel.staysWhole() ? QList<QRect>() : currentAreas());
}

void X11OwnWindowGuard::applyAll() {
    if (panels_.isEmpty()) return;
    areas_.reset();
    const QList<QRect> areas = currentAreas();
    // A copy: a panel may go while it is told.
    const QList<Panel*> panels = panels_;
    for (Panel* panel : panels)
        if (members_.contains(panel)) panel->leaveOut(panel->staysWhole() ? QList<QRect>() : areas);
}

}  // namespace brim
