// The window list on the real X server under openbox.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include "desktop_helpers.h"
#include "platform/qt/qt_screens.h"
#include "platform/x11/x11_display_details.h"
#include "platform/x11/x11_window_list.h"
#include "support/printers.h"

namespace brim {
namespace {

using test::BareWindow;
using test::eventually;
using test::hexId;
using test::MonitorLayout;
using test::run;

// The window manager's frame around a client: the ancestor that is a child of the root window.
Rect frameOf(xcb_window_t window) {
    const X11Connection x = *qtX11Connection();
    // Climbs one parent at a time and stops with `window` at the last ancestor below the root. A
    // failed query, as for a window that is gone, gives an empty Rect.
    for (;;) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, window), nullptr));
        if (!tree) return {};
        if (tree->parent == x.root) break;
        window = tree->parent;
    }
    XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr));
    if (!g) return {};
    // X leaves the border out of width and height, so both sides are added: a width of 320 with a
    // border of 1 gives 322. The parent is the root, so x and y are already screen coordinates.
    return Rect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
}

class WindowListOnX11 : public ::testing::Test {
protected:
    X11WindowList list;

    // Fetches the whole list on each call, so polling it through eventually() sees the current
    // state. The result is a copy that does not follow later changes.
    std::optional<WindowInfo> find(quint32 id) const {
        for (const WindowInfo& w : list.windows()) {
            if (w.windowId == id) return w;
        }
        return std::nullopt;
    }
    // False both for a window that is not listed and for one that is listed but off screen; a test
    // that must tell these apart calls find() as well.
    bool listedOnScreen(quint32 id) const {
        const auto w = find(id);
        return w && w->isOnScreen;
    }

    static void showWindow(QWidget& w, QRect geometry) {
        // Windows shown through this helper share one title, so the tests name them to wmctrl by
        // id (-i) and not by title.
        w.setWindowTitle(QStringLiteral("window list test"));
        w.setGeometry(geometry);
        w.show();
    }
};

TEST_F(WindowListOnX11, ShownWindowIsListedInFrontWithItsFrameAndProcess) {
    QWidget back, front;
    showWindow(back, QRect(50, 60, 300, 200));
    ASSERT_TRUE(eventually([&] { return listedOnScreen(back.winId()); }));
    showWindow(front, QRect(400, 300, 320, 240));
    ASSERT_TRUE(run("wmctrl", {"-i", "-a", hexId(front.winId())}));
    // Front to back: the newly activated window comes before the other one (panels may be in front).
    const auto indexOf = [](const QList<WindowInfo>& all, quint32 id) {
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].windowId == id) return i;
        }
        return qsizetype(-1);
    };
    ASSERT_TRUE(eventually([&] {
        const auto all = list.windows();
        const qsizetype f = indexOf(all, front.winId()), b = indexOf(all, back.winId());
        // Both windows must be present: b > f with f >= 0 also rules out -1 for the back window.
        return f >= 0 && b > f;
    }));

    const WindowInfo info = *find(front.winId());
    EXPECT_EQ(info.ownerPid, list.ownProcessId());
    EXPECT_EQ(list.ownProcessId(), qint32(QCoreApplication::applicationPid()));
    EXPECT_EQ(info.layer, WindowLayer::normal);
    // openbox decorates the window: the frame is larger than the client and holds it.
    const Rect frame = frameOf(front.winId());
    EXPECT_EQ(info.bounds, frame);
    // 240 is the client height given to showWindow; the title bar must add to it, which shows that
    // the bounds are not just those of the client.
    EXPECT_GT(info.bounds.height, 240);
    EXPECT_TRUE(find(back.winId()).has_value());
}

TEST_F(WindowListOnX11, FullScreenWindowHasTheBoundsOfItsMonitor) {
    X11DisplayDetails details;
    QtScreens screens(&details);
    QWidget w;
    showWindow(w, QRect(100, 100, 400, 300));
    ASSERT_TRUE(eventually([&] { return listedOnScreen(w.winId()); }));
    ASSERT_TRUE(run("wmctrl", {"-i", "-r", hexId(w.winId()), "-b", "add,fullscreen"}));
    const Rect monitor = screens.screens().first().nativeBounds;
    // The window manager resizes the window some time after wmctrl returns, so the bounds are
    // polled. Dereferencing find() relies on the window staying listed throughout.
    EXPECT_TRUE(eventually([&] { return find(w.winId())->bounds == monitor; })) << find(w.winId())->bounds.width;
    EXPECT_EQ(find(w.winId())->layer, WindowLayer::normal);
}

