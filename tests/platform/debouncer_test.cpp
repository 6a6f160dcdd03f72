/*
 * Drives a Debouncer through a hand-advanced loop, so its 500 ms delay is checked to the
 * millisecond without real waiting. schedule() arms one run, and loop.advance() moves the clock
 * and carries out what falls due, leaving its trace in runsAt or a local counter. The tests cover
 * merged requests, re-arming from inside the action, and cancelling or destroying the debouncer
 * before or during its run.
 */
#include <gtest/gtest.h>

#include <QList>

#include "platform/debouncer.h"
#include "support/manual_main_loop.h"

using namespace std::chrono_literals;
using brim::Debouncer;
using brim::test::ManualMainLoop;

namespace {

class DebouncerTest : public ::testing::Test {
protected:
    // Declared first because start and debouncer are initialised from it, and so that it is
    // destroyed last.
    ManualMainLoop loop;
    QList<long long> runsAt;  // ms since the start
    const ManualMainLoop::TimePoint start = loop.now();
    Debouncer debouncer{loop, 500ms, [this] {
                            runsAt << std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - start).count();
                        }};
};

}  // namespace

TEST_F(DebouncerTest, BurstRunsOnceDelayAfterTheFirstRequest) {
    debouncer.schedule();
    loop.advance(300ms);
    debouncer.schedule();  // dropped: it does not push the run back
    EXPECT_TRUE(debouncer.isPending());
    loop.advance(199ms);
    EXPECT_TRUE(runsAt.isEmpty());
    loop.advance(1ms);
    EXPECT_EQ(runsAt, (QList<long long>{500}));
    EXPECT_FALSE(debouncer.isPending());
    EXPECT_EQ(loop.pendingCount(), 0);

    loop.advance(100ms);
    debouncer.schedule();
    loop.advance(1s);
    // The second request is made at 600 ms, so it runs at 1100 although the clock is moved on to
    // 1600 in one step.
    EXPECT_EQ(runsAt, (QList<long long>{500, 1100}));
}

TEST_F(DebouncerTest, RequestMadeByTheActionArmsItAgain) {
    int runs = 0;
    Debouncer again(loop, 500ms, [&] {
        if (++runs == 1) again.schedule();
    });
    again.schedule();
    loop.advance(500ms);
    EXPECT_TRUE(again.isPending());
    loop.advance(500ms);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(again.isPending());
}

TEST_F(DebouncerTest, CancelledOrDestroyedDebouncerDoesNotRun) {
    debouncer.schedule();
    debouncer.cancel();
    EXPECT_FALSE(debouncer.isPending());
    int runs = 0;
    {
        Debouncer gone(loop, 500ms, [&] { ++runs; });
        gone.schedule();
    }
    loop.advance(1s);
    EXPECT_TRUE(runsAt.isEmpty());
    EXPECT_EQ(runs, 0);
}

TEST_F(DebouncerTest, ActionMayDestroyItsDebouncer) {
    std::unique_ptr<Debouncer> owned;
    int runs = 0;
    owned = std::make_unique<Debouncer>(loop, 500ms, [&] {
        // The increment below still reads the lambda's captures, so the callable must outlive the
        // debouncer until the call returns.
        owned.reset();
        ++runs;
    });
    owned->schedule();
    loop.advance(1s);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(owned, nullptr);
}
