#pragma once
// The main loop on Qt's event loop: posted tasks are queued calls, timers are QTimers. A timer
// with a tolerance is a coarse timer, which Qt may fire a little late to group wake-ups; one
// without is precise. Destroying the loop drops every task and timer that has not run yet.
//
// The loop runs on the thread that made it, or on the thread it is given (see QtWorkerLoop). Any
// thread may post; after() and every() are called on the loop's own thread, which also destroys it.

#include <memory>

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
    std::unique_ptr<QObject> context_;  // parent of every timer, receiver of posted calls
};

}  // namespace brim
