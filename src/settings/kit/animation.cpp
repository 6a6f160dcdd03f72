/*
 * Computes spring and timing-curve motion in closed form from elapsed time, so a late or dropped
 * frame changes how often a value is redrawn but not where it is. A new target passes through
 * setTarget, which jumps, waits out a delay or begins a motion; the motion then holds a frame
 * subscription until it settles. The subscriptions of one clock share a single timer, started by
 * the first and cancelled with the last. A subscription keeps a plain pointer to its clock, so the
 * clock must outlive it.
 */
#include "settings/kit/animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace brim {

// MARK: - Spring

Spring::Spring(double response, double dampingFraction)
    : response_(response), damping_(std::max(0.0, dampingFraction)), omega_(2 * std::numbers::pi / response) {}

Spring::State Spring::at(double t, State start) const {
    const double x0 = start.displacement;
    const double v0 = start.velocity;
    const double w0 = omega_;
    if (damping_ < 1) {
        const double decay = damping_ * w0;
        // Below critical damping the spring swings at a lower frequency than the undamped one:
        // with response 0.3 and damping 0.75, w0 is about 20.9 and wd about 13.9 radians per
        // second.
        const double wd = w0 * std::sqrt(1 - damping_ * damping_);
        const double b = (v0 + decay * x0) / wd;
        const double envelope = std::exp(-decay * t);
        const double c = std::cos(wd * t);
        const double s = std::sin(wd * t);
        return {envelope * (x0 * c + b * s), envelope * (v0 * c - (decay * v0 + w0 * w0 * x0) / wd * s)};
    }
    // Critical damping needs its own form, because wd above and the difference of the roots below
    // would both be zero here and are divisors.
    if (damping_ == 1) {
        const double b = v0 + w0 * x0;
        const double envelope = std::exp(-w0 * t);
        return {envelope * (x0 + b * t), envelope * (v0 - w0 * b * t)};
    }
    // Above critical damping the motion is a sum of two decays without oscillation. With damping
    // 1.25, root is 0.75 and the rates are -0.5 w0 and -2 w0; the slower one governs the tail.
    const double root = std::sqrt(damping_ * damping_ - 1);
    const double r1 = -w0 * (damping_ - root);
    const double r2 = -w0 * (damping_ + root);
    const double c2 = (v0 - r1 * x0) / (r2 - r1);
    const double c1 = x0 - c2;
    const double e1 = std::exp(r1 * t);
    const double e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, r1 * c1 * e1 + r2 * c2 * e2};
}

bool Spring::hasSettled(double t, State start, double tolerance) const {
    const State now = at(t, start);
    // Both parts are needed: an underdamped spring crosses its rest position at speed, where
    // displacement alone would look settled. Dividing by omega_ turns the velocity into the units
    // of the value.
    return std::abs(now.displacement) <= tolerance && std::abs(now.velocity) / omega_ <= tolerance;
}

// MARK: - Animation

Animation Animation::spring(double response, double dampingFraction) {
    Animation a;
    a.curve = Curve::spring;
    a.response = response;
    a.dampingFraction = dampingFraction;
    return a;
}

Animation Animation::easeOut(double duration) {
    Animation a;
    a.curve = Curve::easeOut;
    a.duration = duration;
    return a;
}

Animation Animation::easeInOut(double duration) {
    Animation a;
    a.curve = Curve::easeInOut;
    a.duration = duration;
    return a;
}

Animation Animation::linear(double duration) {
    Animation a;
    a.curve = Curve::linear;
    a.duration = duration;
    return a;
}

Animation Animation::delayed(double seconds) const {
    Animation a = *this;
    a.delay = seconds;
    return a;
}

namespace {

// The cubic Bezier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1), as CSS defines it.
double bezierProgress(double x1, double y1, double x2, double y2, double fraction) {
    auto coordinate = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    auto slope = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
    };
    // Solve x(s) = fraction: Newton steps, then bisection if they stray.
    double s = fraction;
    for (int i = 0; i < 8; ++i) {
        const double error = coordinate(x1, x2, s) - fraction;
        if (std::abs(error) < 1e-7) return coordinate(y1, y2, s);
        const double d = slope(x1, x2, s);
        // A nearly flat slope would throw the Newton step far away, so the search falls through to
        // bisection, as it also does after eight steps without convergence.
        if (std::abs(d) < 1e-6) break;
        s -= error / d;
    }
    // Bisection relies on x growing with s, which holds while x1 and x2 lie between 0 and 1.
    double low = 0;
    double high = 1;
    s = fraction;
    for (int i = 0; i < 60; ++i) {
        const double x = coordinate(x1, x2, s);
        if (std::abs(x - fraction) < 1e-7) break;
        (x < fraction ? low : high) = s;
        s = (low + high) / 2;
    }
    return coordinate(y1, y2, s);
}

}  // namespace

double Animation::curveProgress(double fraction) const {
    // Clamping holds the end value once the duration has passed. For easeInOut, 0.5 gives 0.5,
    // since the curve is symmetric.
    const double f = std::clamp(fraction, 0.0, 1.0);
    switch (curve) {
    case Curve::easeOut: return bezierProgress(0, 0, 0.58, 1, f);
    case Curve::easeInOut: return bezierProgress(0.42, 0, 0.58, 1, f);
    case Curve::linear:
    case Curve::spring: return f;
    }
    return f;
}

// MARK: - FrameClock

FrameClock::FrameClock(MainLoop& loop) : loop_(loop) {}

FrameClock::~FrameClock() = default;

FrameClock::Subscription::Subscription(Subscription&& other) noexcept
    : clock_(std::exchange(other.clock_, nullptr)), id_(other.id_) {}

