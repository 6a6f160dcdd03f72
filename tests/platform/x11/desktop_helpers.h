#pragma once
// Helpers for tests on the virtual X desktop: command-line tools, a temporary monitor layout,
// and bare X windows made on a connection of their own (so they carry no _NET_WM_PID unless asked).

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <cstring>

#include "platform/x11/x11_connection.h"

namespace brim::test {

// Runs a tool of the desktop and tells whether it exited with status 0.
inline bool run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A window id as wmctrl -i and xdotool take it.
inline QString hexId(quint32 window) { return QStringLiteral("0x%1").arg(window, 0, 16); }

// Waits, processing events, until `condition` holds; false when it never does. The limit only
// keeps a failing test from hanging.
template <typename Condition>
bool eventually(Condition condition) {
    return QTest::qWaitFor(condition, 10000);
}

// Replaces the monitors of the X screen by the given ones for the lifetime of the object (the
// first one keeps the screen's output); the server brings its own monitor back afterwards.
struct MonitorSetup {
    QString name;
    QRect geometry;
    bool primary = false;
};

class MonitorLayout {
public:
    explicit MonitorLayout(const QList<MonitorSetup>& monitors) {
        for (qsizetype i = 0; i < monitors.size(); ++i) {
            const MonitorSetup& m = monitors[i];
            const QRect& g = m.geometry;
            const QString geometry = QStringLiteral("%1/300x%2/300+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y());
            ok_ = run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), (m.primary ? QStringLiteral("*") : QString()) + m.name,
                                                 geometry, i == 0 ? outputName() : QStringLiteral("none")}) && ok_;
            names_.append(m.name);
        }
        ok_ = ok_ && eventually([&] { return QGuiApplication::screens().size() == monitors.size(); });
    }
    ~MonitorLayout() {
        for (auto it = names_.crbegin(); it != names_.crend(); ++it) run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), *it});
        eventually([] { return QGuiApplication::screens().size() == 1; });
    }
    MonitorLayout(const MonitorLayout&) = delete;
    MonitorLayout& operator=(const MonitorLayout&) = delete;

    bool ok() const { return ok_; }

    // The output of the virtual screen (Xvfb has exactly one).
    static QString outputName() {
        QProcess p;
        p.start(QStringLiteral("xrandr"), {QStringLiteral("--query")});
        p.waitForFinished(30000);
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
            if (line.contains(QStringLiteral(" connected"))) return line.section(' ', 0, 0);
        }
        return QStringLiteral("screen");
    }

private:
    QStringList names_;
    bool ok_ = true;
};

// A top-level X window on its own connection, destroyed with the object.
class BareWindow {
public:
    explicit BareWindow(QRect geometry) : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(geometry.x()), int16_t(geometry.y()),
                          uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
    }
    ~BareWindow() {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;

    xcb_window_t id() const { return window_; }

    void setCardinals(const char* property, const QList<quint32>& values) {
        setProperty(property, XCB_ATOM_CARDINAL, values);
    }
    void setAtoms(const char* property, const QList<QByteArray>& names) {
        QList<quint32> atoms;
        for (const QByteArray& n : names) atoms.append(atom(n.constData()));
        setProperty(property, XCB_ATOM_ATOM, atoms);
    }
    void map() {
        xcb_map_window(c_, window_);
        sync();
    }

private:
    xcb_atom_t atom(const char* name) {
        XcbReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    void setProperty(const char* property, xcb_atom_t type, const QList<quint32>& values) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom(property), type, 32, uint32_t(values.size()),
                            values.constData());
        sync();
    }
    // Returns once the server has carried out every request sent so far on this connection.
    void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

// A panel along the top of the X screen from x = `from` to x = `to` (inclusive), `height` high.
inline void makeTopPanel(BareWindow& w, int from, int to, int height) {
    w.setAtoms("_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
    w.setCardinals("_NET_WM_STRUT_PARTIAL",
                   {0, 0, quint32(height), 0, 0, 0, 0, 0, quint32(from), quint32(to), 0, 0});
    w.map();
}

}  // namespace brim::test
