#pragma once
// A main loop on a virtual clock. Nothing runs until the test calls runUntilIdle() or advance():
// posted tasks run in the order they were posted (also those posted while others run), then the
// timers that are due, in order of due time (the older timer first on a tie), each with the clock
// set to its due time. Tolerance is recorded but never used: ticks come exactly on time.

#include <QList>

#include <cstdint>
#include <deque>
#include <map>

#include "platform/main_loop.h"

namespace brim::test {

class ManualMainLoop final : public MainLoop {
public:
    struct TimerInfo {
        Duration interval;  // the delay of a one-shot timer
        Duration tolerance;
        bool repeating;
        Duration dueIn;  // from now
    };

    // Every run stops after this many tasks and fails the test: something keeps posting.
    static constexpr int runawayLimit = 100000;

    void post(Task task) override;
    [[nodiscard]] TimerHandle after(Duration delay, Task task) override;
    [[nodiscard]] TimerHandle every(Duration interval, Duration tolerance, Task task) override;
    TimePoint now() const override { return now_; }

    // Runs the posted tasks and the timers due now, until none is left. The clock stays.
    void runUntilIdle();
    // Moves the clock forward by `by`, running everything that becomes due on the way.
    void advance(Duration by);

    // Posted tasks not yet run plus active timers.
    int pendingCount() const;
    int postedCount() const { return static_cast<int>(posted_.size()); }
    // The active timers, soonest first.
    QList<TimerInfo> timers() const;

private:
    struct Timer {
        std::shared_ptr<TimerHandle::State> state;
        Task task;
        Duration interval;
        Duration tolerance;
        bool repeating;
    };
    using Key = std::pair<TimePoint, std::uint64_t>;  // due time, order of scheduling

    TimerHandle schedule(Duration delay, Duration interval, Duration tolerance, bool repeating, Task task);
    bool runPosted();
    // Fires the earliest active timer due at or before `limit`; false when there is none.
    bool fireNextTimer(TimePoint limit);
    // Counts a task run at the current instant; false (and a test failure) past the limit.
    bool countStep();

    TimePoint now_{};
    std::uint64_t nextSequence_ = 0;
    std::deque<Task> posted_;
    std::map<Key, std::shared_ptr<Timer>> timers_;
    int steps_ = 0;
};

}  // namespace brim::test
