/*
 * Checks the motion code of the settings widgets at two levels. The spring and the timing curves
 * are pure functions of time and are compared with the theory of the damped oscillator or with
 * their own symmetry. AnimatedValue is then run on a manual loop, where setTarget() starts a
 * motion, a shared FrameClock steps it, and the clock's timer must be gone once nothing moves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "settings/kit/animation.h"
#include "support/manual_main_loop.h"

using namespace brim;
using namespace std::chrono_literals;

TEST(Spring, UnderdampedOvershootsByTheTheoreticalAmountAndSettles) {
    // Released from 1 at rest, the first overshoot of a damped oscillator is
    // exp(-pi zeta / sqrt(1 - zeta^2)) of the start, half a damped period later.
    for (const double zeta : {0.6, 0.7, 0.82}) {
        // The arguments are the period without damping, in seconds, and the damping ratio zeta.
        const Spring spring(0.5, zeta);
        // Damping slows the oscillation: for zeta 0.6 the factor is 0.8, so wd is about 10.05
        // rad/s and the first peak comes after about 0.31 s. The overshoot there is exp(-2.36),
        // about 0.095 on the other side of rest.
        const double wd = 2 * std::numbers::pi / 0.5 * std::sqrt(1 - zeta * zeta);
        const double peak = spring.at(std::numbers::pi / wd, {1, 0}).displacement;
        EXPECT_NEAR(peak, -std::exp(-std::numbers::pi * zeta / std::sqrt(1 - zeta * zeta)), 1e-9) << zeta;
        // The peak is a turning point, so the velocity is zero there. This pins the time of the
        // peak as well as its height.
        EXPECT_NEAR(spring.at(std::numbers::pi / wd, {1, 0}).velocity, 0, 1e-9) << zeta;
        EXPECT_TRUE(spring.hasSettled(3, {1, 0}, 1e-3)) << zeta;
        EXPECT_FALSE(spring.hasSettled(0.1, {1, 0}, 1e-3)) << zeta;
    }
}

TEST(Spring, CriticalAndOverdampedNeverCrossTheRestPosition) {
    for (const double zeta : {1.0, 1.5}) {
        const Spring spring(0.4, zeta);
        for (double t = 0; t < 2; t += 0.01) EXPECT_GE(spring.at(t, {1, 0}).displacement, 0) << zeta << " at " << t;
        // The overdamped spring is the slower one: its slow part decays at about 6 per second, so
        // after 2 s some e^-12 is left, far below the tolerance.
        EXPECT_NEAR(spring.at(2, {1, 0}).displacement, 0, 1e-3);
    }
}

TEST(Spring, VelocityIsTheDerivativeOfThePosition) {
    // One ratio for each form of the solution: below, at and above critical damping.
    for (const double zeta : {0.5, 1.0, 1.3}) {
        const Spring spring(0.35, zeta);
        // Starts with both a displacement and a velocity, so that the terms belonging to each of
        // them take part.
        const Spring::State start{0.7, -3};
        for (const double t : {0.0, 0.05, 0.2, 0.5}) {
            const double h = 1e-6;
            // A central difference. At t = 0 it evaluates the spring at -1e-6, so at() has to
            // continue smoothly to slightly negative times.
            const double slope = (spring.at(t + h, start).displacement - spring.at(t - h, start).displacement) / (2 * h);
            EXPECT_NEAR(spring.at(t, start).velocity, slope, 1e-4) << zeta << " at " << t;
        }
    }
}

TEST(Animation, TimingCurvesStartAndEndInPlace) {
    for (const Animation& a : {Animation::easeOut(1), Animation::easeInOut(1), Animation::linear(1)}) {
        EXPECT_DOUBLE_EQ(a.curveProgress(0), 0);
        EXPECT_NEAR(a.curveProgress(1), 1, 1e-9);
    }
    // Ease out is ahead of linear; ease in-out is behind it at first, symmetric about the middle.
    EXPECT_GT(Animation::easeOut(1).curveProgress(0.25), 0.35);
    EXPECT_LT(Animation::easeInOut(1).curveProgress(0.25), 0.2);
    EXPECT_NEAR(Animation::easeInOut(1).curveProgress(0.5), 0.5, 1e-6);
    EXPECT_NEAR(Animation::easeInOut(1).curveProgress(0.25) + Animation::easeInOut(1).curveProgress(0.75), 1, 1e-6);
}

class AnimatedValueTest : public ::testing::Test {
protected:
    test::ManualMainLoop loop;
    FrameClock clock{loop};
    int changes = 0;
};

TEST_F(AnimatedValueTest, SpringMovesOnTheLoopsClockAndStopsItsTimerWhenSettled) {
    AnimatedValue value(clock, 0, [this] { ++changes; });
    value.setTarget(1, Animation::spring(0.3, 0.7));
    EXPECT_TRUE(value.isMoving());
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(loop.timers().size(), 1);
    EXPECT_EQ(loop.timers().first().interval, FrameClock::interval);
    // Setting a target moves nothing by itself; the value changes with the first frame.
    EXPECT_DOUBLE_EQ(value.value(), 0);

    loop.advance(100ms);
    const double early = value.value();
    EXPECT_GT(early, 0.2);
    // The limit lies above 1 because this spring may overshoot: with a ratio of 0.7 it does so by
    // less than 5 %.
    EXPECT_LT(early, 1.2);
    EXPECT_GE(changes, 5);  // one per frame

    loop.advance(3s);
    EXPECT_FALSE(value.isMoving());
    // Exactly 1, not merely close: once settled, the value lands on its target.
    EXPECT_DOUBLE_EQ(value.value(), 1);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(AnimatedValueTest, NewTargetMidWayKeepsTheSpringsPositionAndVelocity) {
    AnimatedValue value(clock, 0);
    value.setTarget(1, Animation::spring(0.4, 0.8));
    loop.advance(80ms);
    const double before = value.value();
    value.setTarget(0, Animation::spring(0.4, 0.8));
    EXPECT_DOUBLE_EQ(value.value(), before);  // no jump
    // Still moving towards 1 for a moment: the velocity carried over.
    loop.advance(16ms);
    // A spring restarted at rest would head for 0 at once. Going on upwards first shows that the
    // speed was kept along with the position.
    EXPECT_GT(value.value(), before);
    loop.advance(3s);
    EXPECT_DOUBLE_EQ(value.value(), 0);
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(AnimatedValueTest, DelayHoldsTheValueAndArmsNoFrameTimerMeanwhile) {
    AnimatedValue value(clock, 0);
    value.setTarget(1, Animation::easeOut(0.2).delayed(0.1));
    EXPECT_TRUE(value.isMoving());
    loop.advance(99ms);
    EXPECT_DOUBLE_EQ(value.value(), 0);
    // While it waits the value counts as moving, yet no frames run, so a delay does not wake the
    // program for each frame.
    EXPECT_FALSE(clock.isRunning());
    loop.advance(1ms);
    EXPECT_TRUE(clock.isRunning());
    loop.advance(100ms);
    // The delay ended 100 ms ago, half of the 0.2 s duration, so the curve is read at 0.5.
    EXPECT_NEAR(value.value(), Animation::easeOut(0.2).curveProgress(0.5), 1e-9);
    loop.advance(100ms);
    EXPECT_DOUBLE_EQ(value.value(), 1);
    // The motion ends on the first frame after its duration.
    loop.advance(FrameClock::interval);
    EXPECT_FALSE(value.isMoving());
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(AnimatedValueTest, JumpsWithoutAnimationAndIgnoresTheSameTarget) {
    AnimatedValue value(clock, 0, [this] { ++changes; });
    value.jump(5);
    EXPECT_DOUBLE_EQ(value.value(), 5);
    // A jump reports its change once and needs no frame.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(clock.isRunning());
    // The value is already at 5, so there is no report and no timer, although an animation was
    // given.
    value.setTarget(5, Animation::spring(0.3, 0.7));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(value.isMoving());
}

TEST_F(AnimatedValueTest, OneFrameTimerServesEveryMovingValue) {
    AnimatedValue a(clock, 0);
    AnimatedValue b(clock, 0);
    a.setTarget(1, Animation::spring(0.2, 1));
    b.setTarget(1, Animation::linear(1));
    EXPECT_EQ(loop.timers().size(), 1);
    // By now the short spring has settled while the linear motion, which takes 1 s, has not. The
    // clock must run on for it alone.
    loop.advance(700ms);
    EXPECT_FALSE(a.isMoving());
    EXPECT_TRUE(b.isMoving());
    EXPECT_TRUE(clock.isRunning());
    // 1100 ms in all, past the end of the linear motion: the clock stops with the last value that
    // moves.
    loop.advance(400ms);
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(AnimatedValueTest, DestroyedValueLeavesNoTimer) {
    {
        AnimatedValue value(clock, 0);
        value.setTarget(1, Animation::spring(0.5, 0.5));
        // One frame is run first, so the value is destroyed in the middle of its motion with the
        // timer really in use. Its destructor has to leave the clock, which otherwise would go on
        // calling a dead object.
        loop.advance(16ms);
    }
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(loop.pendingCount(), 0);
}
