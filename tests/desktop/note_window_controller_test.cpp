// The note window controller on a fake panel, fake screens and pointer, a store over an in-memory
// file system and a virtual-time loop. The panel's call log tells which platform calls were made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/note_editor_view.h"
#include "desktop/note_view.h"
#include "desktop/note_window_controller.h"
#include "desktop/screen_resolver.h"
#include "model/notes_store.h"
#include "support/change_counter.h"
#include "support/fake_file_system.h"
#include "support/fake_note_panel.h"
#include "support/fake_pointer.h"
#include "support/fake_screens.h"
#include "support/manual_main_loop.h"
#include "support/printers.h"
#include "support/recording_log.h"

using namespace brim;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using test::ChangeCounter;
using ::testing::IsEmpty;

namespace {

const QUuid noteID = QUuid::fromString(QStringLiteral("{5d0c1f7e-8a61-4d2e-9a53-1b0f3c7e2a10}"));
const RunningApplication editorApp{4242, 0x600003};

// The store's clock and the date in `first` both give this value, so a comparison of whole notes,
// such as `before` against `note()`, can't fail just because time went by.
QDateTime fixedDate() { return QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC); }

// The id doubles as the display name. `frame` and `visibleFrame` count y upwards from the bottom
// of the main screen, while `nativeBounds` counts it downwards from the top, so the two need
// different y values for a screen that isn't level with the main one.
ScreenInfo screenInfo(const QString& id, Rect frame, Rect visibleFrame, Rect nativeBounds, bool isMain) {
    return ScreenInfo{id, id, frame, visibleFrame, nativeBounds, 0, isMain};
}

// 1920 x 1080 with a 24-point panel along the top: visible height 1056, maximum note height 422.
ScreenInfo mainScreen(double visibleHeight = 1056) {
    // The visible frame hangs from the panel: its top stays at 1080 - 24 = 1056 and its bottom
    // rises as the height shrinks. A height of 1056 puts the bottom at 0, a height of 250 puts it
    // at 806.
    return screenInfo(QStringLiteral("main"), Rect{0, 0, 1920, 1080}, Rect{0, 1080 - 24 - visibleHeight, 1920, visibleHeight},
                      Rect{0, 0, 1920, 1080}, true);
}

// To the right of the main screen, lower and shorter.
ScreenInfo rightScreen() {
    // The native y is the distance from the main screen's top to this screen's top: 1080 - (100 +
    // 800) = 180. The drag tests depend on both forms agreeing.
    return screenInfo(QStringLiteral("right"), Rect{1920, 100, 1280, 800}, Rect{1920, 100, 1280, 800},
                      Rect{1920, 180, 1280, 800}, false);
}

NoteStyle styleWithFont(double fontSize) {
    NoteStyle style = NoteStyle::defaultStyle();
    style.fontSize = fontSize;
    return style;
}

// What the application controller passes besides the note.
struct Pass {
    // A field left out of a pass falls back to false, so each refresh states the whole situation.
    // A plain `refresh()` after one with Option held therefore means that the key was released.
    bool onFullScreenDisplay = false;
    bool excludeFromCapture = false;
    bool optionKeyDown = false;
};

// Members are destroyed in reverse order of declaration, so the controller goes first, then the
// store, and the loop, file system, log, screens and pointer they were given outlive both. Keep
// the controller last and the store just before it when adding members.
class NoteWindowControllerTest : public ::testing::Test {
protected:
    test::ManualMainLoop loop;
    test::FakeFileSystem fs;
    test::RecordingLogSink log;
    test::FakeScreens screens;
    ScreenResolver resolver{screens};
    test::FakePointer pointer;
    Note first{noteID, NoteContent::text(QStringLiteral("Acheter du pain")), styleWithFont(14), NotePlacement::topLeft(),
               std::nullopt, false, false, fixedDate()};
    std::unique_ptr<NotesStore> store;
    bool translucentPanels = true;
    // Set by the panel factory in `start()`, and replaced by the next `start()`, so a pointer
    // copied out of it doesn't survive a restart. It stays usable after `close()`, which the close
    // test relies on to read the final state.
    test::FakeNotePanel* panel = nullptr;  // owned by the controller
    QList<std::optional<RunningApplication>> focusReturns;
    std::unique_ptr<NoteWindowController> controller;

    // Leaves the controller unmade, because a test may first change `first`, `translucentPanels`
    // or the screen list, and the controller looks at these while it is being built.
    void SetUp() override { screens.list = {mainScreen()}; }

