// The virtual-time loop that every other test relies on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QStringList>

#include "support/manual_main_loop.h"

using namespace std::chrono_literals;
using brim::TimerHandle;
using brim::test::ManualMainLoop;

namespace {

class ManualMainLoopTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    QStringList log;
    const ManualMainLoop::TimePoint start = loop.now();

    // Logs `name` with the virtual time, in ms since the start, at which it ran.
    std::function<void()> note(const QString& name) {
        // The clock is read when the returned function runs, not when note() is called, so a timer
        // due at 200 ms logs "name@200". The function keeps a pointer to the fixture and must not
        // outlive it.
        return [this, name] {
            log << QStringLiteral("%1@%2").arg(name).arg(std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - start).count());
        };
    }
};

}  // namespace

TEST_F(ManualMainLoopTest, PostedTasksRunInOrderIncludingThosePostedWhileRunning) {
    // The first task posts "c" while the queue is being run. It joins behind "b", which was
    // already waiting, and still runs in the same runUntilIdle() call.
    loop.post([this] {
        log << QStringLiteral("a");
        loop.post(note(QStringLiteral("c")));
    });
    loop.post(note(QStringLiteral("b")));
    EXPECT_TRUE(log.isEmpty()) << "nothing runs before the test lets the loop run";
    EXPECT_EQ(loop.pendingCount(), 2);
    loop.runUntilIdle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("a"), QStringLiteral("b@0"), QStringLiteral("c@0")}));
    EXPECT_EQ(loop.pendingCount(), 0);
    EXPECT_EQ(loop.now(), start);
}

TEST_F(ManualMainLoopTest, TimersFireInDueOrderWithTheClockAtTheirDueTime) {
    // The timers are made out of due order, so the log can only come out right if the loop sorts
    // them by due time. The handles are kept in variables because dropping one would cancel its
    // timer.
    auto late = loop.after(900ms, note(QStringLiteral("late")));
    auto early = loop.after(200ms, [this] {
        note(QStringLiteral("early"))();
        loop.post(note(QStringLiteral("posted by early")));
    });
    auto tieFirst = loop.after(500ms, note(QStringLiteral("tie 1")));
    auto tieSecond = loop.after(500ms, note(QStringLiteral("tie 2")));
    loop.runUntilIdle();
    EXPECT_TRUE(log.isEmpty());

    // Stops one millisecond short of the two 500 ms timers. The task posted by the 200 ms timer
    // runs before the clock moves on, which is why it is logged at 200 and not at 499.
    loop.advance(499ms);
    EXPECT_EQ(log, (QStringList{QStringLiteral("early@200"), QStringLiteral("posted by early@200")}));
    EXPECT_TRUE(tieFirst.isActive());
    EXPECT_FALSE(early.isActive());

    // Timers due at the same time fire in the order they were made. The clock then covers the
    // whole requested span, 499 + 1000 = 1499 ms, although the last timer was due at 900.
    loop.advance(1s);
    EXPECT_EQ(log.mid(2), (QStringList{QStringLiteral("tie 1@500"), QStringLiteral("tie 2@500"), QStringLiteral("late@900")}));
    EXPECT_EQ(loop.now(), start + 1499ms);
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(ManualMainLoopTest, ZeroAndNegativeDelaysRunWithoutMovingTheClock) {
    auto zero = loop.after(0ms, note(QStringLiteral("zero")));
    auto negative = loop.after(-5ms, note(QStringLiteral("negative")));
    loop.runUntilIdle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("zero@0"), QStringLiteral("negative@0")}));
}

TEST_F(ManualMainLoopTest, CancelledOrDroppedTimersNeverFire) {
    auto cancelled = loop.after(100ms, note(QStringLiteral("cancelled")));
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());
    { auto dropped = loop.after(100ms, note(QStringLiteral("dropped"))); }
    auto replaced = loop.after(100ms, note(QStringLiteral("replaced")));
    // Assigning over a handle cancels the timer it held, so only the 300 ms one is left.
    replaced = loop.after(300ms, note(QStringLiteral("replacement")));
    auto detached = loop.after(200ms, note(QStringLiteral("detached")));
    // A detached timer no longer depends on its handle. It and the replacement are the two still
    // pending.
    detached.detach();
    EXPECT_EQ(loop.pendingCount(), 2);

    loop.advance(1s);
    EXPECT_EQ(log, (QStringList{QStringLiteral("detached@200"), QStringLiteral("replacement@300")}));
}

TEST_F(ManualMainLoopTest, CancelledTimerReleasesItsTaskAtOnce) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> weak = captured;
    // After captured.reset() the task holds the only strong reference, so the weak pointer shows
    // exactly when the loop lets go of the task.
    auto handle = loop.after(100ms, [captured] {});
    captured.reset();
    EXPECT_FALSE(weak.expired());
    handle.cancel();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ManualMainLoopTest, RepeatingTimerTicksEveryIntervalUntilCancelledFromItsOwnTask) {
    TimerHandle timer;
    int ticks = 0;
    timer = loop.every(2s, 500ms, [&] {
        note(QStringLiteral("tick"))();
        if (++ticks == 3) timer.cancel();
    });
    ASSERT_EQ(loop.timers().size(), 1);
    EXPECT_EQ(loop.timers().front().interval, 2s);
    EXPECT_EQ(loop.timers().front().tolerance, 500ms);
    EXPECT_TRUE(loop.timers().front().repeating);

    loop.advance(5s);
    EXPECT_EQ(log, (QStringList{QStringLiteral("tick@2000"), QStringLiteral("tick@4000")}));
    // Ticks ran at 2 s and 4 s. The clock stands at 5 s and the next tick is due at 6 s, hence 1
    // s.
    EXPECT_EQ(loop.timers().front().dueIn, 1s);
    // The tick at 6 s is the third and cancels the timer from inside its own task, so nothing runs
    // at 8 s or later.
    loop.advance(10s);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(loop.timers().isEmpty());
}

TEST_F(ManualMainLoopTest, LongRunsOfShortTicksAreNotARunaway) {
    int ticks = 0;
    auto timer = loop.every(1ms, 0ms, [&] { ++ticks; });
    loop.advance(std::chrono::seconds(900));
    EXPECT_EQ(ticks, 900000);
}

TEST_F(ManualMainLoopTest, TaskThatKeepsPostingItselfFailsTheTestInsteadOfHanging) {
    // Each run posts another copy, so the queue never empties and runUntilIdle() has to give up by
    // itself. The expected failure is caught here and does not fail this test.
    std::function<void()> again = [&] { loop.post(again); };
    loop.post(again);
    EXPECT_NONFATAL_FAILURE(loop.runUntilIdle(), "keeps posting");
}
