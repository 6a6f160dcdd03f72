// The Option-key monitor over modifier and button states set by the test, on a virtual clock.
#include <gtest/gtest.h>

#include <memory>

#include "desktop/modifier_key_monitor.h"
#include "support/fake_pointer.h"
#include "support/change_counter.h"
#include "support/manual_main_loop.h"

namespace brim {
namespace {

using namespace std::chrono_literals;

// Tests set the fake pointer's state with hold() and then advance the clock, because the running
// monitor reads that state only on its timer ticks. The monitor is declared last, so it is
// destroyed before the pointer and loop it uses.
class ModifierKeyMonitorTest : public ::testing::Test {
protected:
    test::FakePointer pointer;
    test::ManualMainLoop loop;
    ModifierKeyMonitor monitor{pointer, loop};

    // Replaces both states at once; leaving out `buttons` means that none is pressed.
    void hold(ModifierKeys modifiers, quint32 buttons = 0) {
        pointer.modifiers = modifiers;
        pointer.buttons = buttons;
    }

};

TEST_F(ModifierKeyMonitorTest, PollsEveryTenthOfASecondFromTheFirstTick) {
    hold(ModifierKey::option);
    monitor.start();
    EXPECT_TRUE(monitor.isRunning());
    const QList<test::ManualMainLoop::TimerInfo> timers = loop.timers();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0].repeating);
    EXPECT_EQ(timers[0].interval, 100ms);
    EXPECT_EQ(timers[0].tolerance, 30ms);

    // Option is held from before the start, yet it is not reported until the first tick: starting
    // does not read the keys.
    loop.advance(99ms);
    EXPECT_FALSE(monitor.isOptionDown());
    loop.advance(1ms);
    EXPECT_TRUE(monitor.isOptionDown());
    hold({});
    loop.advance(100ms);
    EXPECT_FALSE(monitor.isOptionDown());
}

TEST_F(ModifierKeyMonitorTest, OptionStaysDownWhileAButtonPressedWithItIsHeld) {
    struct Step {
        const char* what;
        ModifierKeys modifiers;
        quint32 buttons;
        bool optionDown;
    };
    // The steps build on each other and cannot be reordered. A button alone gives false, but once
    // Option has been down the same button keeps it true. The hold passes from left to right and
    // ends only when no button is left, after which a new press gives false again.
    const Step steps[] = {
        {"button alone", {}, MouseButton::left, false},
        {"nothing", {}, 0, false},
        {"Option with other modifiers", ModifierKey::option | ModifierKey::shift, 0, true},
        {"Option and left button", ModifierKey::option, MouseButton::left, true},
        {"Option let go, button held", {}, MouseButton::left, true},
        {"another button joins", {}, MouseButton::left | MouseButton::right, true},
        {"first button released", {}, MouseButton::right, true},
        {"last button released", {}, 0, false},
        {"button pressed again without Option", {}, MouseButton::left, false},
        {"Command and Control are not Option", ModifierKey::command | ModifierKey::control, 0, false},
    };
    monitor.start();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        hold(s.modifiers, s.buttons);
        // Exactly one tick per step.
        loop.advance(100ms);
        EXPECT_EQ(monitor.isOptionDown(), s.optionDown);
    }
}

TEST_F(ModifierKeyMonitorTest, PublishesOnlyChanges) {
    monitor.start();
    test::ChangeCounter counter([this] { static_cast<void>(monitor.isOptionDown()); });
    loop.advance(500ms);
    EXPECT_EQ(counter.changes(), 0);

    hold(ModifierKey::option);
    loop.advance(500ms);
    EXPECT_EQ(counter.changes(), 1);
    // Option goes up and the button goes down between two ticks, so no tick sees them together.
    // Option was down at the last tick, which is enough to keep it down, and nothing is published.
    hold({}, MouseButton::left);
    loop.advance(500ms);
    EXPECT_EQ(counter.changes(), 1);
    // Releasing the button ends the hold, which is the second change.
    hold({});
    loop.advance(500ms);
    EXPECT_EQ(counter.changes(), 2);
}

TEST_F(ModifierKeyMonitorTest, StopWhileOptionIsHeldClearsAtOnce) {
    hold(ModifierKey::option);
    monitor.start();
    loop.advance(100ms);
    ASSERT_TRUE(monitor.isOptionDown());
    test::ChangeCounter counter([this] { static_cast<void>(monitor.isOptionDown()); });

    // The result is cleared and published by stop() itself, without waiting for a tick.
    monitor.stop();
    EXPECT_FALSE(monitor.isOptionDown());
    EXPECT_EQ(counter.changes(), 1);
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(loop.timers().isEmpty());
    // The fake still reports Option as held, so a leftover tick would set the result again.
    loop.advance(1s);
    EXPECT_FALSE(monitor.isOptionDown());

    // A stopped monitor notifies nobody when stopped again.
    monitor.stop();
    EXPECT_EQ(counter.changes(), 1);
}

TEST_F(ModifierKeyMonitorTest, StartAndStopInTheSameStateChangeNothing) {
    monitor.start();
    // Half an interval passes, so a restarted timer would show up in the time left.
    loop.advance(50ms);
    monitor.start();
    // Still the first timer: the next tick is 50 ms away, not 100.
    ASSERT_EQ(loop.timers().size(), 1);
    EXPECT_EQ(loop.timers()[0].dueIn, 50ms);
    monitor.stop();
    monitor.stop();
    EXPECT_TRUE(loop.timers().isEmpty());
}

TEST_F(ModifierKeyMonitorTest, MonitorThatIsGoneIsNotCalled) {
    int reads = 0;
    // Counts the reads of the modifier keys, so a tick that outlives the monitor shows up as an
    // extra read. The counter is a reference to the test's own variable.
    struct CountingPointer final : PointerPort {
        int& reads;
        explicit CountingPointer(int& r) : reads(r) {}
        ModifierKeys modifierFlags() const override {
            ++reads;
            return {};
        }
        quint32 pressedMouseButtons() const override { return 0; }
        Point mouseLocation() const override { return {}; }
        Point mouseDisplayLocation() const override { return {}; }
    } counting(reads);
    auto owned = std::make_unique<ModifierKeyMonitor>(counting, loop);
    owned->start();
    loop.advance(100ms);
    ASSERT_EQ(reads, 1);
    // The timer is still running at this point; the second that follows would otherwise bring ten
    // more reads.
    owned.reset();
    loop.advance(1s);
    EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace brim
