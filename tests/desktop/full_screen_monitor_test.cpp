// The full-screen detection rule, and the monitor over a window list and screens set by the test
// on a virtual clock.
#include <gtest/gtest.h>

#include <memory>

#include "desktop/full_screen_monitor.h"
#include "support/fake_screens.h"
#include "support/fake_window_list.h"
#include "support/change_counter.h"
#include "support/manual_main_loop.h"
#include "support/printers.h"

namespace brim {
namespace {

using namespace std::chrono_literals;

// Owner of the windows that are meant to count. It has to differ from the process id of the fake
// window list, or the monitor would leave these windows out as its own.
constexpr qint32 otherPID = 777;

// A window that starts `top` below the top of `d` and reaches its bottom, over its whole width.
Rect fromTop(const DisplaySnapshot& d, double top) {
    // The height shrinks by as much as the top moves, so the bottom edge stays put and a case
    // tests the top edge alone. A negative `top` starts above the display: -1.5 on a height of
    // 1080 gives 1081.5.
    return Rect(d.bounds.x, d.bounds.y + top, d.bounds.width, d.bounds.height - top);
}

QSet<QString> detect(const QList<WindowSnapshot>& windows, const QList<DisplaySnapshot>& displays,
                     std::optional<qint32> excluding = std::nullopt) {
    // With no process given, no window is left out for its owner.
    return FullScreenMonitor::fullScreenDisplayIDs(windows, displays, excluding);
}

// --- The detection rule ---------------------------------------------------------------------

TEST(FullScreenDetection, WindowCoversADisplayWithinTheTolerances) {
    // The last two numbers of each display are the height of its notch and that of its menu bar or
    // top panel.
    const DisplaySnapshot plain{"plain", Rect(0, 0, 1920, 1080), 0, 0};
    const DisplaySnapshot underPanel{"panel", Rect(0, 0, 1920, 1080), 0, 25};
    const DisplaySnapshot notchUnderTallMenuBar{"notch", Rect(0, 0, 1512, 982), 32, 37};
    const DisplaySnapshot notchInMenuBar{"notch", Rect(0, 0, 1512, 982), 32, 32};
    const DisplaySnapshot menuBarOnePointTaller{"notch", Rect(0, 0, 1512, 982), 32, 33};
    const DisplaySnapshot offset{"offset", Rect(1920, 200, 1280, 800), 0, 0};
    struct Case {
        const char* name;
        DisplaySnapshot display;
        Rect window;
        bool counts;
    };
    // The width, the left edge and the bottom may each be off by 2 but not by 3; the top may be
    // off by 1.5 but not by 2. Width is judged apart from the left edge: a window at x = 2 that is
    // 1920 wide ends at 1922 and still counts. For notch 32 and menu bar 37 the band replaces the
    // usual tolerance: 31 is within 1.5 of the notch, yet it fails. For menu bar 33 a band would
    // end at 32.5, so the passing 33.5 shows that the plain tolerance around the notch is in use.
    const Case cases[] = {
        {"exact", plain, Rect(0, 0, 1920, 1080), true},
        {"1 narrower", plain, Rect(0, 0, 1919, 1080), true},
        {"2 narrower", plain, Rect(0, 0, 1918, 1080), true},
        {"3 narrower", plain, Rect(0, 0, 1917, 1080), false},
        {"2 wider", plain, Rect(0, 0, 1922, 1080), true},
        {"3 wider", plain, Rect(0, 0, 1923, 1080), false},
        {"left edge 2 off", plain, Rect(2, 0, 1920, 1080), true},
        {"left edge 3 off", plain, Rect(-3, 0, 1920, 1080), false},
        {"bottom 2 higher", plain, Rect(0, 0, 1920, 1078), true},
        {"bottom 3 higher", plain, Rect(0, 0, 1920, 1077), false},
        {"bottom 2 lower", plain, Rect(0, 0, 1920, 1082), true},
        {"starts 1.5 below the top", plain, fromTop(plain, 1.5), true},
        {"starts 1.5 above the top", plain, fromTop(plain, -1.5), true},
        {"starts 2 below the top", plain, fromTop(plain, 2), false},
        {"half the display", plain, Rect(0, 0, 960, 1080), false},
        {"maximised below a top panel", underPanel, fromTop(underPanel, 25), false},
        {"full screen over a top panel", underPanel, fromTop(underPanel, 0), true},
        {"display away from the origin", offset, Rect(1920, 200, 1280, 800), true},
        {"other display's place", offset, Rect(0, 0, 1280, 800), false},
        // Notch 32, menu bar 37: anywhere from 31.5 to just above 36.5.
        {"tall menu bar, at the top", notchUnderTallMenuBar, fromTop(notchUnderTallMenuBar, 0), true},
        {"tall menu bar, 31", notchUnderTallMenuBar, fromTop(notchUnderTallMenuBar, 31), false},
        {"tall menu bar, 31.5", notchUnderTallMenuBar, fromTop(notchUnderTallMenuBar, 31.5), true},
        {"tall menu bar, 32", notchUnderTallMenuBar, fromTop(notchUnderTallMenuBar, 32), true},
        {"tall menu bar, 36", notchUnderTallMenuBar, fromTop(notchUnderTallMenuBar, 36), true},
        {"tall menu bar, 36.5", notchUnderTallMenuBar, fromTop(notchUnderTallMenuBar, 36.5), false},
        {"tall menu bar, 37", notchUnderTallMenuBar, fromTop(notchUnderTallMenuBar, 37), false},
        // Notch 32, menu bar 32: within 1.5 of the notch.
        {"menu bar in notch, 30", notchInMenuBar, fromTop(notchInMenuBar, 30), false},
        {"menu bar in notch, 30.5", notchInMenuBar, fromTop(notchInMenuBar, 30.5), true},
        {"menu bar in notch, 33", notchInMenuBar, fromTop(notchInMenuBar, 33), true},
        {"menu bar in notch, 33.5", notchInMenuBar, fromTop(notchInMenuBar, 33.5), true},
        {"menu bar in notch, 34", notchInMenuBar, fromTop(notchInMenuBar, 34), false},
        // A menu bar only 1 taller than the notch does not open the band.
        {"menu bar 1 taller, 33.5", menuBarOnePointTaller, fromTop(menuBarOnePointTaller, 33.5), true},
        {"menu bar 1 taller, 34", menuBarOnePointTaller, fromTop(menuBarOnePointTaller, 34), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QString> found = detect({WindowSnapshot{otherPID, WindowLayer::normal, c.window}}, {c.display});
        // Comparing whole sets also checks that a covered display is reported under its own id and
        // nothing else is.
        EXPECT_EQ(found, c.counts ? QSet<QString>{c.display.id} : QSet<QString>{});
    }
}

TEST(FullScreenDetection, OnlyOrdinaryWindowsOfOtherProcessesCount) {
    const DisplaySnapshot d{"A", Rect(0, 0, 1920, 1080), 0, 0};
    const Rect full = d.bounds;
    // The window covers the display exactly each time, so the layer alone turns it away.
    for (int layer : {WindowLayer::floating, WindowLayer::splash, WindowLayer::dock, WindowLayer::popup, -1}) {
        SCOPED_TRACE(layer);
        EXPECT_TRUE(detect({WindowSnapshot{otherPID, layer, full}}, {d}).isEmpty());
    }
    // The same window is judged three times and only the excluded process changes: its own id
    // removes it, while another id or none leaves it in.
    const WindowSnapshot own{1234, WindowLayer::normal, full};
    EXPECT_TRUE(detect({own}, {d}, 1234).isEmpty());
    EXPECT_EQ(detect({own}, {d}, 4321), QSet<QString>{"A"});
    // Without a process to leave out, every window takes part.
    EXPECT_EQ(detect({own}, {d}), QSet<QString>{"A"});
}

// A window has to match one display by itself; the order of the list and windows that match
// nothing make no difference.
TEST(FullScreenDetection, EachDisplayIsCoveredByItsOwnWindow) {
    const DisplaySnapshot a{"A", Rect(0, 0, 1920, 1080), 0, 0};
    const DisplaySnapshot b{"B", Rect(1920, 0, 1280, 800), 0, 0};
    const WindowSnapshot onA{otherPID, WindowLayer::normal, a.bounds};
    const WindowSnapshot onB{otherPID, WindowLayer::normal, b.bounds};
    const WindowSnapshot small{otherPID, WindowLayer::normal, Rect(100, 100, 400, 300)};
    // 3200 is 1920 + 1280, so this window covers both displays, yet it matches neither: it is 1280
    // too wide for A, and for B it starts 1920 too far left.
    const WindowSnapshot acrossBoth{otherPID, WindowLayer::normal, Rect(0, 0, 3200, 1080)};

    EXPECT_EQ(detect({small, onB}, {a, b}), QSet<QString>{"B"});
    EXPECT_EQ(detect({onB, small, onA}, {a, b}), (QSet<QString>{"A", "B"}));
    EXPECT_TRUE(detect({acrossBoth, small}, {a, b}).isEmpty());
    // With no displays, or no windows, the answer is an empty set.
    EXPECT_TRUE(detect({onA, onB}, {}).isEmpty());
    EXPECT_TRUE(detect({}, {a, b}).isEmpty());
}

// The owner, layer and bounds are carried over from the window's info. The owner is optional there
// but not in the snapshot, so a window without one yields no snapshot.
TEST(FullScreenDetection, SnapshotNeedsTheOwningProcess) {
    WindowInfo info{42, otherPID, WindowLayer::dock, Rect(1, 2, 3, 4), true};
    EXPECT_EQ(WindowSnapshot::fromInfo(info), (WindowSnapshot{otherPID, WindowLayer::dock, Rect(1, 2, 3, 4)}));
    info.ownerPid.reset();
    EXPECT_FALSE(WindowSnapshot::fromInfo(info).has_value());
}

// --- The monitor ----------------------------------------------------------------------------

ScreenInfo screen(const QString& id, Rect nativeBounds, bool isMain) {
    ScreenInfo s;
    s.id = id;
    s.nativeBounds = nativeBounds;
    // The frame starts at (0, 0) for every screen, even for B, whose native bounds start at x =
    // 1920. Tests that find B therefore show that windows are compared with the native bounds and
    // not with the frame.
    s.frame = Rect(0, 0, nativeBounds.width, nativeBounds.height);
    s.visibleFrame = s.frame;
    s.isMain = isMain;
    return s;
}

// Two displays side by side, of different sizes, so a window made for one cannot pass for the
// other.
const Rect boundsA(0, 0, 1920, 1080);
const Rect boundsB(1920, 0, 1280, 800);

// Each test sets the window list and then causes a look by starting the monitor, advancing the
// clock, emitting a signal or calling refresh(). A changed list has no effect until the next look,
// and `windows.queries` counts the looks.
class FullScreenMonitorTest : public ::testing::Test {
protected:
    test::FakeWindowList windows;
    test::FakeScreens screens;
    test::ManualMainLoop loop;
    // Declared last because it is built from the three fakes above and has to be destroyed before
    // them.
    FullScreenMonitor monitor{windows, screens, loop};

    // The screens are filled in after the monitor is built, which works because it reads them when
    // it looks.
    FullScreenMonitorTest() { screens.list = {screen("A", boundsA, true), screen("B", boundsB, false)}; }

    // By default the window passes every filter: another process, the normal layer, on screen. A
    // test then changes only the property it is about.
    static WindowInfo window(Rect bounds, std::optional<qint32> pid = otherPID, bool onScreen = true) {
        // Static, so no two windows share an id, even across tests in one run.
        static quint32 nextId = 100;
        return WindowInfo{nextId++, pid, WindowLayer::normal, bounds, onScreen};
    }
    QSet<QString> ids() const { return monitor.fullScreenDisplayIDs(); }

};

TEST_F(FullScreenMonitorTest, StartLooksAtOnceThenEveryTwoSecondsWithHalfASecondTolerance) {
    windows.list = {window(boundsA)};
    monitor.start();
    EXPECT_TRUE(monitor.isRunning());
    EXPECT_EQ(windows.queries, 1);
    EXPECT_EQ(ids(), QSet<QString>{"A"});

    const QList<test::ManualMainLoop::TimerInfo> timers = loop.timers();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0].repeating);
    EXPECT_EQ(timers[0].interval, 2s);
    EXPECT_EQ(timers[0].tolerance, 500ms);

