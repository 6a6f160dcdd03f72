#include "platform/x11/x11_note_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <xcb/xcb.h>

#include <algorithm>

#include "platform/qt/application_icon.h"
#include "platform/qt/desktop_coordinates.h"
#include "platform/x11/launch_token.h"
#include "platform/x11/x11_connection.h"

namespace brim {

namespace {

constexpr quint32 allDesktops = 0xFFFFFFFF;
// How often, and how long at most, a panel that leaves the window manager's hands waits for it.
constexpr int withdrawalPollMs = 10;
constexpr qint64 withdrawalPatienceMs = 1000;

// A tool window without decorations, above the others, that the window manager leaves alone and
// that does not take the focus. Under openbox a managed window loses every Alt+click to the
// window manager's move binding, which grabs the button on the frame; an unmanaged one gets it.
constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                       Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
// The form of a panel being edited in a Wayland session: a normal window that the window manager
// manages, without decorations, above the others.
constexpr Qt::WindowFlags managedFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
// What changes on a live panel whatever its form.
constexpr Qt::WindowFlags liveFlags = Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus;

QRect mainScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// Whole pixels of Qt's coordinates; the size is at least one pixel, as X windows need.
QRect placedRect(const Rect& frame, const QRect& mainScreen) {
    const QRectF r = toQtRect(frame, mainScreen);
    return {qRound(r.x()), qRound(r.y()), std::max(1, qRound(r.width())), std::max(1, qRound(r.height()))};
}

// The number of the X screen whose root window is `root`.
int screenNumber(xcb_connection_t* c, xcb_window_t root) {
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++number)
        if (it.data->root == root) return number;
    return 0;
}

}  // namespace

// The top-level widget: it lays the content over its whole area and reports focus changes.
class X11NotePanel::Window final : public QWidget {
public:
    explicit Window(X11NotePanel& owner) : QWidget(nullptr, panelFlags), owner_(owner) {}

    QPointer<QWidget> content;

protected:
    bool event(QEvent* event) override {
        // The native window is made the first time it is needed (shown, or asked for): by then the
        // first refresh has placed the panel, so that it is made where it goes rather than moved.
        if (event->type() == QEvent::WinIdChange && internalWinId()) {
            if (QWindow* handle = windowHandle()) handle->setProperty(X11OwnWindowGuard::panelProperty, true);
            owner_.writeDesktopHints();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        if (content) content->setGeometry(rect());
        QWidget::resizeEvent(event);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange) owner_.keyStatusChanged(QApplication::activeWindow() == this);
        QWidget::changeEvent(event);
    }

private:
    X11NotePanel& owner_;
};

X11NotePanel::X11NotePanel(DisplaySession session)
    : window_(std::make_unique<Window>(*this)), translucent_(compositorRunning()), session_(session) {
    withdrawal_.setInterval(withdrawalPollMs);
    withdrawal_.callOnTimeout([this] { finishWithdrawal(); });
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    // The visual is chosen when the native window is made: a window with an alpha channel shows
    // its transparent pixels as black, or as garbage, when nothing composites them.
    if (translucent_)
        window_->setAttribute(Qt::WA_TranslucentBackground);
    else
        window_->setAutoFillBackground(true);
    // A panel has no use for an icon (no task bar or switcher shows it): its native window is made
    // without the application's (see nativeWindow()), and this keeps the application's from being
    // set on it afterwards.
    window_->setWindowIcon(noPictureIcon());
    setFrame(frame_);
    guard_ = X11OwnWindowGuard::shared();
    if (guard_) guard_->add(this);
}

X11NotePanel::~X11NotePanel() {
    keyStatusHandler_ = nullptr;
    if (guard_) guard_->remove(this);
}

Rect X11NotePanel::frame() const {
    const QRect mainScreen = mainScreenGeometry();
    const QRect now = window_->geometry();
    if (now == placed_ && mainScreen == placedMainScreen_) return frame_;
    return toDesktopRect(QRectF(now), mainScreen);
}

void X11NotePanel::setFrame(const Rect& frame) {
    const QRect mainScreen = mainScreenGeometry();
    const QRect placed = placedRect(frame, mainScreen);
    frame_ = frame;
    placed_ = placed;
    placedMainScreen_ = mainScreen;
    if (window_->geometry() != placed) {
        window_->setGeometry(placed);
        if (guard_ && window_->isVisible()) guard_->apply(*this);
    }
    window_->update();
}

void X11NotePanel::orderFrontRegardless() {
    if (closed_) return;
    // Made here rather than by show(), without the application's icon.
    nativeWindow();
    // Shown without the part over the application's own windows from the start.
    if (guard_) guard_->apply(*this);
    // Mapping leaves a window where it was in the stacking order; raise it first so that it
    // appears in front.
    window_->raise();
    window_->show();
    if (steppedAside_) applySteppedAside();
}

