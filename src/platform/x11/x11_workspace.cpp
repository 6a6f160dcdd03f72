#include "platform/x11/x11_workspace.h"

#include <QCoreApplication>

namespace brim {

namespace {

constexpr uint32_t inputHintFlag = 1;  // WM_HINTS flags: the input field is set

}  // namespace

X11Workspace::X11Workspace(FileManagerCalls fileManager, LogSink* log, DisplaySession session)
    : x_(qtX11Connection()), fileManager_(std::move(fileManager)), log_(log), session_(session) {
    if (!x_) return;
    owners_.emplace(x_->connection);
    const auto a = internAtoms(x_->connection, {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST"});
    activeAtom_ = a[0];
    clientListAtom_ = a[1];
}

qint32 X11Workspace::currentProcessIdentifier() const { return qint32(QCoreApplication::applicationPid()); }

std::optional<xcb_window_t> X11Workspace::activeWindow() const {
    if (!x_) return std::nullopt;
    const QList<quint32> active =
        takeProperty32(x_->connection, requestProperty32(x_->connection, x_->root, activeAtom_, XCB_ATOM_WINDOW));
    if (active.isEmpty() || active.first() == XCB_WINDOW_NONE) return std::nullopt;
    return active.first();
}

bool X11Workspace::isOurs(xcb_window_t window) const { return owners_->ownerOf(window) == currentProcessIdentifier(); }

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    const std::optional<xcb_window_t> window = activeWindow();
    if (!window) return std::nullopt;
    return RunningApplication{owners_->ownerOf(*window).value_or(RunningApplication::unknownProcess), *window};
}

bool X11Workspace::isActive() const {
    if (!x_) return false;
    if (const auto window = activeWindow(); window && isOurs(*window)) return true;
    // A window that the window manager does not manage (override-redirect) can hold the keyboard
    // without becoming the active window.
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(x_->connection, xcb_get_input_focus(x_->connection), nullptr));
    return focus && focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT && isOurs(focus->focus);
}

bool X11Workspace::takesFocus(xcb_window_t window) const {
    const QList<quint32> hints =
        takeProperty32(x_->connection, requestProperty32(x_->connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS));
    // flags, input, ...: without the input hint a window takes focus.
    return hints.size() < 2 || !(hints[0] & inputHintFlag) || hints[1] != 0;
}

bool X11Workspace::canTakeActivation(const WindowInfo& window) const {
    if (!window.isOnScreen || (window.layer != WindowLayer::normal && window.layer != WindowLayer::floating)) return false;
    return takesFocus(window.windowId);
}

void X11Workspace::requestActivation(xcb_window_t window) const {
    const xcb_timestamp_t now = serverTime();
    // The keyboard goes to the window at once. A window manager that did not see it leave (the
    // focus went to an unmanaged note panel, or moved during a key grab) takes "activate the
    // window that is already active" as having nothing to do, and would leave it where it is.
    // A compositor's window manager puts back the focus that clients move themselves.
    if (session_ == DisplaySession::x11 && takesFocus(window)) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            x_->connection, xcb_get_window_attributes(x_->connection, window), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            xcb_set_input_focus(x_->connection, XCB_INPUT_FOCUS_PARENT, window, now);
    }
    // And the window manager raises it and records it as active.
    requestActiveWindow(*x_, window, now, activeWindow().value_or(XCB_WINDOW_NONE));
}

void X11Workspace::activate() {
    if (!x_ || isActive()) return;
    const qint32 own = currentProcessIdentifier();
    for (const WindowInfo& w : windows_.windows()) {
        if (w.ownerPid == own && canTakeActivation(w)) {
            requestActivation(w.windowId);
            return;
        }
    }
}

std::optional<xcb_window_t> X11Workspace::handBackWindow(const RunningApplication& application) const {
    if (!x_) return std::nullopt;
    const QList<quint32> managed =
        takeProperty32(x_->connection, requestProperty32(x_->connection, x_->root, clientListAtom_, XCB_ATOM_WINDOW));
    if (managed.contains(application.window)) return application.window;
    if (application.processIdentifier == RunningApplication::unknownProcess) return std::nullopt;
    for (const WindowInfo& w : windows_.windows()) {
        if (w.ownerPid == application.processIdentifier &&
            (w.layer == WindowLayer::normal || w.layer == WindowLayer::floating))
            return w.windowId;
    }
    return std::nullopt;
}

void X11Workspace::activate(const RunningApplication& application) {
    if (const auto window = handBackWindow(application)) requestActivation(*window);
}

bool X11Workspace::isTerminated(const RunningApplication& application) const {
    return !handBackWindow(application).has_value();
}

void X11Workspace::deactivate() {
    if (!x_ || !isActive()) return;
    // The compositor knows windows that the X server does not: it alone picks the one that gets
    // the keyboard once ours no longer wants it.
    if (session_ == DisplaySession::wayland) return;
    const qint32 own = currentProcessIdentifier();
    for (const WindowInfo& w : windows_.windows()) {
        if (w.ownerPid != own && canTakeActivation(w)) {
            requestActivation(w.windowId);
            return;
        }
    }
    // No other window: give the keyboard back to the desktop. The window manager sees the focus
    // leave our window and makes none active (or falls back on a window of its choosing).
    xcb_set_input_focus(x_->connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(x_->connection);
}

void X11Workspace::showInFileManager(const QString& path) { brim::showInFileManager(path, fileManager_, log_); }

}  // namespace brim