    // The new list must stay unseen until the timer fires at exactly 2 s, hence the steps of 1999
    // ms and 1 ms.
    windows.list = {window(boundsB)};
    loop.advance(1999ms);
    EXPECT_EQ(ids(), QSet<QString>{"A"});
    loop.advance(1ms);
    EXPECT_EQ(ids(), QSet<QString>{"B"});
    // This goes from 2 s to 6 s, with ticks at 4 s and 6 s. Together with the look at the start
    // and the tick at 2 s that makes four queries.
    loop.advance(4s);
    EXPECT_EQ(windows.queries, 4);
}

// A stop before any start is harmless, and a second start neither looks again nor adds a second
// timer.
TEST_F(FullScreenMonitorTest, StartAndStopInTheSameStateChangeNothing) {
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    monitor.start();
    monitor.start();
    EXPECT_EQ(windows.queries, 1);
    EXPECT_EQ(loop.timers().size(), 1);
    monitor.stop();
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(loop.timers().isEmpty());
}

// The monitor is never started here, so neither an explicit refresh nor a signal may query the
// windows, and no delayed look may be queued.
TEST_F(FullScreenMonitorTest, StoppedMonitorDoesNotLook) {
    windows.list = {window(boundsA)};
    monitor.refresh();
    Q_EMIT windows.activeWindowChanged();
    Q_EMIT windows.currentDesktopChanged();
    loop.advance(10s);
    EXPECT_EQ(windows.queries, 0);
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(FullScreenMonitorTest, ActivationOrDesktopSwitchLooksAtOnceAndAgainAfterEightTenths) {
    struct Case {
        const char* name;
        // A pointer to the signal's member function lets both signals run through the same steps.
        void (WindowListPort::*signal)();
    };
    const Case cases[] = {{"activation", &WindowListPort::activeWindowChanged},
                          {"desktop switch", &WindowListPort::currentDesktopChanged}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.list.clear();
        monitor.start();
        // The fixture is shared by both cases, so the count carries over from the first and is
        // compared relative to this value.
        const int queries = windows.queries;

        // A video player goes full screen on the second display and becomes active.
        windows.list = {window(boundsB)};
        (windows.*c.signal)();
        EXPECT_EQ(windows.queries, queries + 1);
        EXPECT_EQ(ids(), QSet<QString>{"B"});
        // It leaves full screen before the second look, which finds that out.
        windows.list.clear();
        // The 800 ms end well before the 2 s tick, so the extra query can only come from the
        // delayed look.
        loop.advance(799ms);
        EXPECT_EQ(ids(), QSet<QString>{"B"});
        loop.advance(1ms);
        EXPECT_EQ(windows.queries, queries + 2);
        EXPECT_TRUE(ids().isEmpty());
        // Without the stop, the next case's start() would do nothing and leave the old timer
        // running.
        monitor.stop();
    }
}

TEST_F(FullScreenMonitorTest, PublishesOnlyChanges) {
    windows.list = {window(boundsA)};
    monitor.start();
    // Created after start(), so the first find of A is not counted. The counter only needs the set
    // to be read; the value is thrown away.
    test::ChangeCounter counter([this] { static_cast<void>(monitor.fullScreenDisplayIDs()); });

    // Two ticks, the signal and the refresh all find A again, and finding the same set is not a
    // change.
    loop.advance(4s);
    Q_EMIT windows.activeWindowChanged();
    monitor.refresh();
    EXPECT_EQ(counter.changes(), 0);
    EXPECT_EQ(ids(), QSet<QString>{"A"});

    windows.list = {window(boundsB), window(boundsA)};
    // The delayed look left by the signal above may come before the tick. Whichever look finds B
    // first publishes it, and later ones must stay silent.
    loop.advance(2s);
    EXPECT_EQ(counter.changes(), 1);
    EXPECT_EQ(ids(), (QSet<QString>{"A", "B"}));
    loop.advance(6s);
    EXPECT_EQ(counter.changes(), 1);
}

// Stopping has to do three things: publish the emptied set, cancel the pending second look and
// ignore later signals.
TEST_F(FullScreenMonitorTest, StopEmptiesTheSetAndStopsLooking) {
    windows.list = {window(boundsA)};
    monitor.start();
    Q_EMIT windows.activeWindowChanged();  // leaves a second look pending
    test::ChangeCounter counter([this] { static_cast<void>(monitor.fullScreenDisplayIDs()); });
    const int queries = windows.queries;

    monitor.stop();
    // Emptying the set counts as one change, so observers learn of it at the stop itself.
    EXPECT_EQ(counter.changes(), 1);
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_FALSE(monitor.isRunning());

    // Signals after the stop must neither look nor queue a delayed look; the 10 s below would
    // bring out either, as well as a timer left running.
    Q_EMIT windows.activeWindowChanged();
    Q_EMIT windows.currentDesktopChanged();
    loop.advance(10s);
    EXPECT_EQ(windows.queries, queries);
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_EQ(loop.pendingCount(), 0);
}

// The set is empty before and after the stop, so there is no change to publish.
TEST_F(FullScreenMonitorTest, StopWithNothingFoundNotifiesNobody) {
    monitor.start();
    test::ChangeCounter counter([this] { static_cast<void>(monitor.fullScreenDisplayIDs()); });
    monitor.stop();
    EXPECT_EQ(counter.changes(), 0);
}

TEST_F(FullScreenMonitorTest, OwnOffScreenAndUnownedWindowsAreLeftOut) {
    // Each window covers a display exactly and fails on one property only.
    windows.list = {
        window(boundsA, windows.pid),                   // this application's own
        window(boundsA, otherPID, /*onScreen=*/false),  // on another desktop or minimised
        window(boundsB, std::nullopt),                  // owning process unknown
    };
    monitor.start();
    EXPECT_TRUE(ids().isEmpty());

    // The three rejected windows stay in the list. Only B appears, so the added window counts
    // while the two over A are still left out.
    windows.list.append(window(boundsB));
    monitor.refresh();
    EXPECT_EQ(ids(), QSet<QString>{"B"});
}

TEST_F(FullScreenMonitorTest, RefreshSeesTheScreensAsTheyAreNow) {
    windows.list = {window(boundsB)};
    monitor.start();
    ASSERT_EQ(ids(), QSet<QString>{"B"});
    // The window over B is still listed, but its screen is gone. The result empties only because
    // the screens are read afresh on each look.
    screens.setScreens({screen("A", boundsA, true)});
    monitor.refresh();
    EXPECT_TRUE(ids().isEmpty());
}

TEST_F(FullScreenMonitorTest, MonitorThatIsGoneIsNotCalled) {
    // The fixture's own monitor is never started here, so every query comes from this one.
    auto owned = std::make_unique<FullScreenMonitor>(windows, screens, loop);
    owned->start();
    Q_EMIT windows.activeWindowChanged();  // a second look is pending
    const int queries = windows.queries;
    // Destroyed while running, with both the repeating timer and the delayed look outstanding.
    // Either of them, or a signal still connected, would call into a dead object.
    owned.reset();

    Q_EMIT windows.activeWindowChanged();
    Q_EMIT windows.currentDesktopChanged();
    loop.advance(10s);
    EXPECT_EQ(windows.queries, queries);
}

}  // namespace
}  // namespace brim