void X11NotePanel::orderOut() { window_->hide(); }

bool X11NotePanel::isVisible() const { return window_->isVisible(); }

bool X11NotePanel::ignoresMouseEvents() const {
    return window_->windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void X11NotePanel::setIgnoresMouseEvents(bool ignores) { changeWindowFlag(Qt::WindowTransparentForInput, ignores); }

NoteSharingType X11NotePanel::sharingType() const { return sharingType_; }

bool X11NotePanel::setSharingType(NoteSharingType type) {
    sharingType_ = type;
    // Any X client may read any window's pixels; nothing can keep a window out of a capture.
    return type == NoteSharingType::readOnly;
}

bool X11NotePanel::allowsKeyStatus() const { return !window_->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus); }

void X11NotePanel::setAllowsKeyStatus(bool allows) {
    changeWindowFlag(Qt::WindowDoesNotAcceptFocus, !allows);
    // Unmanaged again, the window leaves the compositor's hands, and the compositor gives the
    // keyboard back to the window it had focused.
    if (!allows) {
        setManaged(false);
        compositorKeyboard_.release(nativeWindow(), window_->isVisible() && !closed_ && !steppedAside_);
    }
    // A panel being edited is shown whole, even over the application's windows.
    if (guard_) guard_->apply(*this);
}

void X11NotePanel::makeKeyAndOrderFront() {
    if (closed_) return;
    orderFrontRegardless();
    if (!allowsKeyStatus()) return;
    const auto x11 = qtX11Connection();
    if (!x11) {
        window_->activateWindow();
        return;
    }
    // A global shortcut that opened the editor still holds the keyboard until its key comes up:
    // the focus moving under that grab reaches the window that had it only as grab-mode focus
    // events, which window managers ignore, so they would never learn that it lost the keyboard.
    // Releasing the grab first makes it an ordinary focus change. (Only a grab of this client is
    // released; without one this does nothing.)
    xcb_ungrab_keyboard(x11->connection, XCB_CURRENT_TIME);
    if (session_ == DisplaySession::wayland) {
        if (takesKeyboardUnmanaged()) {
            compositorKeyboard_.take(nativeWindow());
            return;
        }
        // Managed, the window is one the compositor focuses on the pager's request, which mutter
        // and kwin carry out without their focus-stealing checks as long as it is not older than
        // the focus it takes over.
        setManaged(true);
        requestActiveWindow(*x11, nativeWindow(), serverTime(), XCB_WINDOW_NONE);
        return;
    }
    // No window manager hands the focus to an unmanaged window: it takes it. The server's time
    // rather than that of the last event seen here, which can be older than the focus it takes
    // over (the server would then ignore the request). The window was mapped on this connection
    // just before, so it is viewable when the server gets to this request.
    xcb_set_input_focus(x11->connection, XCB_INPUT_FOCUS_PARENT, nativeWindow(), XCB_CURRENT_TIME);
    xcb_flush(x11->connection);
}

bool X11NotePanel::isKeyWindow() const { return QApplication::activeWindow() == window_.get(); }

void X11NotePanel::setKeyStatusHandler(std::function<void(bool isKey)> handler) {
    keyStatusHandler_ = std::move(handler);
}

void X11NotePanel::invalidateShadow() {
    // A compositor draws the shadow from the window's current shape and pixels: a repaint is all
    // it needs.
    window_->update();
}

void X11NotePanel::close() {
    if (closed_) return;
    closed_ = true;
    setAllowsKeyStatus(false);
    orderOut();
}

bool X11NotePanel::isClosed() const { return closed_; }

void X11NotePanel::setContent(QWidget* content) {
    if (window_->content == content) return;
    delete window_->content.data();
    window_->content = content;
    if (!content) return;
    // Made inside the window already, as it should be: moving a tree of widgets into another
    // window polishes every widget of it again.
    if (content->parentWidget() != window_.get()) content->setParent(window_.get());
    content->setGeometry(window_->rect());
    content->show();
}

QWidget* X11NotePanel::content() const { return window_->content; }

QWidget* X11NotePanel::contentParent() const { return window_.get(); }

bool X11NotePanel::isTranslucent() const { return translucent_; }

quint32 X11NotePanel::nativeWindow() const {
    if (const WId made = window_->internalWinId()) return quint32(made);
    const WithoutApplicationIcon noIcon;
    return quint32(window_->winId());
}

