// The Qt loop runs on real time, so these tests only check order and cancellation, never speed.
// Each waits for a closing task; the deadline is only a safety net against a hang.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/qt/qt_main_loop.h"

using namespace std::chrono_literals;
using brim::QtMainLoop;
using brim::TimerHandle;

namespace {

// Gives each test a fresh loop and a log in which tasks leave their names, so the order of
// execution can be compared as a list.
class QtMainLoopTest : public ::testing::Test {
protected:
    QtMainLoop loop;
    QStringList log;

    // The task holds a copy of the name but a bare pointer to the fixture, so it must not run
    // after the test has ended.
    std::function<void()> note(const QString& name) {
        return [this, name] { log << name; };
    }

    // Runs Qt's event loop until `done` is true; false when the safety deadline passed first.
    static bool runUntil(const std::function<bool()>& done) {
        QEventLoop events;
        QTimer poll;
        poll.setInterval(1);
        // The condition is polled about every millisecond and evaluated again after the loop, so
        // it must be cheap and free of side effects.
        QObject::connect(&poll, &QTimer::timeout, &events, [&] {
            if (done()) events.quit();
        });
        bool timedOut = false;
        // With the event loop as context object, the deadline is dropped when this function
        // returns early and cannot touch its dead locals.
        QTimer::singleShot(10s, &events, [&] {
            timedOut = true;
            events.quit();
        });
        poll.start();
        // A condition that already holds returns without running any events.
        if (!done()) events.exec();
        // Asks once more, so a condition met just as the deadline passed still counts as success.
        return !timedOut || done();
    }
};

}  // namespace

// Task a posts c while b is already queued, so c goes behind b: the order is a, b, c. The empty
// log checks that post() does not run a task on the spot.
TEST_F(QtMainLoopTest, PostedTasksRunLaterInOrder) {
    loop.post([this] {
        log << QStringLiteral("a");
        loop.post(note(QStringLiteral("c")));
    });
    loop.post(note(QStringLiteral("b")));
    EXPECT_TRUE(log.isEmpty());
    ASSERT_TRUE(runUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(QtMainLoopTest, OneShotTimersFireOnceInDueOrderAndCancelledOnesNever) {
    // Started out of order on purpose: the due times 1, 20 and 60 ms decide the sequence, not the
    // order of the calls.
    auto last = loop.after(60ms, note(QStringLiteral("last")));
    auto first = loop.after(1ms, note(QStringLiteral("first")));
    auto cancelled = loop.after(5ms, note(QStringLiteral("cancelled")));
    cancelled.cancel();
    { auto dropped = loop.after(5ms, note(QStringLiteral("dropped"))); }
    auto detached = loop.after(20ms, note(QStringLiteral("detached")));
    // A handle cancels its timer when destroyed, as the dropped one above shows. Detaching gives
    // up that tie and lets the timer fire on its own.
    detached.detach();
    EXPECT_TRUE(first.isActive());

    // Waiting for the 60 ms timer gives the two 5 ms ones ample time to show up if cancelling had
    // failed.
    ASSERT_TRUE(runUntil([&] { return log.contains(QStringLiteral("last")); }));
    EXPECT_EQ(log, (QStringList{QStringLiteral("first"), QStringLiteral("detached"), QStringLiteral("last")}));
    EXPECT_FALSE(first.isActive());
    EXPECT_FALSE(last.isActive());
}

TEST_F(QtMainLoopTest, RepeatingTimerTicksUntilCancelledFromItsOwnTask) {
    for (const auto tolerance : {0ms, 3ms}) {
        int ticks = 0;
        // Declared before the timer starts because the task refers to it in order to cancel
        // itself.
        TimerHandle timer;
        timer = loop.every(1ms, tolerance, [&] {
            // Cancels from inside the running task, so the loop has to cope with a timer that goes
            // away during its own tick.
            if (++ticks == 3) timer.cancel();
        });
        ASSERT_TRUE(runUntil([&] { return !timer.isActive(); }));
        // Gives a stray fourth tick the chance to show up.
        bool after = false;
        auto marker = loop.after(20ms, [&] { after = true; });
        ASSERT_TRUE(runUntil([&] { return after; }));
        EXPECT_EQ(ticks, 3) << "tolerance " << tolerance.count();
    }
}

TEST_F(QtMainLoopTest, DestroyingTheLoopDropsWhatHasNotRun) {
    auto other = std::make_unique<QtMainLoop>();
    other->post(note(QStringLiteral("posted")));
    auto timer = other->after(1ms, note(QStringLiteral("timer")));
    // Both the posted task and the timer are still waiting here, as no events have run yet. The
    // handle outlives its loop and must then report itself inactive.
    other.reset();
    EXPECT_FALSE(timer.isActive());
    timer.cancel();  // harmless after the loop is gone

    // Runs on the fixture's loop, which still exists, and is due well after the 1 ms timer would
    // have been.
    auto marker = loop.after(20ms, note(QStringLiteral("marker")));
    ASSERT_TRUE(runUntil([&] { return log.contains(QStringLiteral("marker")); }));
    EXPECT_EQ(log, QStringList{QStringLiteral("marker")});
}

TEST_F(QtMainLoopTest, ATaskThatDestroysTheLoopDropsTheTasksQueuedAfterIt) {
    auto doomed = std::make_unique<QtMainLoop>();
    doomed->post([&] {
        log << QStringLiteral("first");
        // Destroys the loop while it is executing this very task; the loop must not touch its own
        // members once the task returns.
        doomed.reset();
    });
    doomed->post(note(QStringLiteral("after")));

    auto marker = loop.after(20ms, note(QStringLiteral("marker")));
    ASSERT_TRUE(runUntil([&] { return log.contains(QStringLiteral("marker")); }));
    EXPECT_EQ(log, (QStringList{QStringLiteral("first"), QStringLiteral("marker")}));
}

TEST_F(QtMainLoopTest, TasksPostedFromOtherThreadsAllRunOnTheLoopsThread) {
    constexpr int threads = 4;
    constexpr int perThread = 200;
    // Atomic because a task that wrongly ran on a posting thread would otherwise race with the
    // others.
    std::atomic<int> ran = 0;
    std::atomic<int> elsewhere = 0;
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < perThread; ++i)
                loop.post([&] {
                    if (std::this_thread::get_id() != loopThread) ++elsewhere;
                    ++ran;
                });
        });
    // After the joins all 4 x 200 = 800 tasks have been posted, and no thread is left that could
    // still use the loop.
    for (std::thread& poster : posters) poster.join();
    ASSERT_TRUE(runUntil([&] { return ran == threads * perThread; }));
    EXPECT_EQ(elsewhere, 0);
    // None ran twice.
    bool settled = false;
    auto marker = loop.after(20ms, [&] { settled = true; });
    ASSERT_TRUE(runUntil([&] { return settled; }));
    EXPECT_EQ(ran, threads * perThread);
}
