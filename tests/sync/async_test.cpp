/*
 * Checks when coroutines begin, resume and end. Worker's coroutines write their steps to `trace`,
 * and a Completer stands for an input that the test finishes by hand. Completing only posts the
 * resumption, which runs in loop.runUntilIdle(), so a test can look at the state in between. The
 * last two tests destroy the owner or its context while work is outstanding.
 */
#include "sync/async.h"

#include <gmock/gmock.h>

#include <memory>
#include <optional>

#include "support/manual_main_loop.h"

namespace brim {
namespace {

using ::testing::ElementsAre;

// An owner of coroutines, as CloudSync is: each step it reaches is written to `trace`.
struct Worker {
    explicit Worker(MainLoop& loop) : async(loop) {}

    Async<int> twice(Async<int> input) {
        trace.push_back("began");
        const int value = co_await input;
        trace.push_back("resumed");
        co_return 2 * value;
    }

    Async<void> addOne(Async<int> input) {
        // Two waits in a chain: the input resumes twice(), whose result then resumes this
        // coroutine. An input of 3 gives 6 there and 7 here.
        const int doubled = co_await twice(input);
        result = doubled + 1;
    }

    // Holds `token` in its frame while it waits.
    Async<void> hold(std::shared_ptr<int> token, Async<void> input) {
        co_await input;
        trace.push_back("held");
        token.reset();
    }

    AsyncContext& asyncContext() { return async; }

    std::vector<std::string> trace;
    std::optional<int> result;
    // Declared last, so it is destroyed first, while `trace` and `result` still exist.
    AsyncContext async;
};

TEST(Async, ACoroutineRunsAtOnceAndResumesInALaterTurnOnceCompleted) {
    test::ManualMainLoop loop;
    Worker worker(loop);
    Completer<int> input;

    const Async<int> doubled = worker.twice(input.async());
    EXPECT_THAT(worker.trace, ElementsAre("began"));

    EXPECT_TRUE(input.complete(21));
    EXPECT_THAT(worker.trace, ElementsAre("began")) << "completing never runs the waiting code";
    EXPECT_FALSE(doubled.isDone());

    loop.runUntilIdle();
    EXPECT_THAT(worker.trace, ElementsAre("began", "resumed"));
    ASSERT_TRUE(doubled.isDone());
    EXPECT_EQ(doubled.value(), 42);
    EXPECT_EQ(worker.async.runningCount(), 0);

    EXPECT_FALSE(input.complete(7)) << "only the first completion counts";
}

TEST(Async, AFinishedResultIsTakenWithoutWaiting) {
    test::ManualMainLoop loop;
    Worker worker(loop);

    const Async<int> doubled = worker.twice(Async<int>::ready(5));

    EXPECT_THAT(worker.trace, ElementsAre("began", "resumed"));
    ASSERT_TRUE(doubled.isDone());
    EXPECT_EQ(doubled.value(), 10);
    // Nothing was posted: a ready input lets the coroutine run to its end inside the call.
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST(Async, EveryWaiterResumesInTheOrderItBeganToWait) {
    test::ManualMainLoop loop;
    Worker worker(loop);
    Completer<int> input;

    const Async<int> first = worker.twice(input.async());
    worker.addOne(input.async());
    input.complete(3);
    loop.runUntilIdle();

    EXPECT_EQ(first.value(), 6);
    EXPECT_EQ(worker.result, 7) << "a coroutine awaiting a coroutine gets its result";
    // Both coroutines begin before the input completes, so the two "began" come first.
    EXPECT_THAT(worker.trace, ElementsAre("began", "began", "resumed", "resumed"));
}

TEST(Async, DestroyingTheOwnerEndsItsWaitingCoroutinesForGood) {
    test::ManualMainLoop loop;
    auto worker = std::make_unique<Worker>(loop);
    auto token = std::make_shared<int>(1);
    Completer<void> waitedFor;
    Completer<void> completedEarly;

    // The two coroutines cover both states an owner can leave behind: one still waits for its
    // input, the other's input is complete but its resumption has not run.
    worker->hold(token, waitedFor.async());
    worker->hold(token, completedEarly.async());
    completedEarly.complete();  // its resumption is posted, not yet run
    // One reference is the test's own, and each of the two frames holds a copy.
    EXPECT_EQ(token.use_count(), 3);
    EXPECT_EQ(worker->async.runningCount(), 2);

    worker.reset();
    EXPECT_EQ(token.use_count(), 1) << "the frames and what they held are gone";

    waitedFor.complete();
    loop.runUntilIdle();  // the posted resumption finds its frame gone
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST(Async, PostedTasksOfAContextThatIsGoneDoNotRun) {
    test::ManualMainLoop loop;
    int runs = 0;
    {
        AsyncContext context(loop);
        context.post([&] { ++runs; });
        loop.runUntilIdle();
        // Posted but not run before the scope ends, so `runs` must stay at 1.
        context.post([&] { ++runs; });
    }
    loop.runUntilIdle();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace brim
