#pragma once

#include <functional>

#include "platform/main_loop.h"

namespace brim {

// Runs an action `delay` after the first request. Requests made while one is pending are dropped,
// so a burst of changes leads to one run, `delay` after the first change. A request made while
// the action runs, or later, arms it again. Destroying the debouncer cancels a pending run.
class Debouncer {
public:
    Debouncer(MainLoop& loop, MainLoop::Duration delay, std::function<void()> action);

    void schedule();
    void cancel() { pending_.cancel(); }
    bool isPending() const { return pending_.isActive(); }

private:
    MainLoop& loop_;
    MainLoop::Duration delay_;
    std::function<void()> action_;
    TimerHandle pending_;
};

}  // namespace brim
