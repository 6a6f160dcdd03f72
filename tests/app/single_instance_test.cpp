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
    running->onRequest = [&](const QString& r, const QString&) { received << r; };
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

// The launcher's startup or activation token goes with the request; what cannot be a token (a
// space, a quote, a control character, too long) is never passed on, and the request still is.
TEST_F(SingleInstanceTest, ALaterLaunchHandsOverItsLaunchTokenWhenItIsOne) {
    auto running = instance();
    QList<QStringList> received;
    running->onRequest = [&](const QString& r, const QString& token) { received.append({r, token}); };
    ASSERT_EQ(running->launch(QStringLiteral("reopen")), SingleInstance::Launch::running);

    const QString gnome = QStringLiteral("gnome-shell/Brimoleta/4711-2-machine_TIME123456");
    const struct {
        QString token;
        QString passedOn;
    } cases[] = {
        {gnome, gnome},
        {QStringLiteral("kwin-7"), QStringLiteral("kwin-7")},
        {QString(), QString()},
        {QStringLiteral("a b"), QString()},
        {QStringLiteral("a\"b"), QString()},
        {QStringLiteral("a\\b"), QString()},
        {QStringLiteral("a\tb"), QString()},
        {QStringLiteral("é"), QString()},
        {QString(256, u'x'), QString()},
        {QString(255, u'x'), QString(255, u'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        received.clear();
        auto second = instance();
        std::atomic<SingleInstance::Launch> outcome = SingleInstance::Launch::running;
        std::thread launch([&] { outcome = second->launch(QStringLiteral("new-note"), std::chrono::seconds(10), c.token); });
        processEventsUntil([&] { return !received.isEmpty(); });
        launch.join();
        EXPECT_EQ(outcome, SingleInstance::Launch::handedOver);
        EXPECT_EQ(received, (QList<QStringList>{{QStringLiteral("new-note"), c.passedOn}}));
    }
}

// A peer that writes a token of its own making gets its request through, without the token.
TEST_F(SingleInstanceTest, ATokenThatIsNoneIsDroppedWhoeverSendsIt) {
    auto running = instance();
    QList<QStringList> received;
    running->onRequest = [&](const QString& r, const QString& token) { received.append({r, token}); };
    ASSERT_EQ(running->launch(QStringLiteral("reopen")), SingleInstance::Launch::running);
    QLocalSocket peer;
    peer.connectToServer(socket());
    ASSERT_TRUE(peer.waitForConnected(2000));
    peer.write("settings ID=\"x\" NAME=y\n");
    peer.flush();
    processEventsUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, (QList<QStringList>{{QStringLiteral("settings"), QString()}}));
}

// The lock holder may still be starting: the later launch waits for it to listen instead of
// starting a second instance or removing its socket.
TEST_F(SingleInstanceTest, ALaunchWaitsForTheHolderToListen) {
    auto starting = instance();
    QStringList received;
    starting->onRequest = [&](const QString& r, const QString&) { received << r; };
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
    running->onRequest = [&](const QString& r, const QString&) { received << r; };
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