    // Makes the store (starting with `first`) and the controller.
    void start() {
        // The controller holds a reference to the store, so it has to go first. Resetting the
        // store as well ends the old one before its successor is built on the same file system and
        // loop, which carry over between starts.
        controller.reset();
        store.reset();
        store = std::make_unique<NotesStore>(NotesStore::Config{
            QStringLiteral("/data/notes.json"), fs, loop, 500ms, [this] { return first; }, [] { return fixedDate(); },
            &log});
        // Focus returns are recorded here instead of activating an application. An entry holding
        // no value means the controller gave the focus back without knowing to whom; no entry
        // means it didn't give it back.
        controller = std::make_unique<NoteWindowController>(
            noteID, *store, NoteActions{}, [this](const std::optional<RunningApplication>& app) { focusReturns << app; },
            NoteWindowController::Desktop{[this] {
                                              // Translucency is set before the panel is handed
                                              // over, since the controller picks the backdrop and
                                              // decides whether to measure the view during
                                              // construction. The raw pointer is taken before
                                              // ownership moves.
                                              auto made = std::make_unique<test::FakeNotePanel>(&loop);
                                              made->translucent = translucentPanels;
                                              panel = made.get();
                                              return made;
                                          },
                                          resolver, pointer, loop});
        // Runs the work that construction queued, so a test starts from a settled controller and
        // later calls in the log come from its own steps.
        loop.runUntilIdle();
    }

    // Returns a copy of the stored note as it is now. `value()` throws when the note is gone, so
    // neither this nor `refresh()` can be used after `deleteNote`.
    Note note() const { return store->note(noteID).value(); }

    void refresh(Pass pass = {}) {
        // The note and the screens are read again at each call. A change made to the store or to
        // `screens.list` thus reaches the panel at the next refresh, and not before.
        controller->refresh(note(), resolver.geometries(), pass.onFullScreenDisplay, pass.excludeFromCapture,
                            pass.optionKeyDown);
    }

    // Shows the note and forgets the calls that took.
    void startShown() {
        start();
        refresh();
        ASSERT_TRUE(panel->visible);
        panel->calls.clear();
    }

    void edit(const QString& draft) {
        // The order matters: `beginEditing` fills the draft with the note's own text, which would
        // overwrite a draft set earlier. The store keeps the old text until the edit ends with a
        // commit.
        controller->beginEditing(editorApp);
        controller->session().draft.set(draft);
    }

    NoteSession& session() { return controller->session(); }
    qsizetype callCount(const QString& call) const { return panel->calls.count(call); }
};

// ---------------------------------------------------------------------------------------------
// Creation

TEST_F(NoteWindowControllerTest, HostsTheNoteViewWithABackdropThatMatchesThePanel) {
    for (const bool translucent : {true, false}) {
        SCOPED_TRACE(translucent);
        translucentPanels = translucent;
        start();
        auto* view = qobject_cast<NoteView*>(panel->content());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(controller->view(), view);
        EXPECT_EQ(view->noteID(), noteID);
        EXPECT_EQ(view->backdrop(), translucent ? NoteView::Backdrop::translucent : NoteView::Backdrop::opaque);
        // Building the controller makes the panel but doesn't show it. The maximum height also
        // keeps its default here, because no refresh has yet supplied a screen to derive it from.
        EXPECT_FALSE(panel->visible);
        EXPECT_FALSE(panel->allowsKey);
        EXPECT_EQ(session().maximumHeight.peek(), NoteSession::defaultMaximumHeight);
    }
}

TEST_F(NoteWindowControllerTest, AFourLineNoteOnAnOpaquePanelIsShownAtItsHeightFromTheFirstRefresh) {
    translucentPanels = false;
    first.content = NoteContent::text(QStringLiteral("un\ndeux\ntrois\nquatre"));
    start();
    const std::optional<double> measured = controller->view()->naturalContentHeight();
    ASSERT_TRUE(measured.has_value());
    // Taller than the one-line minimum, so a panel made at the minimum would have to grow.
    ASSERT_GT(*measured, 35);
    // The test reported no height itself: on an opaque panel the controller has already measured
    // the view by the end of `start()`.
    EXPECT_EQ(session().contentHeight.peek(), *measured);

    refresh();
    EXPECT_EQ(panel->frame().height, std::ceil(*measured));
    // One frame, set before the panel is first shown.
    EXPECT_EQ(panel->calls.filter(QStringLiteral("setFrame")).size(), 1);
    // `indexOf` gives -1 for a missing entry, which would pass as "earlier" if no frame had been
    // set. The count of one just above rules that out.
    EXPECT_LT(panel->calls.indexOf(QRegularExpression(QStringLiteral("^setFrame"))),
              panel->calls.indexOf(QStringLiteral("orderFrontRegardless")));
}

