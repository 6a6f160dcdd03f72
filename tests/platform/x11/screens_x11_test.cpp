// The screen list on the real X server: monitors made with xrandr --setmonitor, panels with struts.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop_helpers.h"
#include "platform/qt/qt_screens.h"
#include "platform/x11/x11_display_details.h"
#include "support/printers.h"

namespace brim {
namespace {

using test::BareWindow;
using test::eventually;
using test::MonitorLayout;

class ScreensOnX11 : public ::testing::Test {
protected:
    X11DisplayDetails details;
    // Members are built in order, so details exists when screens takes its address, and it is
    // destroyed after screens.
    QtScreens screens{&details};

    // Reads the list anew on each call and returns a copy, so a result taken before a change can
    // be compared with a later one; nullopt when no screen has the id.
    std::optional<ScreenInfo> find(const QString& id) const {
        for (const auto& s : screens.screens()) {
            if (s.id == id) return s;
        }
        return std::nullopt;
    }
};

TEST_F(ScreensOnX11, SingleMonitorIsTheMainScreenAtTheOrigin) {
    const QList<ScreenInfo> list = screens.screens();
    ASSERT_EQ(list.size(), 1);
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    const ScreenInfo& s = list.first();
    EXPECT_TRUE(s.isMain);
    EXPECT_EQ(s.id, "display-" + QGuiApplication::primaryScreen()->name());
    // The main screen's frame starts at 0,0 wherever the monitor lies, while nativeBounds keeps
    // its place on the X screen.
    EXPECT_EQ(s.frame, Rect(0, 0, g.width(), g.height()));
    EXPECT_EQ(s.nativeBounds, Rect(g.x(), g.y(), g.width(), g.height()));
    EXPECT_EQ(s.notchHeight, 0);
}

TEST_F(ScreensOnX11, SetMonitorSplitsTheScreenIntoTwoScreensWithTheMainOneFirst) {
    // The spy is attached before the layout changes, so a signal sent while the layout is being
    // made still counts.
    QSignalSpy changed(&screens, &ScreenPort::screensChanged);
    // The second monitor is the primary one and is shorter, so the first one's frame sits lower.
    MonitorLayout layout({{"left", QRect(0, 0, 1200, 1080)}, {"right", QRect(1200, 0, 720, 600), true}});
    ASSERT_TRUE(layout.ok());
    ASSERT_TRUE(eventually([&] { return changed.count() > 0; }));

    const QList<ScreenInfo> list = screens.screens();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "display-right");
    EXPECT_TRUE(list[0].isMain);
    EXPECT_EQ(list[0].frame, Rect(0, 0, 720, 600));
    EXPECT_EQ(list[0].nativeBounds, Rect(1200, 0, 720, 600));
    EXPECT_EQ(list[1].id, "display-left");
    EXPECT_FALSE(list[1].isMain);
    // Frames are measured upwards from the bottom left corner of the main screen, which is native
    // (1200, 600). The left monitor's corner is native (0, 1080), so x = 0 - 1200 = -1200 and y =
    // 600 - 1080 = -480.
    EXPECT_EQ(list[1].frame, Rect(-1200, -480, 1200, 1080));
    EXPECT_EQ(list[1].nativeBounds, Rect(0, 0, 1200, 1080));
    EXPECT_EQ(list[1].visibleFrame, list[1].frame);
}

TEST_F(ScreensOnX11, PanelOnOneMonitorShrinksOnlyThatMonitor) {
    QSignalSpy changed(&screens, &ScreenPort::screensChanged);
    MonitorLayout layout({{"left", QRect(0, 0, 1200, 1080), true}, {"right", QRect(1200, 0, 720, 1080)}});
    ASSERT_TRUE(layout.ok());
    ASSERT_TRUE(eventually([&] { return changed.count() > 0; }));
    // Forget the signals from the layout, or the wait below could end before the panel has taken
    // effect.
    changed.clear();
    // The test desktop's tray reserves a strip at the top right already.
    const auto rightBefore = find("display-right");
    ASSERT_TRUE(rightBefore);

    BareWindow panel(QRect(0, 0, 1200, 40));
    // The span is inclusive: 1199 is the left monitor's last column, and 1200 would already touch
    // the right one.
    test::makeTopPanel(panel, 0, 1199, 40);
    ASSERT_TRUE(eventually([&] { return changed.count() > 0; }));
    const auto left = find("display-left"), right = find("display-right");
    ASSERT_TRUE(left && right);
    // The panel takes 40 from the top, 1080 - 40 = 1040; y stays 0 because frames are measured
    // from the bottom.
    EXPECT_EQ(left->visibleFrame, Rect(0, 0, 1200, 1040));
    EXPECT_EQ(right->visibleFrame, rightBefore->visibleFrame);
}

TEST_F(ScreensOnX11, PanelOnASingleMonitorShrinksItsVisibleFrame) {
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    QSignalSpy changed(&screens, &ScreenPort::screensChanged);
    BareWindow panel(QRect(0, 0, g.width(), 30));
    test::makeTopPanel(panel, 0, g.width() - 1, 30);
    ASSERT_TRUE(eventually([&] { return changed.count() > 0; }));
    EXPECT_EQ(screens.screens().first().visibleFrame, Rect(0, 0, g.width(), g.height() - 30));
}

}  // namespace
}  // namespace brim
