/*
 * Simulates time with a queue of posted tasks and a map of timers sorted by due time and then by
 * sequence number. runUntilIdle() and advance() share one cycle: empty the queue, fire a single
 * timer, and start again, so what a timer posts runs before the next timer. The clock moves only
 * when a later timer fires or advance() ends.
 */
#include "support/manual_main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brim::test {

void ManualMainLoop::post(Task task) { posted_.push_back(std::move(task)); }

TimerHandle ManualMainLoop::after(Duration delay, Task task) {
    const Duration d = std::max(delay, Duration::zero());
    return schedule(d, d, Duration::zero(), false, std::move(task));
}

TimerHandle ManualMainLoop::every(Duration interval, Duration tolerance, Task task) {
    // At least one unit: a zero interval would be due again at the same instant, and the clock
    // could never get past it.
    const Duration d = std::max(interval, Duration{1});
    return schedule(d, d, tolerance, true, std::move(task));
}

TimerHandle ManualMainLoop::schedule(Duration delay, Duration interval, Duration tolerance, bool repeating, Task task) {
    auto state = std::make_shared<TimerHandle::State>();
    auto timer = std::make_shared<Timer>(Timer{state, std::move(task), interval, tolerance, repeating});
    // A cancelled timer releases its task at once; its entry goes when the loop passes it.
    state->stop = [weak = std::weak_ptr<Timer>(timer)] {
        // The timer owns its state and the state owns this function, so a strong pointer here
        // would be a cycle that never frees either.
        if (const auto t = weak.lock()) t->task = nullptr;
    };
    timers_.emplace(Key{now_ + delay, nextSequence_++}, std::move(timer));
    return TimerHandle(std::move(state));
}

bool ManualMainLoop::countStep() {
    // runPosted() and the run loops share this counter, so timers that keep posting reach the
    // limit as well.
    if (++steps_ <= runawayLimit) return true;
    ADD_FAILURE() << "ManualMainLoop: more than " << runawayLimit << " tasks in one run; something keeps posting";
    return false;
}

bool ManualMainLoop::runPosted() {
    while (!posted_.empty()) {
        if (!countStep()) return false;
        // Taken off the queue before it runs, so the task can post more and pendingCount() no
        // longer includes it.
        const Task task = std::move(posted_.front());
        posted_.pop_front();
        task();
    }
    return true;
}

bool ManualMainLoop::fireNextTimer(TimePoint limit) {
    while (!timers_.empty() && !timers_.begin()->second->state->active) timers_.erase(timers_.begin());
    if (timers_.empty() || timers_.begin()->first.first > limit) return false;
    auto node = timers_.extract(timers_.begin());
    const std::shared_ptr<Timer> timer = node.mapped();
    if (node.key().first > now_) {
        now_ = node.key().first;
        // The limit applies to one instant, so a long advance() over many ticks does not count as
        // a runaway.
        steps_ = 0;
    }
    const Task task = timer->task;  // runs to its end even if it cancels its own timer
    if (timer->repeating) {
        // Queued again before the task runs, so the task sees its timer as pending and can cancel
        // it. The next due time builds on this due time, so ticks do not drift.
        timers_.emplace(Key{now_ + timer->interval, nextSequence_++}, timer);
    } else {
        // A one-shot timer is over before its task runs; the local copy keeps the task alive after
        // the timer lets go of it.
        timer->state->active = false;
        timer->state->stop = nullptr;
        timer->task = nullptr;
    }
    if (task) task();
    return true;
}

void ManualMainLoop::runUntilIdle() {
    steps_ = 0;
    while (runPosted() && countStep() && fireNextTimer(now_)) {
    }
}

void ManualMainLoop::advance(Duration by) {
    const TimePoint target = now_ + std::max(by, Duration::zero());
    steps_ = 0;
    // With a 30 ms repeating timer set at 0, advancing by 100 ms fires it at 30, 60 and 90; the
    // clock then ends at 100 and 20 ms remain until the next tick.
    while (runPosted() && countStep() && fireNextTimer(target)) {
    }
    // A task may itself call advance() and pass the target; the clock must not go back.
    now_ = std::max(now_, target);
    runUntilIdle();
}

int ManualMainLoop::pendingCount() const {
    // Cancelled timers stay in the map until they reach its front, so its size would count too
    // many.
    const auto active = std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t.second->state->active; });
    return static_cast<int>(posted_.size() + active);
}

QList<ManualMainLoop::TimerInfo> ManualMainLoop::timers() const {
    QList<TimerInfo> out;
    for (const auto& [key, timer] : timers_) {
        if (timer->state->active) {
            out.append(TimerInfo{timer->interval, timer->tolerance, timer->repeating, std::chrono::duration_cast<Duration>(key.first - now_)});
        }
    }
    return out;
}

}  // namespace brim::test