TEST_F(NoteWindowControllerTest, ATranslucentPanelWaitsForItsViewToReportItsHeight) {
    translucentPanels = true;
    first.content = NoteContent::text(QStringLiteral("un\ndeux\ntrois\nquatre"));
    start();
    // The loop has already run until idle in `start()`, and the height is still zero. This is the
    // counterpart of the opaque case, where the same text has a measured height at this point.
    EXPECT_EQ(session().contentHeight.peek(), 0);
}

// ---------------------------------------------------------------------------------------------
// Size

struct SizeCase {
    const char* name;
    double visibleHeight;
    double contentHeight;
    bool editing;
    // Expected results start here; the fields above are inputs. The maximum is four tenths of the
    // visible height in whole points: 1056 gives 422, 250 gives 100 and 60 gives 24.
    double maximumHeight;
    double panelHeight;
};

TEST_F(NoteWindowControllerTest, PanelHeightFollowsTheContentBetweenTheMinimumAndTheMaximum) {
    // Font 14: a line is 18.9, the minimum 35, the editing floor ceil(4 x 18.9 + 48) = 124.
    const SizeCase cases[] = {
        {"short content at rest", 1056, 20, false, 422, 35},
        {"short content while editing", 1056, 20, true, 422, 124},
        {"long content while editing", 1056, 200, true, 422, 232},
        {"fractional content rounds up", 1056, 100.2, false, 422, 101},
        {"content taller than the maximum", 1056, 1000, false, 422, 422},
        {"editing capped by a medium screen", 250, 20, true, 100, 100},
        {"low screen keeps the minimum", 60, 20, false, 24, 35},
        {"low screen while editing keeps the minimum", 60, 20, true, 24, 35},
    };
    // Editing adds 32 points to the content and then applies the floor: 200 becomes 232, while 20
    // becomes 52 and is raised to 124. The maximum comes next, cutting 124 to 100 on the medium
    // screen. The minimum has the last word, so a maximum of 24 still gives a panel of 35.
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        screens.list = {mainScreen(c.visibleHeight)};
        start();
        // Stands in for the view's report and has to come before the refresh, which turns the
        // height known at that moment into a panel size. The same goes for starting the edit
        // below.
        controller->contentHeightChanged(c.contentHeight);
        if (c.editing) controller->beginEditing(std::nullopt);
        refresh();
        EXPECT_EQ(session().maximumHeight.peek(), c.maximumHeight);
        // The position is worked out by the placement itself from the expected size, so a wrong
        // height also shows up as a wrong y: the panel hangs from the top of the screen.
        const Rect expected = NotePlacement::topLeft().frame(Size{220, c.panelHeight}, resolver.geometries().first());
        EXPECT_EQ(panel->currentFrame, expected);
        EXPECT_EQ(panel->currentFrame.height, c.panelHeight);
    }
}

TEST_F(NoteWindowControllerTest, PanelWidthIsTheStyleWidthAndSizesUseTheStyleInItsRanges) {
    first.style.width = 300;
    start();
    refresh();
    EXPECT_EQ(panel->currentFrame.width, 300);
    EXPECT_EQ(panel->currentFrame.height, 35);

    // A style out of range is drawn clamped (font 28, width 480), and sized the same way.
    store->update(noteID, [](Note& n) {
        n.style.fontSize = 60;
        n.style.width = 900;
    });
    refresh();
    EXPECT_EQ(panel->currentFrame.width, 480);
    // One line at the clamped font plus 16 points of padding: 28 x 1.35 + 16 = 53.8, rounded up to
    // 54. The same sum at font 14 is 34.9, which gives the 35 seen before the update.
    EXPECT_EQ(panel->currentFrame.height, std::ceil(28 * 1.35 + 16));
}

TEST_F(NoteWindowControllerTest, ContentHeightIgnoresChangesOfHalfAPointOrLess) {
    start();
    ChangeCounter counter([&] { session().contentHeight.get(); });
    const struct {
        double reported;
        double kept;
    } steps[] = {{100.0, 100.0}, {100.4, 100.0}, {99.5, 100.0}, {100.6, 100.6}, {100.2, 100.6}, {99.9, 99.9}};
    // A report is compared with the height that was kept, not with the previous report. 99.9 is
    // only 0.3 from the 100.2 just reported, but 0.7 from the kept 100.6, so it is taken. 99.5
    // lies exactly half a point from 100 and is ignored. The accepted values are 100, 100.6 and
    // 99.9, hence three changes.
    for (const auto& step : steps) {
        controller->contentHeightChanged(step.reported);
        EXPECT_EQ(session().contentHeight.peek(), step.kept) << step.reported;
    }
    EXPECT_EQ(counter.changes(), 3);
}

