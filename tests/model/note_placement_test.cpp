/*
 * Covers where a note is placed on a screen, which screen it belongs to, and how its placement is
 * stored as JSON. Coordinates have their origin at the bottom left with y growing upwards, so a
 * bar at the top shortens the visible frame without moving its origin. Free placements instead
 * count left and top from the upper left corner of the full frame. The path goes from a note's
 * screen identifier to a ScreenGeometry, and from there with a size to a frame in whole points.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "model/note.h"
#include "model/note_placement.h"
#include "note_samples.h"

using namespace brim;
using Kind = JsonDecodingError::Kind;
using test::sampleNote;

namespace {

// A 1440 x 900 main screen with a 25-point bar at the top.
const ScreenGeometry laptop{"main", Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 0, true};
// A screen to the left of the main one, without bars.
const ScreenGeometry leftScreen{"left", Rect{-1920, 0, 1920, 1080}, Rect{-1920, 0, 1920, 1080}, 0, false};
// A screen above the main one, with a dock at the bottom.
const ScreenGeometry upperScreen{"upper", Rect{0, 900, 1920, 1080}, Rect{0, 970, 1920, 1010}, 0, false};


// Without a screenID the note belongs to no particular screen, and nextFree counts such notes on
// the main one.
Note hiddenNote(NotePlacement placement, std::optional<QString> screenID = std::nullopt) {
    Note note = sampleNote("hidden", placement, std::move(screenID));
    note.isHidden = true;
    return note;
}

}  // namespace

TEST(NotePlacementFrame, FixedPositionsSitTenPointsInsideTheVisibleFrame) {
    struct Case {
        NotePlacement placement;
        ScreenGeometry screen;
        Rect expected;
    };
    // For topRight on the laptop, x = 1440 - 220 - 10 = 1210 and y = 875 - 80 - 10 = 785. The
    // other two screens show that the screen's own origin is added: -1920 + 10 = -1910 on the left
    // one, and 970 + 10 = 980 above the dock of the upper one.
    const Case cases[] = {
        {NotePlacement::topRight(), laptop, {1210, 785, 220, 80}},
        {NotePlacement::topLeft(), laptop, {10, 785, 220, 80}},
        {NotePlacement::bottomLeft(), laptop, {10, 10, 220, 80}},
        {NotePlacement::bottomRight(), laptop, {1210, 10, 220, 80}},
        {NotePlacement::belowNotch(), laptop, {610, 785, 220, 80}},
        {NotePlacement::topLeft(), leftScreen, {-1910, 990, 220, 80}},
        {NotePlacement::bottomRight(), upperScreen, {1690, 980, 220, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.id.toStdString() + " " + rawValue(c.placement.kind()).toStdString());
        EXPECT_EQ(c.placement.frame(Size{220, 80}, c.screen), c.expected);
    }
}

TEST(NotePlacementFrame, BelowNotchIsCentredOnTheFullFrameUnderTheLowerOfNotchAndBar) {
    const ScreenGeometry notched{"n", Rect{0, 0, 1512, 982}, Rect{0, 0, 1512, 949}, 32, true};
    // min(982 - 32, 949) - 10 = 939 is the top of the note.
    EXPECT_EQ(NotePlacement::belowNotch().frame(Size{220, 80}, notched), (Rect{646, 859, 220, 80}));

    // A deep notch wins over the bar.
    const ScreenGeometry deepNotch{"d", Rect{0, 0, 1512, 982}, Rect{0, 0, 1512, 949}, 60, true};
    // 982 - 60 = 922 lies below the bar's edge at 949, so the notch decides and the top of the
    // note is at 912.
    EXPECT_EQ(NotePlacement::belowNotch().frame(Size{220, 80}, deepNotch).maxY(), 982 - 60 - 10);

    // Centred on the full frame even when the visible frame is off-centre (a dock on the left).
    const ScreenGeometry leftDock{"l", Rect{0, 0, 1000, 800}, Rect{100, 0, 900, 780}, 0, true};
    // (1000 - 200) / 2 = 400; centring on the visible frame would give 450. Vertically, the
    // visible top at 780 less 10 less the height of 50 gives 720.
    EXPECT_EQ(NotePlacement::belowNotch().frame(Size{200, 50}, leftDock), (Rect{400, 720, 200, 50}));
}

TEST(NotePlacementFrame, SizeIsAtMostTheVisibleFrameLessTwentyInWholePoints) {
    // The margin of ten points applies on both sides: 1440 - 20 = 1420 in width, and 875 - 20 =
    // 855 in height.
    EXPECT_EQ(NotePlacement::topLeft().frame(Size{2000, 80}, laptop).width, 1420);
    EXPECT_EQ(NotePlacement::topLeft().frame(Size{220, 5000}, laptop).height, 855);
    // Sizes are cut down to whole points, not rounded: 220.9 becomes 220.
    const Rect fractional = NotePlacement::topLeft().frame(Size{220.9, 80.5}, laptop);
    EXPECT_EQ(fractional.width, 220);
    EXPECT_EQ(fractional.height, 80);
}

TEST(NotePlacementFrame, FreePositionsAreMeasuredFromTheFullFrameAndKeptOnScreen) {
    struct Case {
        const char* name;
        NotePlacement placement;
        ScreenGeometry screen;
        Rect expected;
    };
    // The top distance is turned into a bottom edge: for "inside", 900 - 50 - 80 = 770. The result
    // is then kept within the visible frame, not the full one: a top of 0 would give y = 820, but
    // 875 - 80 = 795 is the highest allowed. Rounding of halves shows in 900 - 99.5 - 80 = 720.5,
    // which becomes 721.
    const Case cases[] = {
        {"inside", NotePlacement::free(100, 50), laptop, {100, 770, 220, 80}},
        {"above and left of the screen", NotePlacement::free(-500, -500), laptop, {0, 795, 220, 80}},
        {"past the right and bottom edges", NotePlacement::free(5000, 5000), laptop, {1220, 0, 220, 80}},
        {"under the bar is pulled below it", NotePlacement::free(100, 0), laptop, {100, 795, 220, 80}},
        {"on a screen above the main one", NotePlacement::free(30, 40), upperScreen, {30, 1860, 220, 80}},
        {"half rounds away from zero", NotePlacement::free(10.5, 99.5), laptop, {11, 721, 220, 80}},
        // -1920 + 0.5 = -1919.5 rounds to -1920, not up to -1919.
        {"negative half rounds away from zero", NotePlacement::free(0.5, 100), leftScreen, {-1920, 900, 220, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.placement.frame(Size{220, 80}, c.screen), c.expected);
    }
}

TEST(NotePlacementFrame, FractionalVisibleEdgesClampInward) {
    const ScreenGeometry odd{"odd", Rect{0, 0, 1000, 800}, Rect{0.5, 0.5, 999, 777.25}, 0, true};
    // Both coordinates fall short of the lower limits. Those are rounded up and the upper limits
    // down, since rounding to the nearest point could push the note past a fractional edge.
    const Rect frame = NotePlacement::free(-100, 5000).frame(Size{200, 100}, odd);
    EXPECT_EQ(frame.x, 1);  // ceil(0.5)
    EXPECT_EQ(frame.y, 1);
    // The opposite corner: both coordinates exceed the upper limits, which lie at the visible edge
    // less the size of the note.
    const Rect far = NotePlacement::free(5000, -100).frame(Size{200, 100}, odd);
    EXPECT_EQ(far.x, 799);  // floor(999.5 - 200)
    EXPECT_EQ(far.y, 677);  // floor(777.75 - 100)
}

TEST(NotePlacementNextFree, TakesTheFirstFixedPositionNoVisibleNoteOfTheScreenHolds) {
    const QList<ScreenGeometry> screens{laptop, leftScreen};
    const std::optional<ScreenGeometry> target = laptop;
    struct Case {
        const char* name;
        QList<Note> notes;
        NotePlacement expected;
    };
    // The order tried is belowNotch, topLeft, topRight, bottomLeft, bottomRight. When all five are
    // held, it starts again at belowNotch, so two notes may then share a position. In the row with
    // the "unplugged" screen, both notes count on the main screen and hold the first two
    // positions, which leaves topRight.
    const Case cases[] = {
        {"no notes", {}, NotePlacement::belowNotch()},
        {"two taken",
         {sampleNote("a", NotePlacement::belowNotch(), "main"), sampleNote("b", NotePlacement::topLeft(), "main")},
         NotePlacement::topRight()},
        {"hidden notes hold nothing",
         {hiddenNote(NotePlacement::belowNotch(), "main"), hiddenNote(NotePlacement::topLeft(), "main")},
         NotePlacement::belowNotch()},
        {"all five taken",
         {sampleNote("1", NotePlacement::belowNotch()), sampleNote("2", NotePlacement::topLeft()),
          sampleNote("3", NotePlacement::topRight()), sampleNote("4", NotePlacement::bottomLeft()),
          sampleNote("5", NotePlacement::bottomRight())},
         NotePlacement::belowNotch()},
        {"last one free",
         {sampleNote("1", NotePlacement::belowNotch()), sampleNote("2", NotePlacement::topLeft()),
          sampleNote("3", NotePlacement::topRight()), sampleNote("4", NotePlacement::bottomLeft())},
         NotePlacement::bottomRight()},
        {"a note on another screen does not count",
         {sampleNote("a", NotePlacement::belowNotch(), "main"), sampleNote("b", NotePlacement::topLeft(), "left")},
         NotePlacement::topLeft()},
        {"without a screen, or with a gone one, a note counts on the main screen",
         {sampleNote("a", NotePlacement::belowNotch()), sampleNote("b", NotePlacement::topLeft(), "unplugged")},
         NotePlacement::topRight()},
        {"free placements hold no fixed position",
         {sampleNote("a", NotePlacement::free(0, 0)), sampleNote("b", NotePlacement::free(10, 10))},
         NotePlacement::belowNotch()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotePlacement::nextFree(target, c.notes, screens), c.expected);
    }
}

TEST(NotePlacementNextFree, OtherTargetScreenAndNoTarget) {
    const QList<ScreenGeometry> screens{laptop, leftScreen};
    const QList<Note> notes{sampleNote("a", NotePlacement::belowNotch(), "left"),
                            sampleNote("b", NotePlacement::topLeft())};
    // Only note "a" is on the left screen, so belowNotch is taken there. Note "b" has no screen
    // and counts on the main one, leaving topLeft free here.
    EXPECT_EQ(NotePlacement::nextFree(leftScreen, notes, screens), NotePlacement::topLeft());
    // With no target, or no screens at all, the answer is still a placement, belowNotch, and not
    // an empty value.
    EXPECT_EQ(NotePlacement::nextFree(std::nullopt, notes, screens), NotePlacement::belowNotch());
    EXPECT_EQ(NotePlacement::nextFree(std::nullopt, {sampleNote()}, {}), NotePlacement::belowNotch());
}

TEST(ScreenGeometryForNote, PrefersTheIdentifierThenTheMainScreenThenTheFirst) {
    // Shares its identifier with laptop but has another frame, so the comparison can tell which of
    // the two was returned.
    const ScreenGeometry otherMain{"main", Rect{5000, 0, 10, 10}, Rect{5000, 0, 10, 10}, 0, true};
    const ScreenGeometry unmarkedA{"a", Rect{0, 0, 10, 10}, Rect{0, 0, 10, 10}, 0, false};
    const ScreenGeometry unmarkedB{"b", Rect{10, 0, 10, 10}, Rect{10, 0, 10, 10}, 0, false};
    struct Case {
        const char* name;
        std::optional<QString> id;
        QList<ScreenGeometry> screens;
        // Empty only when the list of screens is empty; an unknown identifier still leads to some
        // screen.
        std::optional<ScreenGeometry> expected;
    };
    // List order decides ties. laptop comes before otherMain and wins, and unmarkedB is listed
    // before unmarkedA, so the last fallback follows the list and not the names or positions.
    const Case cases[] = {
        {"known identifier", QString("left"), {laptop, leftScreen}, leftScreen},
        {"first of two with the identifier", QString("main"), {leftScreen, laptop, otherMain}, laptop},
        {"unknown identifier gives the main screen", QString("gone"), {leftScreen, laptop}, laptop},
        {"no identifier gives the main screen", std::nullopt, {leftScreen, laptop}, laptop},
        {"no main screen gives the first", QString("gone"), {unmarkedB, unmarkedA}, unmarkedB},
        {"no screens", QString("main"), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenGeometry::screen(c.id, c.screens), c.expected);
    }
}

TEST(ScreenGeometryBest, LargestOverlapThenNearestCentre) {
    const ScreenGeometry right{"right", Rect{1440, 0, 1440, 900}, Rect{1440, 0, 1440, 900}, 0, false};
    const ScreenGeometry farRight{"far", Rect{5000, 0, 100, 100}, Rect{5000, 0, 100, 100}, 0, false};
    struct Case {
        const char* name;
        Rect rect;
        QList<ScreenGeometry> screens;
        std::optional<ScreenGeometry> expected;
    };
    // The shared edge of laptop and right is x = 1440. A note from 1400 to 1600 has 40 points on
    // laptop and 160 on right; one from 1340 to 1540 has 100 on each, so the earlier screen wins.
    // Without any overlap the distance between centres counts: from (3050, 450) it is 890 to the
    // centre of right, and far more to farRight. A shared edge has no area, so the last laptop row
    // is decided by distance, although right is listed first.
    const Case cases[] = {
        {"inside one screen", Rect{1500, 100, 200, 80}, {laptop, right}, right},
        {"mostly on the later screen", Rect{1400, 100, 200, 80}, {laptop, right}, right},
        {"equal overlap keeps the earlier", Rect{1340, 100, 200, 80}, {right, laptop}, right},
        {"equal overlap keeps the earlier, other order", Rect{1340, 100, 200, 80}, {laptop, right}, laptop},
        {"off every screen: nearest centre", Rect{3000, 400, 100, 100}, {laptop, right, farRight}, right},
        {"off every screen, nearer the last", Rect{4800, 0, 100, 100}, {laptop, right, farRight}, farRight},
        {"only touching an edge counts as off", Rect{-200, 0, 200, 900}, {right, laptop}, laptop},
        {"no screens", Rect{0, 0, 10, 10}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenGeometry::best(c.rect, c.screens), c.expected);
    }
}

TEST(NotePlacementJson, EachCaseRoundTrips) {
    struct Case {
        NotePlacement placement;
        const char* json;
    };
    // The case name is the only key. Fixed positions carry an empty object, and only free has
    // members inside.
    const Case cases[] = {
        {NotePlacement::belowNotch(), R"({"belowNotch":{}})"},
        {NotePlacement::topLeft(), R"({"topLeft":{}})"},
        {NotePlacement::topRight(), R"({"topRight":{}})"},
        {NotePlacement::bottomLeft(), R"({"bottomLeft":{}})"},
        {NotePlacement::bottomRight(), R"({"bottomRight":{}})"},
        {NotePlacement::free(-12.5, 300), R"({"free":{"left":-12.5,"top":300}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(test::compactJson(c.placement), QByteArray(c.json));
        const auto read = test::readJson(NotePlacement::fromJson, c.json);
        // The message is added because value() below is meaningful only after a successful read.
        ASSERT_TRUE(read.ok()) << read.error().message().toStdString();
        EXPECT_EQ(read.value(), c.placement);
    }
}

TEST(NotePlacementJson, FixedCaseInnerObjectIsNotExamined) {
    // The text under "left" would be an error inside free, but here it is not looked at. The key
    // "unknown" is neither refused nor counted.
    const auto read = test::readJson(NotePlacement::fromJson, R"({"topLeft": {"left": "x"}, "unknown": 1})");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), NotePlacement::topLeft());
}

TEST(NotePlacementJson, MalformedObjectsFail) {
    // Expected whenever the number of recognised keys is not one: none at all, only an unknown
    // one, or two known ones.
    const QString wrongCount = "Invalid number of keys found, expected one.";
    // The third value is the path to the failing member, outermost key first, and it includes the
    // member that is missing. The row with "topLeft": 3 shows that the inner value must still be
    // an object, even though its contents are ignored.
    test::expectDecodingFailures(NotePlacement::fromJson, {
        {R"({})", Kind::typeMismatch, {}, wrongCount},
        {R"({"middle": {}})", Kind::typeMismatch, {}, wrongCount},
        {R"({"topLeft": {}, "free": {"left": 1, "top": 2}})", Kind::typeMismatch, {}, wrongCount},
        {R"({"topLeft": 3})", Kind::typeMismatch, {"topLeft"}},
        {R"({"free": {"left": 1}})", Kind::keyNotFound, {"free", "top"}},
        {R"({"free": {"left": "1", "top": 2}})", Kind::typeMismatch, {"free", "left"}},
    });
}

TEST(NotePlacement, EqualityAndHashCoverThePosition) {
    // A default-constructed placement is a valid one and equals the first position nextFree tries.
    EXPECT_EQ(NotePlacement(), NotePlacement::belowNotch());
    // The same two numbers swapped must differ, so left and top are compared each with its own
    // counterpart.
    EXPECT_NE(NotePlacement::free(1, 2), NotePlacement::free(2, 1));
    EXPECT_NE(NotePlacement::free(0, 0), NotePlacement::belowNotch());
    EXPECT_EQ(qHash(NotePlacement::free(1, 2)), qHash(NotePlacement::free(1, 2)));
    // A fixed position has no distances of its own and reports 0, so callers must look at the kind
    // before using left().
    EXPECT_EQ(NotePlacement::topRight().left(), 0);
}