TEST_F(WindowListOnX11, FullScreenWindowOnTheSecondMonitorHasThatMonitorsBounds) {
    // The layout is in place before screens is built, so the first read must already hold both
    // monitors and no change signal is awaited.
    MonitorLayout layout({{"left", QRect(0, 0, 1200, 1080), true}, {"right", QRect(1200, 0, 720, 600)}});
    ASSERT_TRUE(layout.ok());
    X11DisplayDetails details;
    QtScreens screens(&details);
    ASSERT_EQ(screens.screens().size(), 2);
    // The main screen comes first in the list; left is the primary monitor here, so right is at
    // index 1.
    const Rect right = screens.screens()[1].nativeBounds;
    ASSERT_EQ(right, Rect(1200, 0, 720, 600));

    QWidget w;
    // x 1300 lies within the right monitor's columns 1200..1919, so full screen has to fill that
    // monitor and not the main one.
    showWindow(w, QRect(1300, 100, 400, 300));
    ASSERT_TRUE(eventually([&] { return listedOnScreen(w.winId()); }));
    ASSERT_TRUE(run("wmctrl", {"-i", "-r", hexId(w.winId()), "-b", "add,fullscreen"}));
    EXPECT_TRUE(eventually([&] { return find(w.winId())->bounds == right; }));
}

TEST_F(WindowListOnX11, WindowWithoutPidPropertyGetsItsProcessFromTheServer) {
    BareWindow bare(QRect(200, 200, 150, 100));
    bare.map();
    ASSERT_TRUE(eventually([&] { return listedOnScreen(bare.id()); }));
    // The window was created over this process's own connection, so the process expected from the
    // server is this one.
    EXPECT_EQ(find(bare.id())->ownerPid, qint32(QCoreApplication::applicationPid()));
}

TEST_F(WindowListOnX11, LayerFollowsTheWindowType) {
    struct Case {
        QList<QByteArray> types;
        std::optional<int> layer;  // none: not listed
    };
    // The property lists types in order of preference. The case with the KDE type first checks
    // that the normal type behind it still decides the layer.
    const QList<Case> cases = {
        {{}, WindowLayer::normal},
        {{"_NET_WM_WINDOW_TYPE_NORMAL"}, WindowLayer::normal},
        {{"_NET_WM_WINDOW_TYPE_DIALOG"}, WindowLayer::normal},
        {{"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"}, WindowLayer::normal},
        {{"_NET_WM_WINDOW_TYPE_UTILITY"}, WindowLayer::floating},
        {{"_NET_WM_WINDOW_TYPE_SPLASH"}, WindowLayer::splash},
        {{"_NET_WM_WINDOW_TYPE_DOCK"}, WindowLayer::dock},
        {{"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, WindowLayer::popup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types.join(' ').toStdString());
        BareWindow bare(QRect(300, 300, 120, 90));
        // The type is set before the window is mapped, because the window manager reads it when it
        // starts to manage the window. The empty case leaves the property unset.
        if (!c.types.isEmpty()) bare.setAtoms("_NET_WM_WINDOW_TYPE", c.types);
        bare.map();
        ASSERT_TRUE(eventually([&] { return listedOnScreen(bare.id()); }));
        EXPECT_EQ(find(bare.id())->layer, c.layer);
    }

    // A desktop background is managed but never listed.
    BareWindow desktop(QRect(0, 0, 200, 200));
    desktop.setAtoms("_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DESKTOP"});
    desktop.map();
    // An absent window cannot be waited for. The marker is mapped after the desktop window, so
    // once it is listed, the desktop window has had its chance to appear too.
    BareWindow marker(QRect(300, 300, 120, 90));
    marker.map();
    ASSERT_TRUE(eventually([&] { return listedOnScreen(marker.id()); }));
    EXPECT_FALSE(find(desktop.id()).has_value());
}

TEST_F(WindowListOnX11, ActivationAndDesktopSwitchesAreReported) {
    QWidget first, second;
    showWindow(first, QRect(100, 100, 300, 200));
    showWindow(second, QRect(500, 100, 300, 200));
    ASSERT_TRUE(eventually([&] { return listedOnScreen(first.winId()) && listedOnScreen(second.winId()); }));

    // The spies are made once both windows are up, so signals sent earlier are not in their
    // counts.
    QSignalSpy activated(&list, &WindowListPort::activeWindowChanged);
    QSignalSpy switched(&list, &WindowListPort::currentDesktopChanged);
    ASSERT_TRUE(run("wmctrl", {"-i", "-a", hexId(first.winId())}));
    ASSERT_TRUE(eventually([&] { return activated.count() > 0; }));
    EXPECT_EQ(switched.count(), 0);

    // wmctrl counts desktops from 0, so this goes to the second one; the test needs a window
    // manager with at least two.
    ASSERT_TRUE(run("wmctrl", {"-s", "1"}));
    ASSERT_TRUE(eventually([&] { return switched.count() > 0; }));
    // The windows stay on the first desktop and are no longer on screen.
    EXPECT_TRUE(eventually([&] { return !listedOnScreen(first.winId()); }));
    // Being off screen does not remove a window from the list: those on other desktops stay in it
    // with isOnScreen false.
    EXPECT_TRUE(find(first.winId()).has_value());
    // Going back checks the return to the screen and also leaves the first desktop current for the
    // tests that follow.
    ASSERT_TRUE(run("wmctrl", {"-s", "0"}));
    EXPECT_TRUE(eventually([&] { return listedOnScreen(first.winId()); }));
}

}  // namespace
}  // namespace brim
