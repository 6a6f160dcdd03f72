#pragma once
// The main loop on Qt's event loop: posted tasks are queued calls, timers are QTimers. A timer
// with a tolerance is a coarse timer, which Qt may fire a little late to group wake-ups; one
// without is precise. Destroying the loop drops every task and timer that has not run yet.
//
// The loop runs on the thread that made it, or on the thread it is given (see QtWorkerLoop). Any
// thread may post; after() and every() are called on the loop's own thread, which also destroys it.
//
// Tasks posted before the loop gets to them wait in one queue behind a single posted call: Qt
// searches its whole list of posted events on many posts, and thousands of tasks posted at once
// (every note view asking to render again) made that list, and each search, that much longer.

#include <deque>
#include <memory>
#include <mutex>

#include "platform/main_loop.h"

class QObject;
class QThread;

namespace brim {

class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    // Runs its tasks and timers on `thread`.
    explicit QtMainLoop(QThread* thread);
    ~QtMainLoop() override;

    void post(Task task) override;
    [[nodiscard]] TimerHandle after(Duration delay, Task task) override;
    [[nodiscard]] TimerHandle every(Duration interval, Duration tolerance, Task task) override;
    TimePoint now() const override;

private:
    // Runs the tasks queued when it starts; those they post wait for the next turn.
    void runQueued();

    std::unique_ptr<QObject> context_;  // parent of every timer, receiver of posted calls
    std::mutex queueMutex_;
    std::deque<Task> queue_;
    bool runPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brim