bool X11NotePanel::compositorRunning() {
    const auto x11 = qtX11Connection();
    if (!x11) return false;
    // Many panels are made at once (at launch, or when many notes arrive): the answer holds for
    // a moment, and the selection's atom for good.
    static xcb_connection_t* askedOn = nullptr;
    static xcb_atom_t selection = XCB_ATOM_NONE;
    static bool running = false;
    static QElapsedTimer age;
    constexpr qint64 answerLifetimeMs = 500;
    xcb_connection_t* c = x11->connection;
    if (askedOn == c && age.isValid() && age.elapsed() < answerLifetimeMs) return running;
    if (askedOn != c) {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber(c, x11->root));
        selection = internAtoms(c, {name}).value(0, XCB_ATOM_NONE);
        askedOn = c;
    }
    running = false;
    if (selection != XCB_ATOM_NONE) {
        XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        running = owner && owner->owner != XCB_NONE;
    }
    age.start();
    return running;
}

void X11NotePanel::changeWindowFlag(Qt::WindowType flag, bool on) {
    const Qt::WindowFlags flags = window_->windowFlags().setFlag(flag, on);
    if (flags == window_->windowFlags()) return;
    // QWidget::setWindowFlags() would hide the window and could make a new native one. The QWindow
    // changes the flags of the live window: the input shape for click-through, the input hint for
    // focus.
    window_->overrideWindowFlags(flags);
    // Before the native window is made, the flags are all it will need.
    if (window_->windowHandle()) window_->windowHandle()->setFlags(flags);
    // Qt writes the window type again with the flags: a managed panel keeps its own.
    if (managed_) writeManagedType();
}

void X11NotePanel::writeManagedType() {
    const auto x11 = qtX11Connection();
    if (!x11 || !window_->internalWinId()) return;
    // Qt marks frameless windows with KDE's "override" type as well, which kwin treats apart.
    const QList<xcb_atom_t> atoms = internAtoms(x11->connection, {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"});
    xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window_->internalWinId()), atoms[0],
                        XCB_ATOM_ATOM, 32, 1, &atoms[1]);
}

bool X11NotePanel::takesKeyboardUnmanaged() {
    // The window manager of a session stays for the life of the process.
    static const bool wlroots = XwaylandKeyboard::servesThisDesktop();
    return wlroots;
}

void X11NotePanel::setManaged(bool managed) {
    if (managed_ == managed || session_ != DisplaySession::wayland) return;
    managed_ = managed;
    const Qt::WindowFlags flags = (managed ? managedFlags : panelFlags & ~liveFlags) | (window_->windowFlags() & liveFlags);
    const auto x11 = qtX11Connection();
    if (!x11 || !window_->internalWinId()) {
        // The native window, when it is made, starts in this form.
        window_->overrideWindowFlags(flags);
        return;
    }
    xcb_connection_t* c = x11->connection;
    const xcb_window_t window = xcb_window_t(window_->internalWinId());
    // Edited again before the window manager let it go: it takes the window up anew after that.
    withdrawal_.stop();
    // The window manager takes a window up, or lets it go, only as it is mapped: a shown window
    // is mapped again in its new form, where it was. Behind Qt's back, for which the panel stays
    // shown and, while the focus moves, active: hidden and shown by Qt, a panel that is edited
    // again at once would never be told that it has the keyboard.
    const bool shown = window_->isVisible() && !closed_ && !steppedAside_;
    if (shown) {
        xcb_unmap_window(c, window);
        if (!managed) {
            // Withdrawn, as the window manager learns it (ICCCM 4.1.4).
            xcb_unmap_notify_event_t withdrawn{};
            withdrawn.response_type = XCB_UNMAP_NOTIFY;
            withdrawn.event = x11->root;
            withdrawn.window = window;
            xcb_send_event(c, 0, x11->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&withdrawn));
        }
    }
    // Qt sets the window's attributes and hints from the flags: whether the window manager
    // manages it, its type, no decorations, whether it takes input.
    window_->overrideWindowFlags(flags);
    if (window_->windowHandle()) window_->windowHandle()->setFlags(flags);
    // A window manager drops the desktop hints of a window it lets go.
    writeDesktopHints();
    if (managed) {
        writeManagedType();
        // A later launch that asked for the note: its window manager matches the window with it.
        attachLaunchToken(window);
    }
    if (managed) {
        if (shown) xcb_map_window(c, window);
        xcb_flush(c);
        return;
    }
    xcb_flush(c);
    // Mapped again before the window manager has let it go (taken it out of its frame, dropped
    // its state), the window could stay inside the frame the window manager then hides.
    withdrawalLimit_.setRemainingTime(withdrawalPatienceMs);
    withdrawal_.start();
}