// ---------------------------------------------------------------------------------------------
// Shadow, sharing, click-through

TEST_F(NoteWindowControllerTest, StyleChangeRedrawsTheShadowOnceAndAnEqualRefreshDoesNot) {
    start();
    refresh();
    EXPECT_EQ(callCount(QStringLiteral("invalidateShadow")), 1);
    refresh();
    EXPECT_EQ(callCount(QStringLiteral("invalidateShadow")), 1);

    // One style property per entry, so that a failure points at the property whose change went
    // unnoticed. The changes pile up on the same note.
    const std::function<void(Note&)> changes[] = {
        [](Note& n) { n.style.cornerRadius = 0; },
        [](Note& n) { n.style.opacity = 0.6; },
        [](Note& n) { n.style.background = background(NotePalette::graphite); },
        [](Note& n) { n.style.width = 260; },
    };
    int expected = 1;
    for (const auto& change : changes) {
        store->update(noteID, change);
        refresh();
        refresh();
        // The count may rise by one although two refreshes ran: the second has to find the style
        // it already drew. The macro evaluates its arguments once, so the increment inside it is
        // sound, and `expected` ends at 5.
        EXPECT_EQ(callCount(QStringLiteral("invalidateShadow")), ++expected);
    }
    // A change of the text alone leaves the shadow.
    store->setText(noteID, QStringLiteral("Autre chose"));
    refresh();
    EXPECT_EQ(callCount(QStringLiteral("invalidateShadow")), expected);
}

TEST_F(NoteWindowControllerTest, ExcludingFromCaptureSwitchesTheSharingTypeOnlyWhenItChanges) {
    startShown();
    EXPECT_EQ(panel->sharing, NoteSharingType::readOnly);
    refresh({.excludeFromCapture = true});
    refresh({.excludeFromCapture = true});
    EXPECT_EQ(panel->sharing, NoteSharingType::none);
    refresh({.excludeFromCapture = false});
    refresh({.excludeFromCapture = false});
    EXPECT_EQ(panel->sharing, NoteSharingType::readOnly);
    // Four refreshes, two calls. The panel starts out as `readOnly`, so the controller needs no
    // call until the value differs from the one in force.
    EXPECT_EQ(panel->calls, (QStringList{QStringLiteral("setSharingType none"), QStringLiteral("setSharingType readOnly")}));
}

struct ClickThroughCase {
    bool isClickThrough;
    bool optionKeyDown;
    bool editing;
    bool ignoresMouse;
};

TEST_F(NoteWindowControllerTest, ClickThroughNoteLetsClicksPassUnlessOptionIsHeldOrItIsEdited) {
    const ClickThroughCase cases[] = {
        {false, false, false, false}, {false, true, false, false}, {false, false, true, false},
        {true, false, false, true},   {true, true, false, false},  {true, false, true, false},
        {true, true, true, false},
    };
    // The panel ignores the mouse in just one combination: click-through on, Option up and not
    // editing. Either Option or editing is enough to let clicks in.
    for (const ClickThroughCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "clickThrough " << c.isClickThrough << " option " << c.optionKeyDown
                                        << " editing " << c.editing);
        first.isClickThrough = c.isClickThrough;
        start();
        if (c.editing) controller->beginEditing(std::nullopt);
        refresh({.optionKeyDown = c.optionKeyDown});
        EXPECT_EQ(panel->ignoring, c.ignoresMouse);
    }
}

TEST_F(NoteWindowControllerTest, OptionTogglesClickThroughLiveAndEditingLetsMouseEventsIn) {
    first.isClickThrough = true;
    start();
    refresh();
    ASSERT_TRUE(panel->ignoring);
    panel->calls.clear();
    refresh({.optionKeyDown = true});
    refresh({.optionKeyDown = true});
    // Option is up again here, as the pass falls back to its defaults. The repeated pass before it
    // must leave no third entry in the log.
    refresh();
    EXPECT_EQ(panel->calls,
              (QStringList{QStringLiteral("setIgnoresMouseEvents false"), QStringLiteral("setIgnoresMouseEvents true")}));

    // Editing lets mouse events in at once, not only at the next refresh.
    controller->beginEditing(std::nullopt);
    // Checked with no refresh in between: a user who has just opened the editor must be able to
    // click in it straight away.
    EXPECT_FALSE(panel->ignoring);
    controller->endEditing(false);
    refresh();
    EXPECT_TRUE(panel->ignoring);
}

