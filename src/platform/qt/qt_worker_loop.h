#pragma once
// A serial executor on a thread of its own: a MainLoop whose tasks and timers run, one at a time,
// on a worker QThread with its own event loop. Work handed to it from another thread goes through
// post(); work that answers back posts to the loop of the thread that asked. Nothing waits for the
// other side.
//
// Objects that live on the worker (and own its timers) are made and destroyed there, in tasks of
// this loop. Destroying the worker lets the task that runs finish, drops the tasks not yet run,
// destroys the loop's timers on the worker and then joins the thread.

#include <QString>
#include <QThread>

#include <memory>

#include "platform/qt/qt_main_loop.h"

namespace brim {

class QtWorkerLoop {
public:
    explicit QtWorkerLoop(const QString& name);
    ~QtWorkerLoop();
    QtWorkerLoop(const QtWorkerLoop&) = delete;
    QtWorkerLoop& operator=(const QtWorkerLoop&) = delete;

    MainLoop& loop() { return *loop_; }
    QThread& thread() { return thread_; }

private:
    QThread thread_;
    std::unique_ptr<QtMainLoop> loop_;
};

}  // namespace brim
