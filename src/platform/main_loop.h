#pragma once
// The main-thread loop: everything the application does later, it does through this port.
//
// - post(task): runs `task` on a later turn of the loop, after the tasks posted before it.
// - after(delay, task): runs `task` once, `delay` from now. The returned handle cancels it.
// - every(interval, tolerance, task): runs `task` every `interval` until the handle cancels it.
//   `tolerance` is how late a tick may come so that the system can group wake-ups; 0 asks for
//   precision.
// - now(): a monotonic clock (it never jumps with the wall clock).
//
// Durations are std::chrono::milliseconds, so `500ms`, `2s` or `std::chrono::seconds(900)` can be
// passed directly. Intervals below 1 ms count as 1 ms; negative delays count as 0.
//
// A TimerHandle owns its timer: destroying the handle or assigning another one to it cancels the
// timer, which never fires after that. A task posted with post() cannot be cancelled; like every
// callback that can outlive its owner, it should be guarded with a LifetimeToken.
//
// Backends: QtMainLoop (platform/qt) for the application; test::ManualMainLoop (tests/support),
// whose virtual clock only moves when a test advances it.

#include <chrono>
#include <functional>
#include <memory>

namespace brim {

class TimerHandle {
public:
    // What a backend shares with the handle: `active` is true until the timer fired for the last
    // time or was cancelled; `stop` lets the backend release the timer on cancellation.
    struct State {
        bool active = true;
        std::function<void()> stop;
    };

    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~TimerHandle() { cancel(); }
    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    // Stops the timer; it will not fire again. Harmless on an empty, fired or cancelled handle.
    void cancel();
    // True while the timer can still fire: a one-shot timer that has not fired, a repeating one
    // that was not cancelled. A one-shot timer counts as fired while its task runs.
    bool isActive() const { return state_ && state_->active; }
    // Lets the timer run on without this handle, which becomes empty.
    void detach() { state_.reset(); }

private:
    std::shared_ptr<State> state_;
};

class MainLoop {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    using Task = std::function<void()>;

    virtual ~MainLoop() = default;

    virtual void post(Task task) = 0;
    [[nodiscard]] virtual TimerHandle after(Duration delay, Task task) = 0;
    [[nodiscard]] virtual TimerHandle every(Duration interval, Duration tolerance, Task task) = 0;
    virtual TimePoint now() const = 0;
};

}  // namespace brim
