// The full-screen and Option-key monitors on the real X server under openbox, with the real
// window list, screens and pointer, and Qt's main loop.
#include <gtest/gtest.h>

#include <QWidget>
#include <unistd.h>

#include "desktop/full_screen_monitor.h"
#include "desktop/modifier_key_monitor.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/qt/qt_screens.h"
#include "platform/x11/desktop_helpers.h"
#include "platform/x11/x11_display_details.h"
#include "platform/x11/x11_pointer.h"
#include "platform/x11/x11_window_list.h"
#include "support/printers.h"

namespace brim {
namespace {

using test::BareWindow;
using test::eventually;
using test::hexId;
using test::MonitorLayout;
using test::run;

// wmctrl takes the window by number here: -i makes the value after -r an id instead of a title.
// The change shows in the window list only some time after the call, so the tests wait with
// eventually before they check it.
bool makeFullScreen(quint32 window, bool on) {
    return run("wmctrl", {"-i", "-r", hexId(window), "-b", on ? "add,fullscreen" : "remove,fullscreen"});
}

class FullScreenMonitorOnX11 : public ::testing::Test {
protected:
    X11WindowList windows;
    X11DisplayDetails details;
    // Takes the address of details, which is therefore declared first and destroyed after this
    // member.
    QtScreens screens{&details};
    QtMainLoop loop;

