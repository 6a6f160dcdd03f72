// The worker loop runs on real time and another thread: these tests check where and in which order
// things run, never how fast. The deadline only guards against a hang.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "platform/qt/qt_main_loop.h"
#include "platform/qt/qt_worker_loop.h"

using namespace std::chrono_literals;
using brim::QtMainLoop;
using brim::QtWorkerLoop;
using brim::TimerHandle;

namespace {

bool runMainUntil(const std::function<bool()>& done) {
    QEventLoop events;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &events, [&] {
        if (done()) events.quit();
    });
    QTimer::singleShot(10s, &events, &QEventLoop::quit);
    poll.start();
    if (!done()) events.exec();
    return done();
}

}  // namespace

TEST(QtWorkerLoopTest, TasksAndTimersRunInOrderOnTheWorkerAndAnswersComeBackToTheMainLoop) {
    QtMainLoop main;
    QtWorkerLoop worker(QStringLiteral("records"));
    QThread* const mainThread = QThread::currentThread();
    QStringList log;  // main thread only
    TimerHandle timer;  // made, fired and released on the worker

    const auto answer = [&](const QString& what) {
        const bool onWorker = QThread::currentThread() == &worker.thread();
        main.post([&, what, onWorker] {
            EXPECT_EQ(QThread::currentThread(), mainThread);
            log << what + (onWorker ? QStringLiteral("@worker") : QStringLiteral("@elsewhere"));
        });
    };
    worker.loop().post([&] {
        answer(QStringLiteral("first"));
        timer = worker.loop().after(1ms, [&] { answer(QStringLiteral("timer")); });
    });
    worker.loop().post([&] { answer(QStringLiteral("second")); });

    ASSERT_TRUE(runMainUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (QStringList{QStringLiteral("first@worker"), QStringLiteral("second@worker"), QStringLiteral("timer@worker")}));
    std::atomic<bool> released = false;
    worker.loop().post([&] {
        timer = TimerHandle();
        released = true;
    });
    ASSERT_TRUE(runMainUntil([&] { return released.load(); }));
}

TEST(QtWorkerLoopTest, DestroyingTheWorkerStopsItsTimersOnTheWorker) {
    std::atomic<int> ticks = 0;
    TimerHandle repeating;  // outlives the worker
    {
        QtWorkerLoop worker(QStringLiteral("records"));
        worker.loop().post([&] { repeating = worker.loop().every(1ms, 0ms, [&] { ++ticks; }); });
        ASSERT_TRUE(runMainUntil([&] { return ticks > 0; }));
    }
    const int ticksAtEnd = ticks;
    EXPECT_FALSE(repeating.isActive());
    QThread::msleep(10);
    EXPECT_EQ(ticks, ticksAtEnd);
    repeating.cancel();  // harmless once the loop is gone
}