// ---------------------------------------------------------------------------------------------
// Drag

TEST_F(NoteWindowControllerTest, DragKeepsTheFrameUntilTheButtonIsFoundUpAndThenStoresAFreePlacement) {
    startShown();
    const Rect dropped{500, 600, 220, 35};
    controller->setDragStart(NoteDrag({100, 100}, panel->currentFrame, screens.list));
    // Moves the panel the way a drag in progress would. The stored placement still says top left,
    // so a refresh that applied it now would pull the note from under the pointer.
    panel->setFrameOrigin(dropped.origin());
    pointer.buttons = MouseButton::left;
    refresh();
    EXPECT_EQ(panel->currentFrame, dropped);
    EXPECT_EQ(note().placement, NotePlacement::topLeft());
    EXPECT_TRUE(controller->dragStart().has_value());

    // The mouse-up went elsewhere; another button down is no drag of the note.
    pointer.buttons = MouseButton::right;
    panel->calls.clear();
    refresh();
    EXPECT_FALSE(controller->dragStart().has_value());
    // A free placement counts from the top left of the screen's full frame. The dropped panel's
    // top is at 600 + 35 = 635, which is 1080 - 635 = 445 points below the top of the screen.
    EXPECT_EQ(note().placement, NotePlacement::free(500, 1080 - 635));
    EXPECT_EQ(note().screenID, QStringLiteral("main"));
    // The stored placement gives back the frame where it was dropped.
    EXPECT_EQ(panel->currentFrame, dropped);
    // The log was cleared before the refresh that ended the drag, so this shows that the stored
    // placement led to the frame already in force and no move was needed.
    EXPECT_EQ(callCount(QStringLiteral("setFrame 500 600 220 35")), 0);
}

TEST_F(NoteWindowControllerTest, ADropBelongsToTheScreenTheDragLeftThePanelOnWithOffsetsFromItsFullFrame) {
    screens.list = {mainScreen(), rightScreen()};
    startShown();
    // Held 10 points from its top-left corner, and brought 70 points onto the main screen, 150 onto
    // the right one: its centre is there.
    const Rect start = panel->currentFrame;
    // Pointer positions count y downwards from the top of the main screen, unlike panel frames,
    // hence the subtraction from 1080.
    const Point pressed{start.minX() + 10, 1080 - start.maxY() + 10};
    NoteDrag drag(pressed, start, screens.list);
    // The grip of 10 points is kept: a pointer at x 1860 puts the left edge at 1850, and one at y
    // 555 puts the top 545 below the main screen's top, so at 535 in frame coordinates and the
    // bottom at 500.
    const std::optional<Rect> moved = drag.follow({1860, 1080 - 535 + 10});
    ASSERT_EQ(moved, (Rect{1850, 500, 220, 35}));
    panel->setFrame(*moved);
    controller->setDragStart(drag);
    controller->finishDrag();
    EXPECT_FALSE(controller->dragStart().has_value());
    // The x offset is negative, -70, because the panel's left edge still lies on the main screen.
    // It is stored as dropped; bringing the panel inside the screen is left to the refresh.
    EXPECT_EQ(note().placement, NotePlacement::free(1850 - 1920, 900 - 535));
    EXPECT_EQ(note().screenID, QStringLiteral("right"));

    // The frame rule brings the panel inside the right screen.
    refresh();
    EXPECT_EQ(panel->currentFrame, (Rect{1920, 500, 220, 35}));
}

TEST_F(NoteWindowControllerTest, ADropOnAScreenThatIsGoneBelongsToTheScreenThePanelOverlapsMost) {
    const ScreenInfo gone = screenInfo(QStringLiteral("gone"), Rect{-1280, 0, 1280, 1080}, Rect{-1280, 0, 1280, 1080},
                                       Rect{-1280, 0, 1280, 1080}, false);
    screens.list = {mainScreen(), gone, rightScreen()};
    startShown();
    NoteDrag drag({-500, 300}, Rect{-600, 600, 220, 35}, screens.list);
    ASSERT_EQ(drag.screenID(), QStringLiteral("gone"));
    controller->setDragStart(drag);
    // Unplugged during the drag; 70 points on the main screen, 150 on the right one.
    screens.list = {mainScreen(), rightScreen()};
    // The drag object isn't told about this move, yet the placement expected below matches it:
    // `finishDrag` takes the dropped frame from the panel, and the drag supplies the screen while
    // that screen exists.
    panel->setFrame(Rect{1850, 500, 220, 35});
    controller->finishDrag();
    EXPECT_EQ(note().placement, NotePlacement::free(1850 - 1920, 900 - 535));
    EXPECT_EQ(note().screenID, QStringLiteral("right"));
}

