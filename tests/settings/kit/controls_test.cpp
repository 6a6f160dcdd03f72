/*
 * Works the kit's controls as a user would, with mouse, key and hover events, and checks the bound
 * value, the state of the control and its animation. A control writes through its binding during
 * the event itself, while springs and changes made elsewhere need the manual loop to run. Tests
 * therefore check the value first, then advance the fake time to catch a movement halfway or at
 * rest. Most share a fixture with one loop, one environment and one window, and its teardown
 * demands that nothing is left scheduled. The slider's arithmetic is tested apart, without a
 * widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include "platform/observation.h"
#include "settings/kit/capsule_picker.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/key_cap.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/shadows.h"
#include "settings/kit/value_badge.h"
#include "support/manual_main_loop.h"

using namespace brim;
using namespace std::chrono_literals;

namespace {

// The members' order matters: they are destroyed in reverse, so the window and the controls inside
// it go first, while the environment and the loop they use still exist.
class ControlsTest : public ::testing::Test {
protected:
    // Runs while the window and its controls are still alive, so an animation that never settles
    // shows up as a pending entry. A test may thus end in mid-movement and leave the rest to these
    // three seconds.
    void TearDown() override {
        // Whatever moved has come to rest, and nothing keeps a timer.
        loop.advance(3s);
        EXPECT_EQ(loop.pendingCount(), 0);
    }

    // Puts `widget` alone in the window, by its frame, and shows it.
    template <typename W>
    W* place(W* widget) {
        // The window becomes the parent of the layout and, through it, of the widget, and deletes
        // both. A widget takes one layout, so call this at most once per test; tests with several
        // widgets build their own.
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        addKitWidget(*layout, widget, 1);
        window.show();
        loop.runUntilIdle();
        return widget;
    }

    static void enter(QWidget* widget) {
        // Sent straight to the widget, so hovering doesn't depend on where the real pointer is.
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget* widget) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
    // The centre of the visible frame, not of the widget, which can be larger to leave room around
    // its frame.
    static QPoint center(QWidget* widget) { return kitFrame(*widget).center().toPoint(); }

    test::ManualMainLoop loop;
    KitEnvironment env{loop};
    QWidget window;
};

}  // namespace

// MARK: - Switch

TEST_F(ControlsTest, SwitchTogglesByClickAndSpaceAndSlidesAlongItsSpring) {
    Observable<bool> value{false};
    auto* toggle = place(new GlossSwitch(env, {GlossTint::green()}, QStringLiteral("Gras")));
    toggle->setBinding(Binding<bool>::to(value));
    EXPECT_EQ(toggle->onProgress(), 0);
    EXPECT_EQ(kitFrame(*toggle).size(), QSizeF(42, 24));

    QTest::mouseClick(toggle, Qt::LeftButton, {}, center(toggle));
    // The value changes within the click, before any fake time passes; only the knob lags behind.
    EXPECT_TRUE(value.peek());
    EXPECT_TRUE(toggle->isChecked());
    loop.advance(80ms);
    // Early in the slide the knob must have left its start without having arrived. A jump or a
    // stalled spring would fail one of the two bounds.
    EXPECT_GT(toggle->onProgress(), 0.2);
    EXPECT_LT(toggle->onProgress(), 1);
    loop.advance(2s);
    // An exact comparison: the spring has to finish on its target, not merely close to it.
    EXPECT_EQ(toggle->onProgress(), 1);
    EXPECT_FALSE(toggle->isAnimating());

    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(value.peek());
}

TEST_F(ControlsTest, SwitchFollowsItsBindingAndShowsWhatTheOwnerKept) {
    Observable<bool> value{true};
    auto* toggle = place(new GlossSwitch(env, {GlossTint::blue()}, QStringLiteral("Barre des tâches")));
    toggle->setBinding(Binding<bool>::to(value));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->onProgress(), 1);  // the first value shows at once

    // Changed elsewhere: the knob slides there after the re-render.
    value.set(false);
    // The switch learns of an outside change from the loop, so its state is checked after this.
    loop.runUntilIdle();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(toggle->isAnimating());
    loop.advance(2s);
    EXPECT_EQ(toggle->onProgress(), 0);

    // An owner that refuses the change: the switch goes back to what it holds.
    int writes = 0;
    // The getter ignores what is written, like an owner that rejects the value. The switch must
    // read the binding again after writing instead of trusting its own toggle.
    toggle->setBinding({[] { return false; }, [&writes](const bool&) { ++writes; }});
    QTest::mouseClick(toggle, Qt::LeftButton, {}, center(toggle));
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(ControlsTest, DisabledSwitchNeitherTogglesNorGrows) {
    auto* toggle = place(new GlossSwitch(env, {GlossTint::pink()}, QStringLiteral("Masquer")));
    toggle->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, center(toggle));
    EXPECT_FALSE(toggle->isChecked());
    enter(toggle);
    loop.advance(1s);
    // Hovering is still recorded while disabled; only its effect on the scale is held back.
    EXPECT_TRUE(toggle->isHovering());
    EXPECT_EQ(toggle->faceScale(), 1);

    toggle->setEnabled(true);
    // No time passes after enabling, so the hover taken while disabled shows in full at once.
    EXPECT_NEAR(toggle->faceScale(), 1.06, 1e-3);
    // Its hit area is the capsule: the corner of its frame does nothing.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, kitFrame(*toggle).topLeft().toPoint() + QPoint(1, 1));
    // The frame is 42 by 24, so the round end has a radius of 12. The point (1, 1) lies about 15.6
    // from that end's centre at (12, 12), outside the capsule even when it has grown by 1.06.
    EXPECT_FALSE(toggle->isChecked());
}

// MARK: - Capsule picker

namespace {

enum class Kind { text, checklist, list };

// The order gives the segment indices the tests use: 0 for text, 1 for checklist, 2 for list.
QList<CapsulePicker<Kind>::Item> kinds() {
    return {{Kind::text, QStringLiteral("Texte"), QStringLiteral("text.alignleft"), GlossTint::orange()},
            {Kind::checklist, QStringLiteral("Liste à cocher"), QStringLiteral("checklist"), GlossTint::green()},
            {Kind::list, QStringLiteral("Liste"), QString(), GlossTint::teal()}};
}

}  // namespace

TEST_F(ControlsTest, PickerSelectsByMouseAndTheThumbSlidesToTheSegment) {
    Observable<Kind> kind{Kind::text};
    auto* picker = place(new CapsulePicker<Kind>(env, kinds(), Binding<Kind>::to(kind), false, QStringLiteral("Type")));
    QAbstractButton* first = picker->segmentButton(0);
    QAbstractButton* second = picker->segmentButton(1);
    // Both rectangles are in the picker's coordinates, so they can be compared directly.
    EXPECT_EQ(picker->thumbRect(), QRectF(first->geometry()));
    EXPECT_EQ(picker->thumbOpacity(), 1);

    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    EXPECT_EQ(kind.peek(), Kind::checklist);
    EXPECT_EQ(picker->selectedIndex(), 1);
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());
    // The thumb's shadows: on whole pixels while it slides (made once per pixel, not per
    // frame), where the thumb is at rest.
    auto shadowed = [&] {
        const QList<ShadowCaster*> casters = ShadowCaster::castersIn(*picker);
        EXPECT_EQ(casters.size(), 1);
        // A missing caster or shadow gives an empty rectangle, so the comparison fails instead of
        // the test reading past an empty list.
        return casters.isEmpty() || casters.first()->shadows().isEmpty() ? QRectF() : casters.first()->shadows().first().path.boundingRect();
    };
    loop.advance(3 * FrameClock::interval);  // the shadows as the third frame made them
    const QRectF moving = picker->thumbRect();
    // Strictly between the two segments: the thumb has set off and not yet arrived, so the
    // rounding below is tested on a position in motion.
    EXPECT_GT(moving.left(), first->geometry().left());
    EXPECT_LT(moving.left(), second->geometry().left());
    const QRectF shadow = shadowed();
    // Each edge is rounded by itself, while the thumb keeps its fractional position.
    EXPECT_EQ(shadow.left(), std::round(moving.left()));
    EXPECT_EQ(shadow.right(), std::round(moving.right()));
    loop.advance(2s);
    EXPECT_EQ(picker->thumbRect(), QRectF(second->geometry()));
    EXPECT_EQ(shadowed(), picker->thumbRect());
}

TEST_F(ControlsTest, PickerWithoutAMatchingValueShowsNoThumbUntilAChoice) {
    Observable<int> value{7};
    auto* picker = place(new CapsulePicker<int>(
        env, {{1, QStringLiteral("Un"), {}, GlossTint::blue()}, {2, QStringLiteral("Deux"), {}, GlossTint::red()}},
        Binding<int>::to(value)));
    // 7 matches neither item, which is reported as no index rather than as a default segment.
    EXPECT_EQ(picker->selectedIndex(), std::nullopt);
    EXPECT_EQ(picker->thumbOpacity(), 0);
    EXPECT_FALSE(picker->segmentButton(0)->isChecked());
    EXPECT_FALSE(picker->segmentButton(1)->isChecked());

    QTest::mouseClick(picker->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(value.peek(), 2);
    // The thumb comes in where the segment is, fading in rather than sliding.
    EXPECT_EQ(picker->thumbRect(), QRectF(picker->segmentButton(1)->geometry()));
    // The position was checked before any time passed; only the opacity needs the loop.
    loop.advance(2s);
    EXPECT_EQ(picker->thumbOpacity(), 1);
}

TEST_F(ControlsTest, PickingTheSelectedSegmentWritesItAgainAndNothingMoves) {
    int writes = 0;
    Kind stored = Kind::checklist;
    auto* picker = place(new CapsulePicker<Kind>(env, kinds(), {[&] { return stored; }, [&](const Kind& k) {
                                                                     stored = k;
                                                                     ++writes;
                                                                 }}));
    QTest::mouseClick(picker->segmentButton(1), Qt::LeftButton);
    // A click on the selected segment still reaches the owner, which may act on the repeated
    // choice, but the thumb has nowhere to go.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(stored, Kind::checklist);
    EXPECT_FALSE(picker->isAnimating());
    EXPECT_TRUE(picker->segmentButton(1)->isChecked());
}

TEST_F(ControlsTest, PickerWorksFromTheKeyboard) {
    Observable<Kind> kind{Kind::checklist};
    // A button ahead of the picker gives Tab a place to start from. It is added to the window
    // first, and so comes first in the tab order.
    auto* before = new QPushButton(QStringLiteral("avant"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    auto* picker = new CapsulePicker<Kind>(env, kinds(), Binding<Kind>::to(kind));
    layout->addWidget(picker);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::OtherFocusReason);
    // Focus needs an active window. Without one the key checks below would fail for an unrelated
    // reason, so the test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Tab reaches the selected segment only.
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), picker->segmentButton(1));
    // The other segments are out of the tab order, which makes the picker a single stop; the
    // arrows move inside it.
    EXPECT_EQ(picker->segmentButton(0)->focusPolicy(), Qt::NoFocus);

    // Arrows pick the neighbours, with the focus; nothing wraps around.
    QTest::keyClick(picker->segmentButton(1), Qt::Key_Right);
    EXPECT_EQ(kind.peek(), Kind::list);
    EXPECT_EQ(QApplication::focusWidget(), picker->segmentButton(2));
    EXPECT_TRUE(picker->isAnimating());
    QTest::keyClick(picker->segmentButton(2), Qt::Key_Right);
    // Already at the last segment, so Right changes nothing.
    EXPECT_EQ(kind.peek(), Kind::list);
    QTest::keyClick(picker->segmentButton(2), Qt::Key_Left);
    QTest::keyClick(picker->segmentButton(1), Qt::Key_Up);
    // Left goes from list to checklist, then Up goes from checklist to text: Up steps back just as
    // Left does.
    EXPECT_EQ(kind.peek(), Kind::text);
    // The tab stop moves with the selection, so Tab later returns to the chosen segment.
    EXPECT_EQ(picker->segmentButton(0)->focusPolicy(), Qt::TabFocus);

    // A change from elsewhere moves the selection without the spring.
    loop.advance(2s);
    kind.set(Kind::list);
    loop.runUntilIdle();
    EXPECT_EQ(picker->selectedIndex(), 2);
    // The spring is kept for the user's own choices, as with the arrows above.
    EXPECT_FALSE(picker->isAnimating());

    // Space picks the focused segment.
    picker->segmentButton(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker->segmentButton(0), Qt::Key_Space);
    EXPECT_EQ(kind.peek(), Kind::text);
}

TEST_F(ControlsTest, PickerSegmentsKeepTheirMinimumWidthInTheNormalVariantOnly) {
    Observable<int> value{1};
    // A one-letter label is narrower than 54 by itself, so the normal picker's width comes from
    // the minimum and the large one shows what happens without it.
    const QList<CapsulePicker<int>::Item> items{{1, QStringLiteral("A"), {}, GlossTint::blue()}};
    CapsulePicker<int> normal(env, items, Binding<int>::to(value));
    CapsulePicker<int> large(env, items, Binding<int>::to(value), true);
    EXPECT_GE(normal.segmentButton(0)->sizeHint().width(), 54);
    EXPECT_LT(large.segmentButton(0)->sizeHint().width(), 54);
    EXPECT_GT(large.segmentButton(0)->sizeHint().height(), normal.segmentButton(0)->sizeHint().height());
}

// MARK: - Slider

TEST(GlossSliderSnapping, PointerPositionsGiveSnappedValuesInTheRange) {
    // One pointer position on a slider of the given width, its range and step, and the value it
    // should give. A step of 0 means no snapping.
    struct Case {
        qreal x, width;
        double lower, upper, step, expected;
    };
    // Width 178: the knob's centre travels 160 points, from x = 9 to x = 169.
    const Case cases[] = {
        {9, 178, 0.4, 1.0, 0.05, 0.4},          // the leading end
        {169, 178, 0.4, 1.0, 0.05, 1.0},        // the trailing end
        {-50, 178, 0.4, 1.0, 0.05, 0.4},        // past either end: pinned
        {400, 178, 0.4, 1.0, 0.05, 1.0},
        {9 + 80, 178, 0.4, 1.0, 0.05, 0.7},     // the middle
        {9 + 80, 178, 0.4, 1.0, 0, 0.7},        // continuous
        {9 + 33, 178, 0.4, 1.0, 0, 0.4 + 0.6 * 33 / 160},
        {9 + 58, 178, 10, 28, 1, 17},           // 16.525 -> 17
        {9 + 56, 178, 10, 28, 1, 16},           // 16.3 -> 16
        {9 + 100, 178, 120, 480, 10, 350},      // 345 -> 350, halves away from zero
        {9 + 99, 178, 120, 480, 10, 340},       // 342.75 -> 340
        {50, 178, 0.5, 0.5, 0.05, 0.5},         // a range of zero width gives the lower bound
        {4, 10, 0, 20, 1, 0},                   // narrower than the knob: the travel is 1 point
        {10, 10, 0, 20, 1, 20},
    };
    // In the two narrow cases the travel can't fall below 1 point: x = 4 lies before the knob's
    // start at 9 and gives 0, while x = 10 gives (10 - 9) / 1, the full range.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(GlossSlider::valueAt(c.x, c.width, c.lower, c.upper, c.step), c.expected)
            << "x " << c.x << " width " << c.width << " range " << c.lower << "..." << c.upper << " step " << c.step;
    }
    // Halves go away from zero: 0.6249 is 12 steps of 0.05, 0.625 is 13.
    EXPECT_DOUBLE_EQ(GlossSlider::snapped(0.6249, 0.4, 1.0, 0.05), 12 * 0.05);
    // 0.625 / 0.05 is 12.5, which rounds up to 13 steps, or 0.65. Steps are counted from zero, not
    // from the lower bound.
    EXPECT_DOUBLE_EQ(GlossSlider::snapped(0.625, 0.4, 1.0, 0.05), 13 * 0.05);
    EXPECT_DOUBLE_EQ(GlossSlider::snapped(0.975, 0.4, 1.0, 0.05), 1.0);
    // Two steps would give 0.1, below the range, so the result is pinned to the lower bound.
    EXPECT_DOUBLE_EQ(GlossSlider::snapped(0.1, 0.4, 1.0, 0.05), 0.4);
    // A range without width has no fraction to compute; it yields 0 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(GlossSlider::fractionOf(5, 5, 5), 0);
}

TEST_F(ControlsTest, SliderJumpsOnAClickFollowsADragAndWritesOncePerStep) {
    double stored = 0.5;
    QList<double> writes;
    // The plain getter and setter record each write, so repeated writes of one value would show up
    // in the list.
    auto* slider = place(new GlossSlider(env, {[&] { return stored; }, [&](const double& v) {
                                                   stored = v;
                                                   writes.append(v);
                                               }},
                                         0.4, 1.0, 0.05, GlossTint::indigo()));
    // The frame gets 178 of these points, which gives the knob the same 160 points of travel as in
    // the snapping cases.
    slider->setFixedWidth(178 + 6);
    loop.runUntilIdle();
    // The new width reaches the layout through Qt's own event queue, which the manual loop doesn't
    // stand for, so both are run.
    QApplication::processEvents();
    const QRectF frame = kitFrame(*slider);
    // The positions below assume this width, so with another one they would mean nothing.
    ASSERT_EQ(frame.width(), 178);
    auto at = [&](qreal x) { return QPoint(static_cast<int>(frame.left() + x), static_cast<int>(frame.center().y())); };

    QTest::mousePress(slider, Qt::LeftButton, {}, at(9 + 80));
    EXPECT_DOUBLE_EQ(stored, 0.7);
    EXPECT_TRUE(slider->isDragging());
    loop.advance(1s);
    EXPECT_NEAR(slider->knobScale(), 1.18, 1e-3);
    // Within one step nothing is written; each step crossed writes once.
    for (qreal x = 9 + 80; x <= 9 + 120; x += 1) QTest::mouseMove(slider, at(x));
    // The release is at the last position of the drag and must not add a write of its own.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(9 + 120));
    EXPECT_FALSE(slider->isDragging());
    EXPECT_EQ(writes.size(), 1 + 3);  // 0.7, then 0.75, 0.8, 0.85
    EXPECT_DOUBLE_EQ(stored, 0.85);
    // 0.85 is (0.85 - 0.4) / 0.6 = 0.75 of the range, so the knob's centre is 120 points along its
    // travel.
    EXPECT_EQ(slider->knobRect().center().x() - frame.left(), 9 + 0.75 * 160);
}

TEST_F(ControlsTest, SliderMovesByStepsFromTheKeyboard) {
    Observable<double> value{14};
    auto* slider = place(new GlossSlider(env, Binding<double>::to(value), 10, 28, 1, GlossTint::teal()));
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(value.peek(), 15);
    QTest::keyClick(slider, Qt::Key_PageDown);
    // Page Down moves by more than one step, and the result stays within the range.
    EXPECT_EQ(value.peek(), 10);
    QTest::keyClick(slider, Qt::Key_Left);
    // At the lower bound another step down has no effect.
    EXPECT_EQ(value.peek(), 10);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(value.peek(), 28);
    // A stored value off the grid is shown as it is, and the next step lands on the grid.
    value.set(13.4);
    loop.runUntilIdle();
    EXPECT_EQ(slider->value(), 13.4);
    QTest::keyClick(slider, Qt::Key_Up);
    // One step from 13.4 is 14.4, which snaps to 14. Stepping without snapping would keep the
    // value off the grid for good.
    EXPECT_EQ(value.peek(), 14);
}

TEST_F(ControlsTest, SliderKnobGrowsUnderThePointer) {
    Observable<double> value{0.5};
    auto* slider = place(new GlossSlider(env, Binding<double>::to(value), 0, 1, 0, GlossTint::pink()));
    enter(slider);
    loop.advance(1s);
    // Hovering alone grows the knob less than dragging does, which took it to 1.18 above.
    EXPECT_NEAR(slider->knobScale(), 1.08, 1e-3);
    leave(slider);
    loop.advance(1s);
    EXPECT_EQ(slider->knobScale(), 1);
}

// MARK: - Buttons

TEST_F(ControlsTest, CircleButtonActsAndGrowsOnlyWhileEnabled) {
    int presses = 0;
    auto* button = place(new GlossCircleButton(env, QStringLiteral("plus"), GlossTint::blue(), 28, true,
                                               QStringLiteral("Nouvelle note"), [&] { ++presses; }));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Nouvelle note"));
    EXPECT_EQ(kitFrame(*button).size(), QSizeF(28, 28));
    QTest::mouseClick(button, Qt::LeftButton, {}, center(button));
    EXPECT_EQ(presses, 1);
    enter(button);
    loop.advance(1s);
    EXPECT_NEAR(button->faceScale(), 1.12, 1e-3);

    // Disabled, it never hovers: no growth, thin border, grey.
    button->setEnabled(false);
    // Disabling drops the hover at once, without a leave event. The switch differs: it goes on
    // hovering while disabled.
    EXPECT_FALSE(button->isHovering());
    leave(button);
    // A fresh entry while disabled must not start a hover either.
    enter(button);
    loop.advance(1s);
    EXPECT_FALSE(button->isHovering());
    EXPECT_EQ(button->faceScale(), 1);
    QTest::mouseClick(button, Qt::LeftButton, {}, center(button));
    // Still the one press from before it was disabled.
    EXPECT_EQ(presses, 1);
}

TEST_F(ControlsTest, GlossButtonShrinksWhenPressedAndADisabledOneStillWidensItsShadow) {
    auto* button = place(new GlossButton(env, QStringLiteral("Modifier"), {GlossTint::blue()}, QStringLiteral("pencil.line")));
    enter(button);
    loop.advance(1s);
    EXPECT_NEAR(button->faceScale(), 1.04, 1e-3);
    QTest::mousePress(button, Qt::LeftButton, {}, center(button));
    loop.advance(1s);
    EXPECT_NEAR(button->faceScale(), 0.96, 1e-3);  // pressed wins over hovering
    // No leave event was sent, so the button is still hovered after the release.
    QTest::mouseRelease(button, Qt::LeftButton, {}, center(button));
    loop.advance(1s);

    button->setEnabled(false);
    loop.runUntilIdle();
    EXPECT_TRUE(button->isHovering());
    // Unlike the circle button, this one keeps its hover when disabled; the face returns to its
    // normal size and the shadow alone shows the pointer.
    EXPECT_EQ(button->faceScale(), 1);
    const KitShadow shadow = button->findChild<ShadowCaster*>()->shadows().first();
    EXPECT_NEAR(shadow.radius, 10, 1e-3);
    EXPECT_NEAR(shadow.color.alphaF(), 0.3, 0.01);
}

// MARK: - Key caps, badges and rows

TEST_F(ControlsTest, KeyCapsAndBadgesKeepTheirMinimumSizes) {
    EXPECT_EQ(KeyCap::frameSize(QStringLiteral("P")), QSizeF(26, 26));
    // A single symbol gets the same minimum width as a letter, so caps in a shortcut line up.
    EXPECT_EQ(KeyCap::frameSize(QStringLiteral("⌃")).width(), 26);
    EXPECT_GE(KeyCap::frameSize(QStringLiteral("F1")).width(), 36);
    EXPECT_GT(KeyCap::frameSize(QStringLiteral("Espace")).width(), KeyCap::frameSize(QStringLiteral("F1")).width());

    ValueBadge narrow(env, QStringLiteral("5"), GlossTint::orange());
    ValueBadge wide(env, QStringLiteral("Version 12.4 (1234)"), GlossTint::orange());
    EXPECT_EQ(narrow.sizeHint().width(), 58);
    EXPECT_GT(wide.sizeHint().width(), 58);
    narrow.setText(QStringLiteral("100 %"));
    // The longer text still fits the minimum, so a percentage that changes from one digit to three
    // doesn't shift the row.
    EXPECT_EQ(narrow.sizeHint().width(), 58);
}

TEST_F(ControlsTest, RowFootnoteWrapsAndTheRowGrows) {
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new SettingsRow(env, QStringLiteral("power"), GlossTint::green(), QStringLiteral("Ouvrir à la connexion"),
                                  std::nullopt, new GlossSwitch(env, {GlossTint::green()}, QStringLiteral("Ouvrir")));
    auto* noted = new SettingsRow(env, QStringLiteral("power"), GlossTint::green(), QStringLiteral("Ouvrir à la connexion"),
                                  QString(QStringLiteral("Une note assez longue pour passer à la ligne. ")).repeated(4),
                                  new GlossSwitch(env, {GlossTint::green()}, QStringLiteral("Ouvrir")));
    layout->addWidget(plain);
    layout->addWidget(noted);
    // Takes up the spare height of the window. Otherwise the rows could be stretched, and their
    // heights would say nothing about their contents.
    layout->addStretch(1);
    // Narrow enough that the repeated note needs several lines beside the switch.
    window.resize(420, 400);
    window.show();
    loop.runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(plain->footnoteLabel(), nullptr);
    // The label is used right below, so a missing one must end the test here.
    ASSERT_NE(noted->footnoteLabel(), nullptr);
    const int line = noted->footnoteLabel()->fontMetrics().height();
    EXPECT_GE(noted->footnoteLabel()->height(), 3 * line);
    // The height the wrapped label needs has to reach the row as well, or the text would be cut
    // off.
    EXPECT_GT(noted->height(), plain->height() + 2 * line);
    // The note wraps before the switch instead of running underneath it.
    EXPECT_LE(noted->footnoteLabel()->geometry().right(), noted->trailing()->geometry().left());
}

TEST_F(ControlsTest, RowTakesATintedWashUnderThePointer) {
    // No footnote and no trailing control: a bare row must still react to the pointer.
    auto* row = place(new SettingsRow(env, QStringLiteral("power"), GlossTint::green(), QStringLiteral("Titre"), std::nullopt, nullptr));
    enter(row);
    loop.advance(90ms);
    EXPECT_GT(row->hoverProgress(), 0.5);
    EXPECT_LT(row->hoverProgress(), 1);
    loop.advance(100ms);
    // 190 ms after entering, the wash is complete, and exactly so; at 90 ms it was past half but
    // not yet done.
    EXPECT_EQ(row->hoverProgress(), 1);
}