FrameClock::Subscription& FrameClock::Subscription::operator=(Subscription&& other) noexcept {
    // The handle's own subscription ends before it takes over the other one; emptying the source
    // keeps its destructor from ending the subscription just moved.
    if (this != &other) {
        reset();
        clock_ = std::exchange(other.clock_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void FrameClock::Subscription::reset() {
    if (FrameClock* clock = std::exchange(clock_, nullptr)) clock->unsubscribe(id_);
}

FrameClock::Subscription FrameClock::subscribe(std::function<void()> tick) {
    const int id = nextId_++;
    entries_.push_back({id, std::make_shared<std::function<void()>>(std::move(tick))});
    // The explicit this-> is needed because the parameter tick hides the method of the same name.
    if (!timer_.isActive()) timer_ = loop_.every(interval, std::chrono::milliseconds(0), [this] { this->tick(); });
    return Subscription(this, id);
}

void FrameClock::unsubscribe(int id) {
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    if (entries_.empty()) timer_.cancel();
}

void FrameClock::tick() {
    // Works on a copy, since ticks may subscribe or unsubscribe and so change entries_. The shared
    // pointer keeps a callback alive even when it ends its own subscription, as
    // AnimatedValue::finish does; subscriptions added meanwhile wait for the next frame.
    const std::vector<Entry> current = entries_;
    for (const Entry& entry : current) {
        // A tick may end other subscriptions; those are skipped.
        const bool stillSubscribed =
            std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == entry.id; });
        if (stillSubscribed) (*entry.tick)();
    }
}

// MARK: - AnimatedValue

AnimatedValue::AnimatedValue(FrameClock& clock, double value, std::function<void()> onChange)
    : clock_(clock), onChange_(std::move(onChange)), target_(value), restValue_(value) {}

double AnimatedValue::secondsSince(MainLoop::TimePoint start) const {
    return std::max(0.0, std::chrono::duration<double>(clock_.now() - start).count());
}

Spring::State AnimatedValue::state() const {
    if (!motion_) return {restValue_, 0};
    const Motion& m = *motion_;
    const double t = secondsSince(m.start);
    if (m.animation.curve == Animation::Curve::spring) {
        // The spring works relative to its rest position: a move from 0 to 10 starts at
        // displacement -10, and adding the target back gives the value.
        const Spring::State s = Spring(m.animation.response, m.animation.dampingFraction).at(t, {m.from - m.to, m.velocity});
        return {m.to + s.displacement, s.velocity};
    }
    const double fraction = m.animation.duration > 0 ? t / m.animation.duration : 1;
    return {m.from + (m.to - m.from) * m.animation.curveProgress(fraction), 0};
}

double AnimatedValue::value() const { return state().displacement; }

bool AnimatedValue::isMoving() const { return motion_.has_value() || delayTimer_.isActive(); }

void AnimatedValue::setTarget(double target, const std::optional<Animation>& animation) {
    if (target == target_) return;
    // The target changes at once even when the animation is delayed, so repeating the call during
    // the delay does not restart it. A motion already under way keeps heading for its old target
    // until the delay ends.
    target_ = target;
    delayTimer_.cancel();
    const bool instant = !animation ||
                         (animation->curve == Animation::Curve::spring ? animation->response <= 0 : animation->duration <= 0);
    if (instant) {
        jump(target);
        return;
    }
    if (animation->delay > 0) {
        const auto delay = std::chrono::milliseconds(std::llround(animation->delay * 1000));
        delayTimer_ = clock_.loop().after(delay, [this, a = *animation] { begin(a); });
        return;
    }
    begin(*animation);
}

void AnimatedValue::jump(double value) {
    // restValue_ is compared too because setTarget has already stored the new target before it
    // calls this; the target alone would make a needed jump look done.
    if (value == target_ && !isMoving() && restValue_ == value) return;
    target_ = value;
    restValue_ = value;
    delayTimer_.cancel();
    motion_.reset();
    frames_.reset();
    if (onChange_) onChange_();
}

void AnimatedValue::begin(Animation animation) {
    // Position and velocity must be read before motion_ is replaced. A spring interrupted midway
    // hands on its speed, whereas a timing curve reports velocity 0, so a spring that follows it
    // starts from rest.
    const Spring::State now = state();
    animation.delay = 0;
    motion_ = Motion{animation, clock_.now(), now.displacement, now.velocity, target_};
    restValue_ = now.displacement;
    if (!frames_) frames_ = clock_.subscribe([this] { frame(); });
    if (onChange_) onChange_();
}

void AnimatedValue::frame() {
    if (!motion_) return;
    const Motion& m = *motion_;
    const double t = secondsSince(m.start);
    bool done = false;
    if (m.animation.curve == Animation::Curve::spring) {
        const double distance = std::abs(m.from - m.to);
        const Spring spring(m.animation.response, m.animation.dampingFraction);
        // The tolerance is a thousandth of the motion's size: a move from 0 to 200 ends within
        // 0.2. The velocity term covers a spring sent back to where it already is but still
        // moving, and the floor keeps the tolerance above zero.
        const double scale = std::max({distance, std::abs(m.velocity) * m.animation.response, 1e-3});
        done = spring.hasSettled(t, {m.from - m.to, m.velocity}, scale * 1e-3);
    } else {
        done = t >= m.animation.duration;
    }
    if (done) {
        finish();
        return;
    }
    if (onChange_) onChange_();
}

void AnimatedValue::finish() {
    // Rests at the motion's own end, not at target_, which may already hold a later target still
    // waiting for its delay. Clearing motion_ before onChange_ makes value() return exactly this
    // number there.
    restValue_ = motion_ ? motion_->to : target_;
    motion_.reset();
    frames_.reset();
    if (onChange_) onChange_();
}

}  // namespace brim