TEST_F(NoteWindowControllerTest, FinishDragStoresNothingWithoutADragOrWithoutScreens) {
    startShown();
    const Note before = note();
    controller->finishDrag();
    EXPECT_EQ(note(), before);

    controller->setDragStart(NoteDrag({10, 10}, Rect{20, 20, 220, 35}, screens.list));
    // With no screen there is nothing to measure offsets from. The drag must still end, or later
    // refreshes would go on treating the note as held.
    screens.list.clear();
    controller->finishDrag();
    EXPECT_FALSE(controller->dragStart().has_value());
    EXPECT_EQ(note(), before);
}

// ---------------------------------------------------------------------------------------------
// Visibility

TEST_F(NoteWindowControllerTest, WithoutScreensThePanelIsOnlyOrderedOutAndComesBackWithThem) {
    first.isClickThrough = true;
    startShown();
    const Rect frame = panel->currentFrame;
    // Nothing else is applied: not the sharing, not click-through, not the frame.
    controller->refresh(note(), {}, false, true, true);
    EXPECT_EQ(panel->calls, QStringList{QStringLiteral("orderOut")});
    controller->refresh(note(), {}, false, true, true);
    EXPECT_EQ(panel->calls.size(), 1);
    // The last known maximum survives the lack of screens; 422 is the value from the full-height
    // main screen.
    EXPECT_EQ(session().maximumHeight.peek(), 422);

    refresh();
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(panel->currentFrame, frame);
}

TEST_F(NoteWindowControllerTest, HidingAnEditedNoteCommitsTheDraftReturnsTheFocusAndOrdersItOut) {
    startShown();
    edit(QStringLiteral("Acheter du pain\net du lait"));
    panel->calls.clear();
    // Hiding changes the store alone. The refresh that follows is where the controller notices it,
    // ends the edit and takes the panel away.
    store->hide(noteID);
    refresh();
    EXPECT_FALSE(session().isEditing.peek());
    EXPECT_EQ(note().content, NoteContent::text(QStringLiteral("Acheter du pain\net du lait")));
    EXPECT_THAT(focusReturns, ElementsAre(std::optional(editorApp)));
    EXPECT_FALSE(controller->previousApp().has_value());
    EXPECT_FALSE(panel->visible);
    EXPECT_FALSE(panel->allowsKey);
    // The focus goes back before the panel goes.
    EXPECT_EQ(panel->calls.indexOf(QStringLiteral("setAllowsKeyStatus false")) + 1,
              panel->calls.indexOf(QStringLiteral("orderOut")));

    // The panel losing the focus afterwards changes nothing more.
    loop.runUntilIdle();
    EXPECT_EQ(focusReturns.size(), 1);
}

TEST_F(NoteWindowControllerTest, FullScreenDisplayHidesTheNoteUnlessItIsEdited) {
    startShown();
    refresh({.onFullScreenDisplay = true});
    EXPECT_FALSE(panel->visible);
    EXPECT_THAT(focusReturns, IsEmpty());
    refresh();
    EXPECT_TRUE(panel->visible);

    edit(QStringLiteral("brouillon"));
    panel->calls.clear();
    // An edited note stays up, since hiding it here would interrupt typing just because another
    // window went full screen.
    refresh({.onFullScreenDisplay = true});
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(session().isEditing.peek());
    EXPECT_EQ(callCount(QStringLiteral("orderOut")), 0);
}

