#pragma once
// Animation of the visual kit: one damped spring for everything that springs, a few timing
// curves, and values that move along them on the main loop.
//
// Time is the main loop's clock, so tests move it with ManualMainLoop::advance. While anything
// moves, one repeating frame timer runs (FrameClock); once the last value has settled, no timer
// is left armed.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/main_loop.h"

namespace brim {

// A damped spring of unit mass, given as the designers give it: `response` is the period of the
// undamped oscillation in seconds (stiffness (2 pi / response)^2), `dampingFraction` the ratio to
// critical damping (1 is critical, below 1 overshoots).
class Spring {
public:
    struct State {
        double displacement;  // from the rest position
        double velocity;      // per second
    };

    Spring(double response, double dampingFraction);

    double response() const { return response_; }
    double dampingFraction() const { return damping_; }

    // Where a spring released at `start` is after `seconds`.
    State at(double seconds, State start) const;
    // True once the motion from `start` is below `tolerance` (in the value's units) for good at
    // `seconds`: the displacement and the distance the velocity would carry it over one period.
    bool hasSettled(double seconds, State start, double tolerance) const;

private:
    double response_;
    double damping_;
    double omega_;  // undamped angular frequency
};

// How a change animates: a spring, or a timing curve over a duration; either after a delay.
struct Animation {
    enum class Curve { spring, easeOut, easeInOut, linear };

    Curve curve = Curve::spring;
    double response = 0.55;         // spring only
    double dampingFraction = 1.0;   // spring only
    double duration = 0;            // timing curves only, seconds
    double delay = 0;               // seconds

    static Animation spring(double response, double dampingFraction);
    static Animation easeOut(double duration);
    static Animation easeInOut(double duration);
    static Animation linear(double duration);
    Animation delayed(double seconds) const;

    // The progress of a timing curve (0 to 1) at `fraction` of its duration.
    double curveProgress(double fraction) const;

    friend bool operator==(const Animation&, const Animation&) = default;
};

// One repeating timer of about 60 ticks per second, armed only while something subscribes.
class FrameClock {
public:
    static constexpr std::chrono::milliseconds interval{16};

    explicit FrameClock(MainLoop& loop);
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    MainLoop& loop() const { return loop_; }
    MainLoop::TimePoint now() const { return loop_.now(); }
    bool isRunning() const { return timer_.isActive(); }

    // Keeps `tick` called on every frame while the returned handle lives.
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        void reset();
        explicit operator bool() const { return clock_ != nullptr; }

    private:
        friend class FrameClock;
        Subscription(FrameClock* clock, int id) : clock_(clock), id_(id) {}
        FrameClock* clock_ = nullptr;
        int id_ = 0;
    };
    [[nodiscard]] Subscription subscribe(std::function<void()> tick);

private:
    void unsubscribe(int id);
    void tick();

    struct Entry {
        int id;
        std::shared_ptr<std::function<void()>> tick;
    };
    MainLoop& loop_;
    std::vector<Entry> entries_;
    int nextId_ = 1;
    TimerHandle timer_;
};

// A number that moves to each new target along an animation. A spring keeps its velocity when it
// is given a new target mid-way; a timing curve starts afresh from where the value is.
class AnimatedValue {
public:
    // `onChange` runs on every frame while the value moves and once when it jumps or settles;
    // the owner repaints there.
    AnimatedValue(FrameClock& clock, double value, std::function<void()> onChange = {});
    AnimatedValue(const AnimatedValue&) = delete;
    AnimatedValue& operator=(const AnimatedValue&) = delete;

    // The value at the loop's current time.
    double value() const;
    double target() const { return target_; }
    // Moving, or waiting for the delay of its animation.
    bool isMoving() const;

    // Moves to `target` along `animation`, or jumps there without one. Setting the current target
    // again changes nothing, not even a motion under way.
    void setTarget(double target, const std::optional<Animation>& animation);
    // Jumps to `value` and stops, also when a motion towards it is under way.
    void jump(double value);

private:
    struct Motion {
        Animation animation;
        MainLoop::TimePoint start;
        double from;       // value at the start
        double velocity;   // at the start, springs only
        double to;
    };
    double secondsSince(MainLoop::TimePoint start) const;
    Spring::State state() const;  // value and velocity now
    void begin(Animation animation);
    void frame();
    void finish();

    FrameClock& clock_;
    std::function<void()> onChange_;
    double target_;
    double restValue_;  // the value while not moving
    std::optional<Motion> motion_;
    TimerHandle delayTimer_;
    FrameClock::Subscription frames_;
};

}  // namespace brim
