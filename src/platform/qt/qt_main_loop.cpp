/*
 * Runs tasks and timers on Qt's event loop through one context object, whose thread is the loop's
 * thread. post() fills a locked queue and requests a single queued call, in which runQueued()
 * takes the whole queue and runs it outside the lock. Timers are children of the context and share
 * a state with the handle given to the caller, so cancelling, firing and destruction all go
 * through that state.
 */
#include "platform/qt/qt_main_loop.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace brim {

namespace {

std::chrono::milliseconds clampedToQt(MainLoop::Duration d, MainLoop::Duration minimum) {
    // QTimer counts milliseconds in an int, so a longer wait is cut to this maximum and fires
    // early rather than overflowing.
    const MainLoop::Duration maximum{std::numeric_limits<int>::max()};
    return std::clamp(d, minimum, maximum);
}

// A QTimer under `parent` whose handle state follows it: cancelling stops and releases the timer,
// and a timer destroyed with the loop is no longer active.
std::pair<QTimer*, std::shared_ptr<TimerHandle::State>> makeTimer(QObject* parent) {
    auto* timer = new QTimer(parent);
    auto state = std::make_shared<TimerHandle::State>();
    // The handle may outlive the timer, hence the guarded pointer; deletion is deferred because a
    // task may cancel its own timer while the timeout is being delivered.
    state->stop = [timer = QPointer<QTimer>(timer)] {
        if (!timer) return;
        timer->stop();
        timer->deleteLater();
    };
    QObject::connect(timer, &QObject::destroyed, [weak = std::weak_ptr<TimerHandle::State>(state)] {
        if (const auto s = weak.lock()) {
            s->active = false;
            s->stop = nullptr;
        }
    });
    return {timer, std::move(state)};
}

}  // namespace

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::QtMainLoop(QThread* thread) : QtMainLoop() { context_->moveToThread(thread); }

// A runQueued() still on the stack holds a copy of this pointer and reads the flag after each
// task.
QtMainLoop::~QtMainLoop() { *alive_ = false; }

void QtMainLoop::post(Task task) {
    {
        const std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(task));
        // The call already posted has not taken the queue yet, so it will run this task too.
        if (runPosted_) return;
        runPosted_ = true;
    }
    QMetaObject::invokeMethod(context_.get(), [this] { runQueued(); }, Qt::QueuedConnection);
}

void QtMainLoop::runQueued() {
    std::deque<Task> tasks;
    {
        const std::lock_guard lock(queueMutex_);
        tasks.swap(queue_);
        // Cleared under the same lock as the swap: a task queued afterwards must post a new call,
        // or it would wait in the queue with nothing to run it.
        runPosted_ = false;
    }
    // A task may destroy the loop: the tasks after it are dropped with it, as posted calls would be.
    const std::shared_ptr<bool> alive = alive_;
    for (Task& task : tasks) {
        task();
        if (!*alive) return;
    }
}

TimerHandle QtMainLoop::after(Duration delay, Task task) {
    auto [timer, state] = makeTimer(context_.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(clampedToQt(delay, Duration::zero()));
    QObject::connect(timer, &QTimer::timeout, timer, [timer = timer, state = state, task = std::move(task)] {
        if (!state->active) return;
        // The timer is retired before the task runs, so the task finds its handle inactive and may
        // even destroy the loop, since nothing is touched afterwards.
        state->active = false;
        state->stop = nullptr;
        timer->deleteLater();  // the task stays alive until this call returns
        task();
    });
    timer->start();
    return TimerHandle(std::move(state));
}

TimerHandle QtMainLoop::every(Duration interval, Duration tolerance, Task task) {
    auto [timer, state] = makeTimer(context_.get());
    timer->setTimerType(tolerance > Duration::zero() ? Qt::CoarseTimer : Qt::PreciseTimer);
    // At least 1 unit, because a QTimer with a zero interval fires on every pass of the event
    // loop.
    timer->setInterval(clampedToQt(interval, Duration{1}));
    QObject::connect(timer, &QTimer::timeout, timer, [state = state, task = std::move(task)] {
        if (state->active) task();
    });
    timer->start();
    return TimerHandle(std::move(state));
}

MainLoop::TimePoint QtMainLoop::now() const { return std::chrono::steady_clock::now(); }

}  // namespace brim
