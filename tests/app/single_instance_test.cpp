#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include "app/single_instance.h"
#include "app/termination_signals.h"

namespace brim {
namespace {

void processEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString socket() const { return dir.filePath(QStringLiteral("brimoleta.sock")); }
    QString lock() const { return dir.filePath(QStringLiteral("brimoleta.lock")); }
    std::unique_ptr<SingleInstance> instance() { return std::make_unique<SingleInstance>(socket(), lock()); }
};

TEST_F(SingleInstanceTest, OnlyOneHolderOfTheLockUntilItEnds) {
    auto first = instance();
    auto second = instance();
    EXPECT_EQ(first->tryLock(), SingleInstance::Lock::acquired);
    EXPECT_EQ(second->tryLock(), SingleInstance::Lock::heldElsewhere);
    EXPECT_FALSE(second->listen());  // only the holder may touch the socket
    first.reset();
    EXPECT_EQ(second->tryLock(), SingleInstance::Lock::acquired);
}

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsRequestToTheRunningInstance) {
    auto running = instance();
    QStringList received;
    running->onRequest = [&](const QString& r) { received << r; };
    ASSERT_EQ(running->launch(QStringLiteral("reopen")), SingleInstance::Launch::running);

    // A later launch blocks, as a real one does: run it beside the running instance's loop.
    auto second = instance();
    std::atomic<SingleInstance::Launch> outcome = SingleInstance::Launch::running;
    std::thread launch([&] { outcome = second->launch(QStringLiteral("new-note")); });
    processEventsUntil([&] { return !received.isEmpty(); });
    launch.join();
    EXPECT_EQ(outcome, SingleInstance::Launch::handedOver);
    EXPECT_EQ(received, QStringList{QStringLiteral("new-note")});
}

// The lock holder may still be starting: the later launch waits for it to listen instead of
// starting a second instance or removing its socket.
TEST_F(SingleInstanceTest, ALaunchWaitsForTheHolderToListen) {
    auto starting = instance();
    QStringList received;
    starting->onRequest = [&](const QString& r) { received << r; };
    ASSERT_EQ(starting->tryLock(), SingleInstance::Lock::acquired);

    auto second = instance();
    std::atomic<SingleInstance::Launch> outcome = SingleInstance::Launch::running;
    std::atomic<bool> done = false;
    std::thread launch([&] {
        outcome = second->launch(QStringLiteral("toggle-all"));
        done = true;
    });
    QThread::msleep(200);
    EXPECT_FALSE(done);
    ASSERT_TRUE(starting->listen());
    processEventsUntil([&] { return done && !received.isEmpty(); });
    launch.join();
    EXPECT_EQ(outcome, SingleInstance::Launch::handedOver);
    EXPECT_EQ(received, QStringList{QStringLiteral("toggle-all")});
}

TEST_F(SingleInstanceTest, AHolderThatNeverAnswersIsNotReplaced) {
    auto silent = instance();
    ASSERT_EQ(silent->tryLock(), SingleInstance::Lock::acquired);
    auto second = instance();
    EXPECT_EQ(second->launch(QStringLiteral("reopen"), std::chrono::milliseconds(300)), SingleInstance::Launch::noAnswer);
}

TEST_F(SingleInstanceTest, UnknownRequestsAreIgnoredAndNotConfirmed) {
    auto running = instance();
    QStringList received;
    running->onRequest = [&](const QString& r) { received << r; };
    ASSERT_EQ(running->launch(QStringLiteral("reopen")), SingleInstance::Launch::running);

    QLocalSocket peer;
    peer.connectToServer(socket());
    ASSERT_TRUE(peer.waitForConnected(2000));
    peer.write("rm -rf /\nreopen\n");
    peer.flush();
    processEventsUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; });
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(peer.readAll().isEmpty());
}

TEST_F(SingleInstanceTest, AStaleSocketFromACrashedInstanceIsTakenOver) {
    {
        auto crashed = instance();
        ASSERT_EQ(crashed->launch(QStringLiteral("reopen")), SingleInstance::Launch::running);
    }
    // QLocalServer removes its socket when it closes; leave a stale file in its place.
    QFile stale(socket());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    auto next = instance();
    EXPECT_EQ(next->launch(QStringLiteral("reopen"), std::chrono::milliseconds(300)), SingleInstance::Launch::running);
    EXPECT_TRUE(next->errorString().isEmpty()) << next->errorString().toStdString();
}

TEST(TerminationSignals, ASignalArrivesOnTheMainLoop) {
    QList<int> signals;
    TerminationSignals watcher([&](int s) { signals << s; });
    ::raise(SIGTERM);
    processEventsUntil([&] { return !signals.isEmpty(); });
    EXPECT_EQ(signals, QList<int>{SIGTERM});
}

}  // namespace
}  // namespace brim
