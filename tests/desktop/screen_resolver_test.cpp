// The screen resolver over a screen list set by the test.
#include <gtest/gtest.h>

#include "desktop/screen_resolver.h"
#include "support/fake_screens.h"
#include "support/printers.h"

namespace brim {
namespace {

// A 1440x900 main screen with a 25-point panel at the top, and a 1920x1080 screen to its right
// whose visible frame reaches its top (its panel is at the bottom).
ScreenInfo mainScreen() {
    ScreenInfo s;
    s.id = "MAIN-UUID";
    s.name = "Built-in";
    s.frame = Rect(0, 0, 1440, 900);
    s.visibleFrame = Rect(0, 0, 1440, 875);
    s.nativeBounds = Rect(0, 0, 1440, 900);
    s.notchHeight = 0;
    s.isMain = true;
    return s;
}

ScreenInfo sideScreen() {
    ScreenInfo s;
    s.id = "display-HDMI-1";
    s.name = "HDMI-1";
    s.frame = Rect(1440, -180, 1920, 1080);
    s.visibleFrame = Rect(1440, -150, 1920, 1050);
    s.nativeBounds = Rect(1440, 0, 1920, 1080);
    return s;
}

class ScreenResolverTest : public ::testing::Test {
protected:
    test::FakeScreens screens;
    ScreenResolver resolver{screens};
};

TEST_F(ScreenResolverTest, GeometriesFollowTheScreenListWithTheFirstScreenMain) {
    ScreenInfo notched = mainScreen();
    notched.notchHeight = 32;
    screens.list = {notched, sideScreen()};

    const QList<ScreenGeometry> geometries = resolver.geometries();
    ASSERT_EQ(geometries.size(), 2);
    EXPECT_EQ(geometries[0], (ScreenGeometry{"MAIN-UUID", Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), 32, true}));
    EXPECT_EQ(geometries[1],
              (ScreenGeometry{"display-HDMI-1", Rect(1440, -180, 1920, 1080), Rect(1440, -150, 1920, 1050), 0, false}));
}

TEST_F(ScreenResolverTest, DisplaySnapshotsUseTheDisplayBoundsAndTheSpaceTakenAtTheTop) {
    screens.list = {mainScreen(), sideScreen()};

    const QList<DisplaySnapshot> snapshots = resolver.displaySnapshots();
    ASSERT_EQ(snapshots.size(), 2);
    EXPECT_EQ(snapshots[0], (DisplaySnapshot{"MAIN-UUID", Rect(0, 0, 1440, 900), 0, 25}));
    // The visible frame reaches the top of the frame: nothing is taken at the top.
    EXPECT_EQ(snapshots[1], (DisplaySnapshot{"display-HDMI-1", Rect(1440, 0, 1920, 1080), 0, 0}));
}

TEST_F(ScreenResolverTest, ScreensWithoutIdentifierAreLeftOut) {
    ScreenInfo anonymous = mainScreen();
    anonymous.id.clear();
    screens.list = {anonymous, sideScreen()};

    ASSERT_EQ(resolver.geometries().size(), 1);
    EXPECT_EQ(resolver.geometries()[0].id, "display-HDMI-1");
    // Only the first screen of the list is the main one, even when it is left out.
    EXPECT_FALSE(resolver.geometries()[0].isMain);
    ASSERT_EQ(resolver.displaySnapshots().size(), 1);
    EXPECT_EQ(resolver.displaySnapshots()[0].id, "display-HDMI-1");
    EXPECT_FALSE(resolver.screen(QString()).has_value());
}

TEST_F(ScreenResolverTest, ScreenWithIDFindsTheConnectedScreen) {
    screens.list = {mainScreen(), sideScreen()};

    const std::optional<ScreenInfo> side = resolver.screen("display-HDMI-1");
    ASSERT_TRUE(side.has_value());
    EXPECT_EQ(*side, sideScreen());
    EXPECT_EQ(resolver.screen("MAIN-UUID"), mainScreen());
}

TEST_F(ScreenResolverTest, ScreenOfADisconnectedDisplayIsNoneAndItsNoteGoesToTheMainScreen) {
    screens.list = {mainScreen(), sideScreen()};

    EXPECT_FALSE(resolver.screen("display-DP-2").has_value());
    const std::optional<ScreenGeometry> placed = ScreenGeometry::screen(QString("display-DP-2"), resolver.geometries());
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->id, "MAIN-UUID");
    EXPECT_TRUE(placed->isMain);
}

TEST_F(ScreenResolverTest, EveryCallReadsTheScreensAnew) {
    screens.list = {mainScreen(), sideScreen()};
    ASSERT_EQ(resolver.geometries().size(), 2);

    // The side screen is unplugged, then plugged in again under the same identifier.
    screens.setScreens({mainScreen()});
    EXPECT_EQ(resolver.geometries().size(), 1);
    EXPECT_FALSE(resolver.screen("display-HDMI-1").has_value());
    screens.setScreens({mainScreen(), sideScreen()});
    EXPECT_TRUE(resolver.screen("display-HDMI-1").has_value());
}

TEST_F(ScreenResolverTest, NoScreensGiveEmptyListsAndNoScreen) {
    EXPECT_TRUE(resolver.geometries().isEmpty());
    EXPECT_TRUE(resolver.displaySnapshots().isEmpty());
    EXPECT_FALSE(resolver.screen("MAIN-UUID").has_value());
}

}  // namespace
}  // namespace brim