TEST_F(NoteWindowControllerTest, ARefreshThatChangesNothingMakesNoPlatformCallAndWritesNoObservedValue) {
    first.isClickThrough = true;
    screens.list = {mainScreen(), rightScreen()};
    start();
    controller->contentHeightChanged(48);
    refresh({.excludeFromCapture = true});
    panel->calls.clear();
    loop.runUntilIdle();

    int passes = 0;
    // The tracked pass repeats the settings already applied. If a refresh wrote a value that it
    // also reads, it would trigger itself again and the passes would not come to rest.
    withObservationTracking([&] { refresh({.excludeFromCapture = true}); }, [&] { ++passes; });
    ChangeCounter sessionWrites([&] {
        session().isEditing.get();
        session().draft.get();
        session().contentHeight.get();
        session().maximumHeight.get();
    });
    refresh({.excludeFromCapture = true});
    loop.runUntilIdle();
    EXPECT_THAT(panel->calls, IsEmpty());
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(sessionWrites.changes(), 0);

    // The pass tracked the session values it depends on: a change of either starts the next one.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"content height", [&] { controller->contentHeightChanged(90); }},
        {"editing", [&] { controller->beginEditing(std::nullopt); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        int reruns = 0;
        // Tracking is set up afresh for each change. The count stays at 1 for `beginEditing` too,
        // although that call sets the draft as well as the editing state.
        withObservationTracking([&] { refresh({.excludeFromCapture = true}); }, [&] { ++reruns; });
        change();
        EXPECT_EQ(reruns, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST_F(NoteWindowControllerTest, BeginEditingOpensTheDraftOnThePlainTextAndAsksForTheFocus) {
    first.content = NoteContent::checklist({ChecklistItem::make(QStringLiteral("Pain")), ChecklistItem::make(QStringLiteral("Lait"))});
    first.isClickThrough = true;
    startShown();
    ASSERT_TRUE(panel->ignoring);
    panel->calls.clear();

    controller->beginEditing(editorApp);
    EXPECT_TRUE(session().isEditing.peek());
    EXPECT_EQ(session().draft.peek(), QStringLiteral("Pain\nLait"));
    EXPECT_EQ(controller->previousApp(), editorApp);
    // Key status has to be allowed before the panel is asked to become key, so the order of these
    // entries matters and not just their presence.
    EXPECT_EQ(panel->calls, (QStringList{QStringLiteral("setIgnoresMouseEvents false"), QStringLiteral("setAllowsKeyStatus true"),
                                         QStringLiteral("makeKeyAndOrderFront")}));
    EXPECT_TRUE(panel->key);

    // A second request while editing changes nothing.
    session().draft.set(QStringLiteral("Pain\nLait\nBeurre"));
    // Passing no application makes the second call distinguishable: had it been acted on, the
    // remembered application would be lost and the focus would have nowhere to return to.
    controller->beginEditing(std::nullopt);
    EXPECT_EQ(session().draft.peek(), QStringLiteral("Pain\nLait\nBeurre"));
    EXPECT_EQ(controller->previousApp(), editorApp);
    EXPECT_EQ(panel->calls.size(), 3);

    // The next refresh grows the panel to the editing height.
    refresh();
    EXPECT_EQ(panel->currentFrame.height, 124);
}

TEST_F(NoteWindowControllerTest, BeginEditingANoteGoneFromTheStoreDoesNothing) {
    startShown();
    store->deleteNote(noteID);
    controller->beginEditing(editorApp);
    EXPECT_FALSE(session().isEditing.peek());
    EXPECT_FALSE(controller->previousApp().has_value());
    EXPECT_THAT(panel->calls, IsEmpty());
}

struct EndCase {
    const char* name;
    // Takes the panel as well as the controller, because losing the focus starts at the panel and
    // reaches the controller from there.
    std::function<void(NoteWindowController&, test::FakeNotePanel&)> end;
    bool commits;
    bool returnsFocus;
};

TEST_F(NoteWindowControllerTest, EachWayOutOfTheEditorCommitsAndReturnsTheFocusAsTheUserMeant) {
    const EndCase cases[] = {
        // The done button or Ctrl+Return.
        {"done", [](NoteWindowController& c, test::FakeNotePanel&) { c.endEditing(true); }, true, true},
        // The user clicked elsewhere: the focus stays where the user put it.
        {"focus moved elsewhere", [](NoteWindowController&, test::FakeNotePanel& p) { p.resignKey(); }, true, false},
        // Escape.
        {"cancel", [](NoteWindowController& c, test::FakeNotePanel&) { c.cancelEditing(); }, false, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // `startShown()` rebuilds the store, the controller and the panel, but this list belongs
        // to the fixture and would carry entries over from the previous case.
        focusReturns.clear();
        startShown();
        edit(QStringLiteral("Nouveau texte"));
        c.end(*controller, *panel);
        loop.runUntilIdle();
        EXPECT_FALSE(session().isEditing.peek());
        EXPECT_EQ(note().content.plainText(), c.commits ? QStringLiteral("Nouveau texte") : QStringLiteral("Acheter du pain"));
        if (c.returnsFocus)
            EXPECT_THAT(focusReturns, ElementsAre(std::optional(editorApp)));
        else
            EXPECT_THAT(focusReturns, IsEmpty());
        EXPECT_FALSE(controller->previousApp().has_value());
        EXPECT_FALSE(panel->allowsKey);
        EXPECT_TRUE(panel->visible);

        // Ending again, or losing the focus later, does nothing more.
        controller->endEditing(true);
        controller->cancelEditing();
        panel->resignKey();
        loop.runUntilIdle();
        EXPECT_EQ(focusReturns.size(), c.returnsFocus ? 1 : 0);
    }
}

TEST_F(NoteWindowControllerTest, EveryEndOfAnEditThatCommitsKeepsTheTextAnInputMethodIsComposing) {
    const EndCase cases[] = {
        {"done", [](NoteWindowController& c, test::FakeNotePanel&) { c.endEditing(true); }, true, true},
        {"focus moved elsewhere", [](NoteWindowController&, test::FakeNotePanel& p) { p.resignKey(); }, true, false},
        {"note hidden",
         [this](NoteWindowController&, test::FakeNotePanel&) {
             // Hiding takes effect at the refresh, so this way out needs both steps, and the
             // fixture rather than the two arguments.
             store->hide(noteID);
             refresh();
         },
         true, true},
        {"cancel", [](NoteWindowController& c, test::FakeNotePanel&) { c.cancelEditing(); }, false, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        startShown();
        edit(QStringLiteral("水"));
        // Gives the view the chance to put its editor in place and load the draft into it, before
        // the composition is sent.
        loop.runUntilIdle();
        // "你好" is still underlined in the editor, as an input method shows what it composes.
        NoteEditorView* editor = controller->view()->editorView();
        ASSERT_NE(editor, nullptr);
        // The first argument is text still being composed and no commit string is set, so the
        // document doesn't contain it and the draft stays at "水". A commit that took the draft
        // alone would lose "你好".
        QInputMethodEvent composing(QStringLiteral("你好"), {});
        QCoreApplication::sendEvent(editor->editor(), &composing);
        ASSERT_EQ(editor->composition(), QStringLiteral("你好"));
        ASSERT_EQ(session().draft.peek(), QStringLiteral("水"));

        c.end(*controller, *panel);
        loop.runUntilIdle();
        // A committing end joins the composed text to the draft: "水" and "你好" give "水你好". Cancel
        // drops both and leaves the stored text.
        EXPECT_EQ(note().content.plainText(), c.commits ? QStringLiteral("水你好") : QStringLiteral("Acheter du pain"));
        EXPECT_FALSE(session().isEditing.peek());
    }
}

TEST_F(NoteWindowControllerTest, ReleaseFocusWithoutARememberedApplicationReturnsNone) {
    startShown();
    controller->beginEditing(std::nullopt);
    controller->releaseFocus(true);
    // One entry without a value, which differs from no entry: the focus was handed back, with no
    // particular application to receive it.
    EXPECT_THAT(focusReturns, ElementsAre(std::nullopt));
    EXPECT_FALSE(panel->allowsKey);
    // Still editing: only the focus was given up.
    EXPECT_TRUE(session().isEditing.peek());
}

// ---------------------------------------------------------------------------------------------
// Close

TEST_F(NoteWindowControllerTest, ClosingAnEditedNoteDropsTheDraftAndTakesThePanelDownForGood) {
    startShown();
    edit(QStringLiteral("Brouillon perdu"));
    controller->close();
    loop.runUntilIdle();
    EXPECT_FALSE(session().isEditing.peek());
    // Closing doesn't delete the note, so it can still be read from the store, with the text it
    // had before the edit.
    EXPECT_EQ(note().content.plainText(), QStringLiteral("Acheter du pain"));
    EXPECT_TRUE(panel->closed);
    EXPECT_FALSE(panel->visible);
    EXPECT_FALSE(panel->allowsKey);
    EXPECT_TRUE(controller->isClosed());
    EXPECT_EQ(panel->calls.mid(panel->calls.size() - 2), (QStringList{QStringLiteral("orderOut"), QStringLiteral("close")}));

    // Nothing brings it back.
    panel->calls.clear();
    // The note is still visible in the store, so an open controller would show it again at this
    // refresh. A closed one has to ignore it, along with further edits and a second close.
    refresh();
    controller->beginEditing(editorApp);
    controller->close();
    EXPECT_THAT(panel->calls, IsEmpty());
    EXPECT_FALSE(session().isEditing.peek());
}

}  // namespace
