#pragma once
// Helpers for the note panel's tests on the virtual desktop (Xvfb 1920 x 1080 with openbox and its
// default bindings): another application's window on a connection of its own, reads of the X
// server's state from the test's own connection, and pointer and keyboard input from outside
// through xdotool, as the user's would come.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTest>

#include <cstring>

#include "platform/x11/x11_connection.h"

namespace brim::test {

// Runs xdotool (or another tool of the desktop) and tells whether it exited with status 0.
inline bool runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool xdotool(const QStringList& arguments) { return runTool(QStringLiteral("xdotool"), arguments); }

// Clicks the first button at a point of the X screen (origin at the top left), optionally with
// modifiers held ("alt").
inline bool clickAt(QPoint p, const QString& modifiers = {}) {
    QStringList args{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
    if (!modifiers.isEmpty()) args << QStringLiteral("keydown") << modifiers;
    args << QStringLiteral("click") << QStringLiteral("1");
    if (!modifiers.isEmpty()) args << QStringLiteral("keyup") << modifiers;
    return xdotool(args);
}

// Waits, processing events, until `condition` holds; false when it never does. The limit only
// keeps a failing test from hanging.
template <typename Condition>
bool eventually(Condition condition) {
    return QTest::qWaitFor(condition, 10000);
}

// The X server as the test sees it, through Qt's connection.
class XServer {
public:
    XServer() {
        if (const auto x11 = qtX11Connection()) {
            c_ = x11->connection;
            root_ = x11->root;
        }
    }
    bool connected() const { return c_ != nullptr; }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const QByteArray& name) const { return internAtoms(c_, {name}).value(0, XCB_ATOM_NONE); }

    QList<quint32> property(xcb_window_t window, const QByteArray& name, xcb_atom_t type) const {
        return takeProperty32(c_, requestProperty32(c_, window, atom(name), type));
    }
    QList<quint32> atomsOf(const QList<QByteArray>& names) const {
        QList<quint32> atoms;
        for (const QByteArray& n : names) atoms.append(atom(n));
        return atoms;
    }

    xcb_window_t activeWindow() const { return property(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value(0, 0); }
    QList<quint32> clientList() const { return property(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW); }
    quint32 currentDesktop() const { return property(root_, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL).value(0); }

    xcb_window_t inputFocus() const {
        XcbReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return r ? r->focus : xcb_window_t(XCB_NONE);
    }

    bool isViewable(xcb_window_t window) const {
        XcbReply<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    bool isOverrideRedirect(xcb_window_t window) const {
        XcbReply<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return r && r->override_redirect;
    }

    // The window's rectangle on the X screen and its depth.
    QRect geometry(xcb_window_t window) const {
        XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> t(
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr));
        if (!g || !t) return {};
        return {t->dst_x, t->dst_y, g->width, g->height};
    }
    int depth(xcb_window_t window) const {
        XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        return g ? g->depth : 0;
    }

    // The child of the root that holds `window`: the window itself, or the frame around it.
    xcb_window_t topLevelOf(xcb_window_t window) const {
        for (;;) {
            XcbReply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
            if (!t || t->parent == root_ || t->parent == XCB_NONE) return window;
            window = t->parent;
        }
    }
    // Where the window stands among the root's children, from the bottom; -1 when it is not there.
    int stackingIndex(xcb_window_t window) const {
        const xcb_window_t top = topLevelOf(window);
        XcbReply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (!t) return -1;
        const xcb_window_t* children = xcb_query_tree_children(t.get());
        for (int i = 0; i < xcb_query_tree_children_length(t.get()); ++i)
            if (children[i] == top) return i;
        return -1;
    }

    // Whether the WM_HINTS of the window let it take the input focus (flag InputHint, field input).
    bool acceptsInputHint(xcb_window_t window) const {
        const QList<quint32> hints = property(window, "WM_HINTS", XCB_ATOM_WM_HINTS);
        return hints.size() >= 2 && (hints[0] & 1) && hints[1] != 0;
    }

    // Returns once the server has carried out every request sent so far on Qt's connection, and
    // Qt has taken in the events that came before.
    void sync() const {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        QCoreApplication::processEvents();
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// A normal window of another application, managed by the window manager, on a connection of its
// own. It counts the button and key presses it receives.
class OtherApplicationWindow {
public:
    explicit OtherApplicationWindow(QRect geometry) : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {0x3060a0, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, int16_t(geometry.x()), int16_t(geometry.y()),
                          uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // Placed where asked (USPosition and USSize), so that it lies under the panel.
        const quint32 sizeHints[18] = {1 | 2, quint32(geometry.x()), quint32(geometry.y()), quint32(geometry.width()),
                                       quint32(geometry.height())};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            sizeHints);
        const QByteArray title = "other application";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~OtherApplicationWindow() {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    OtherApplicationWindow(const OtherApplicationWindow&) = delete;
    OtherApplicationWindow& operator=(const OtherApplicationWindow&) = delete;

    xcb_window_t id() const { return window_; }

    // Presses received so far (the events are read on each call).
    int buttonPresses() {
        read();
        return buttonPresses_;
    }
    int keyPresses() {
        read();
        return keyPresses_;
    }

private:
    void read() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            const quint8 type = e->response_type & 0x7f;
            if (type == XCB_BUTTON_PRESS) ++buttonPresses_;
            if (type == XCB_KEY_PRESS) ++keyPresses_;
            std::free(e);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    int buttonPresses_ = 0;
    int keyPresses_ = 0;
};

}  // namespace brim::test