void X11NotePanel::finishWithdrawal() {
    const auto x11 = qtX11Connection();
    if (!x11 || !window_->internalWinId()) {
        withdrawal_.stop();
        return;
    }
    xcb_connection_t* c = x11->connection;
    const xcb_window_t window = xcb_window_t(window_->internalWinId());
    if (!withdrawalLimit_.hasExpired()) {
        const xcb_atom_t wmState = internAtoms(c, {"WM_STATE"}).value(0, XCB_ATOM_NONE);
        const auto stateCookie = requestProperty32(c, window, wmState, wmState);
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        // WM_STATE: state, icon; the withdrawn state is 0.
        const QList<quint32> state = takeProperty32(c, stateCookie);
        const bool released = tree && tree->parent == tree->root && (state.isEmpty() || state[0] == 0);
        if (!released) return;
    }
    withdrawal_.stop();
    if (!window_->isVisible() || closed_ || managed_) return;
    // Unmanaged again over one of the application's windows, it stays off the screen.
    if (guard_) guard_->apply(*this);
    if (steppedAside_) return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_map_window(c, window);
    xcb_flush(c);
}

void X11NotePanel::writeDesktopHints() {
    const auto x11 = qtX11Connection();
    if (!x11) return;
    xcb_connection_t* c = x11->connection;
    const xcb_window_t window = xcb_window_t(window_->internalWinId());
    static xcb_connection_t* internedOn = nullptr;
    static QList<xcb_atom_t> atoms;
    if (internedOn != c) {
        atoms = internAtoms(c, {"_NET_WM_STATE", "_NET_WM_DESKTOP", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                                "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
        internedOn = c;
    }
    // Written as the window is made, before Qt maps it: Qt keeps the states it does not set itself
    // when it maps the window, and the ones it sets for these flags are among ours.
    const QList<quint32> states(atoms.cbegin() + 2, atoms.cend());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms[0], XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms[1], XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(c);
}

void X11NotePanel::leaveOut(const QList<QRect>& areas) {
    QRegion mask;
    if (!areas.isEmpty()) {
        const auto x11 = qtX11Connection();
        XcbReply<xcb_get_geometry_reply_t> geometry(
            x11 ? xcb_get_geometry_reply(x11->connection, xcb_get_geometry(x11->connection, nativeWindow()), nullptr)
                : nullptr);
        if (geometry) {
            // An unmanaged window is a child of the root: its position is on the X screen.
            const QRect native(geometry->x, geometry->y, geometry->width, geometry->height);
            QRegion hidden;
            for (const QRect& area : areas)
                if (area.intersects(native)) hidden += area.translated(-native.topLeft());
            // Where the compositor may ignore the shape, the panel leaves the screen.
            if (session_ == DisplaySession::wayland) {
                setSteppedAside(!hidden.isEmpty());
                return;
            }
            if (!hidden.isEmpty()) {
                const QRegion shown = QRegion(0, 0, native.width(), native.height()) - hidden;
                // The mask is in Qt's coordinates, which a scale factor can make larger than pixels.
                const qreal ratio = window_->devicePixelRatioF();
                for (const QRect& r : shown)
                    mask += QRect(QPoint(qFloor(r.left() / ratio), qFloor(r.top() / ratio)),
                                  QPoint(qCeil((r.right() + 1) / ratio) - 1, qCeil((r.bottom() + 1) / ratio) - 1));
                // Wholly covered: a mask outside the window shows none of it (an empty one would
                // show all of it).
                if (mask.isEmpty()) mask = QRegion(-1, -1, 1, 1);
            }
        }
    }
    setSteppedAside(false);
    if (mask.isEmpty()) {
        if (mask_.isEmpty()) return;  // never cut
        // Whole again. Some compositing managers keep showing the cut-out when the shape is
        // removed; they follow a shape that covers the whole window.
        mask = QRegion(QRect(QPoint(0, 0), placed_.size()));
    }
    if (mask == mask_) return;
    mask_ = mask;
    window_->setMask(mask_);
}

void X11NotePanel::setSteppedAside(bool aside) {
    if (steppedAside_ == aside) return;
    steppedAside_ = aside;
    applySteppedAside();
}

void X11NotePanel::applySteppedAside() {
    const auto x11 = qtX11Connection();
    // A window on its way out of the window manager's hands is mapped once it is out.
    if (!x11 || !window_->internalWinId() || !window_->isVisible() || withdrawal_.isActive()) return;
    // Behind Qt's back: for Qt the panel stays shown, and showing or hiding it goes on as usual.
    const xcb_window_t window = xcb_window_t(window_->internalWinId());
    if (steppedAside_)
        xcb_unmap_window(x11->connection, window);
    else
        xcb_map_window(x11->connection, window);
    xcb_flush(x11->connection);
}

void X11NotePanel::keyStatusChanged(bool isKey) {
    // Told from the event loop, as a notification would be, never from inside Qt's focus
    // handling; dropped with the window when the panel is gone.
    QMetaObject::invokeMethod(
        window_.get(),
        [this, isKey] {
            if (keyStatusHandler_) keyStatusHandler_(isKey);
        },
        Qt::QueuedConnection);
}

}  // namespace brim