    // Reads the window list afresh on each call, so it can be polled. An empty result means that
    // the window is not listed yet.
    std::optional<WindowInfo> find(quint32 id) const {
        for (const WindowInfo& w : windows.windows()) {
            if (w.windowId == id) return w;
        }
        return std::nullopt;
    }
    // False for a window that is missing or off screen, so a wait on it also covers the time
    // before the window appears.
    bool hasBounds(quint32 id, const Rect& bounds) const {
        const auto w = find(id);
        return w && w->isOnScreen && w->bounds == bounds;
    }
    // A window that says it belongs to another process (the one that started the tests).
    static void claimAnotherProcess(BareWindow& w) { w.setCardinals("_NET_WM_PID", {quint32(getppid())}); }
};

TEST_F(FullScreenMonitorOnX11, FullScreenWindowOfAnotherApplicationIsFoundWhileRunning) {
    ASSERT_EQ(screens.screens().size(), 1);
    const ScreenInfo only = screens.screens().first();
    FullScreenMonitor monitor(windows, screens, loop);
    monitor.start();
    // The starting point: with no full-screen window the set is empty, so an id found later must
    // come from the player.
    EXPECT_TRUE(monitor.fullScreenDisplayIDs().isEmpty());

    BareWindow player(QRect(200, 200, 400, 300));
    // Claimed before the window is mapped, so that it never shows up in the list as a window of
    // this process, which the monitor leaves out.
    claimAnotherProcess(player);
    player.map();
    ASSERT_TRUE(eventually([&] { return find(player.id()).has_value(); }));
    ASSERT_TRUE(makeFullScreen(player.id(), true));
    // No refresh() here: the started monitor has to notice the change by itself while eventually
    // waits.
    EXPECT_TRUE(eventually([&] { return monitor.fullScreenDisplayIDs() == QSet<QString>{only.id}; }));

    ASSERT_TRUE(makeFullScreen(player.id(), false));
    EXPECT_TRUE(eventually([&] { return monitor.fullScreenDisplayIDs().isEmpty(); }));

    ASSERT_TRUE(makeFullScreen(player.id(), true));
    ASSERT_TRUE(eventually([&] { return !monitor.fullScreenDisplayIDs().isEmpty(); }));
    // The player is still full screen at this point, so an empty set afterwards shows that stop()
    // clears the result itself.
    monitor.stop();
    EXPECT_TRUE(monitor.fullScreenDisplayIDs().isEmpty());
}

TEST_F(FullScreenMonitorOnX11, OneRefreshFindsTheMonitorOfTheFullScreenWindow) {
    // The right monitor begins at x 1200, where the left one ends. Their sizes differ as well, so
    // bounds that match one cannot match the other.
    MonitorLayout layout({{"left", QRect(0, 0, 1200, 1080), true}, {"right", QRect(1200, 0, 720, 600)}});
    ASSERT_TRUE(layout.ok());
    const QList<ScreenInfo> list = screens.screens();
    ASSERT_EQ(list.size(), 2);
    // The rest of the test takes list[1] for the right monitor, so the order is checked first.
    ASSERT_EQ(list[1].nativeBounds, Rect(1200, 0, 720, 600));
    FullScreenMonitor monitor(windows, screens, loop);
    monitor.start();

    BareWindow player(QRect(1300, 100, 400, 300));
    claimAnotherProcess(player);
    player.map();
    ASSERT_TRUE(eventually([&] { return find(player.id()).has_value(); }));
    // The window manager places a bare window where it likes: move it onto the right monitor.
    ASSERT_TRUE(run("wmctrl", {"-i", "-r", hexId(player.id()), "-e", "0,1300,100,400,300"}));
    // Full screen is requested only once the window has arrived, because the window manager fills
    // the monitor the window is on. An x of 1200 or more is enough, as the exact position does not
    // matter.
    ASSERT_TRUE(eventually([&] { return find(player.id())->bounds.minX() >= 1200; }));
    ASSERT_TRUE(makeFullScreen(player.id(), true));
    // Waits on the window list rather than on the monitor, so that the list is already right when
    // refresh() reads it.
    ASSERT_TRUE(eventually([&] { return hasBounds(player.id(), list[1].nativeBounds); }))
        << find(player.id())->bounds.x << " " << find(player.id())->bounds.width;

    // The result is read straight after this one call, with no wait in between.
    monitor.refresh();
    EXPECT_EQ(monitor.fullScreenDisplayIDs(), QSet<QString>{list[1].id});
}

TEST_F(FullScreenMonitorOnX11, FullScreenWindowOfThisApplicationIsLeftOut) {
    const ScreenInfo only = screens.screens().first();
    FullScreenMonitor monitor(windows, screens, loop);
    monitor.start();

    QWidget own;
    own.setGeometry(100, 100, 400, 300);
    own.show();
    ASSERT_TRUE(eventually([&] { return find(own.winId()).has_value(); }));
    ASSERT_TRUE(makeFullScreen(own.winId(), true));
    // Without this wait the empty set below could simply mean that the window had not become full
    // screen yet.
    ASSERT_TRUE(eventually([&] { return hasBounds(own.winId(), only.nativeBounds); }));

    monitor.refresh();
    EXPECT_TRUE(monitor.fullScreenDisplayIDs().isEmpty());
}

// Releases what a test pressed, also when it fails halfway.
struct ReleaseInput {
    // The X server keeps a key or button down after the test ends, and the next test would start
    // with it held.
    ~ReleaseInput() {
        run("xdotool", {"keyup", "alt"});
        run("xdotool", {"mouseup", "1"});
    }
};

class ModifierKeyMonitorOnX11 : public ::testing::Test {
protected:
    X11Pointer pointer;
    QtMainLoop loop;
    ModifierKeyMonitor monitor{pointer, loop};
    // Declared last, so destroyed first: the input is released while the monitor and pointer still
    // exist.
    ReleaseInput release;
};

TEST_F(ModifierKeyMonitorOnX11, HeldAltIsSeenAsOption) {
    monitor.start();
    ASSERT_TRUE(run("xdotool", {"keydown", "alt"}));
    EXPECT_TRUE(eventually([&] { return monitor.isOptionDown(); }));
    ASSERT_TRUE(run("xdotool", {"keyup", "alt"}));
    EXPECT_TRUE(eventually([&] { return !monitor.isOptionDown(); }));

    ASSERT_TRUE(run("xdotool", {"keydown", "alt"}));
    ASSERT_TRUE(eventually([&] { return monitor.isOptionDown(); }));
    // Alt is still held here, so the flag can only become false through stop().
    monitor.stop();
    EXPECT_FALSE(monitor.isOptionDown());
}

TEST_F(ModifierKeyMonitorOnX11, ButtonPressedWithAltKeepsOptionUntilReleased) {
    // Press over a window of ours, so that the window manager does not open a menu.
    QWidget target;
    // The window covers 200 to 500 in both directions, so the press at 350, 350 falls on its
    // centre.
    target.setGeometry(200, 200, 300, 300);
    target.show();
    // windowHandle() is null until the native window has been created, hence the check before
    // isExposed().
    ASSERT_TRUE(eventually([&] { return target.windowHandle() && target.windowHandle()->isExposed(); }));
    ASSERT_TRUE(run("xdotool", {"mousemove", "350", "350"}));

    ASSERT_TRUE(run("xdotool", {"keydown", "alt"}));
    ASSERT_TRUE(run("xdotool", {"mousedown", "1"}));
    // The monitor is never started in this test. Each poll() is one reading, so every step is
    // checked against exactly the input sent before it.
    monitor.poll();
    EXPECT_TRUE(monitor.isOptionDown());
    ASSERT_TRUE(run("xdotool", {"keyup", "alt"}));
    // Alt is up but the button is still down: the press began with Option, and the flag stays
    // until the button is released too.
    monitor.poll();
    EXPECT_TRUE(monitor.isOptionDown());
    ASSERT_TRUE(run("xdotool", {"mouseup", "1"}));
    monitor.poll();
    EXPECT_FALSE(monitor.isOptionDown());
}

}  // namespace
}  // namespace brim
