/*
 * Exercises a render function that reruns itself when an observable it has read changes. A change
 * marks a render as pending and hands it to the main loop; the manual loop runs it when the test
 * calls runUntilIdle, so each step can be counted without real time. The first renderNow is what
 * starts the tracking.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/observation.h"
#include "platform/tracked_render.h"
#include "support/manual_main_loop.h"

using brim::Observable;
using brim::TrackedRender;

namespace {

// Members are destroyed in reverse order, so the loop outlives the observables. Tests declare
// their render after the fixture, so it goes before all of them.
struct Fixture {
    brim::test::ManualMainLoop loop;
    Observable<int> shown{1};
    Observable<int> other{1};
    int renders = 0;
    int lastSeen = 0;
};

}  // namespace

TEST(TrackedRender, RendersAgainFromTheLoopOncePerBurstOfChanges) {
    Fixture f;
    TrackedRender render(f.loop, [&] {
        ++f.renders;
        f.lastSeen = f.shown.get();
    });
    render.renderNow();
    EXPECT_EQ(f.renders, 1);

    f.shown.set(2);
    f.shown.set(3);
    EXPECT_EQ(f.renders, 1);  // never inside the change
    EXPECT_TRUE(render.isPending());
    f.loop.runUntilIdle();
    EXPECT_EQ(f.renders, 2);
    EXPECT_EQ(f.lastSeen, 3);

    // What it did not read, and equal values, cost nothing; it keeps tracking after each render.
    f.other.set(5);
    f.shown.set(3);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.renders, 2);
    f.shown.set(4);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.renders, 3);
}

// The pending render would show nothing new, since the direct one has already read the value 2;
// the count therefore stays at 2.
TEST(TrackedRender, ADirectRenderDropsTheOneWaiting) {
    Fixture f;
    TrackedRender render(f.loop, [&] {
        ++f.renders;
        f.lastSeen = f.shown.get();
    });
    render.renderNow();
    f.shown.set(2);
    render.renderNow();
    EXPECT_EQ(f.renders, 2);
    EXPECT_FALSE(render.isPending());
    f.loop.runUntilIdle();
    EXPECT_EQ(f.renders, 2);
    // Still tracking: exactly one scope is armed.
    f.shown.set(3);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.renders, 3);
}

TEST(TrackedRender, ARenderThatChangesWhatItReadRunsOnceMoreFromTheLoop) {
    Fixture f;
    TrackedRender render(f.loop, [&] {
        ++f.renders;
        // The first render reads 1 and writes 2, which asks for another. From the loop, the second
        // reads 2 and writes 3, and the third reads 3 and stops: three renders in all.
        if (f.shown.get() < 3) f.shown.set(f.shown.peek() + 1);
    });
    render.renderNow();
    EXPECT_EQ(f.renders, 1);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.renders, 3);
    EXPECT_EQ(f.shown.peek(), 3);
}

TEST(TrackedRender, NothingRunsOnceItIsGone) {
    Fixture f;
    auto render = std::make_unique<TrackedRender>(f.loop, [&] {
        ++f.renders;
        f.shown.get();
    });
    render->renderNow();
    f.shown.set(2);
    // A render is pending at this point; destroying the object has to withdraw it, or the loop
    // would call into freed memory.
    render.reset();
    f.loop.runUntilIdle();
    EXPECT_EQ(f.renders, 1);
}
