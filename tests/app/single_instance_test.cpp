#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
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
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsItsRequestToTheRunningInstance) {
    SingleInstance running(socket());
    QStringList received;
    running.onRequest = [&](const QString& r) { received << r; };
    ASSERT_TRUE(running.listen());

    SingleInstance second(socket());
    EXPECT_FALSE(second.listen());
    // The client side blocks, as a later launch does: run it beside the running instance's loop.
    std::atomic<bool> sent = false;
    std::thread launch([&] { sent = second.sendToRunningInstance(QStringLiteral("new-note"), 5000); });
    processEventsUntil([&] { return !received.isEmpty(); });
    launch.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, QStringList{QStringLiteral("new-note")});
}

TEST_F(SingleInstanceTest, UnknownRequestsAreIgnored) {
    SingleInstance running(socket());
    QStringList received;
    running.onRequest = [&](const QString& r) { received << r; };
    ASSERT_TRUE(running.listen());

    QLocalSocket peer;
    peer.connectToServer(socket());
    ASSERT_TRUE(peer.waitForConnected(2000));
    peer.write("rm -rf /\nreopen\n");
    peer.flush();
    processEventsUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; });
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SingleInstanceTest, NobodyListeningMeansTheRequestIsNotDelivered) {
    SingleInstance alone(socket());
    EXPECT_FALSE(alone.sendToRunningInstance(QStringLiteral("reopen"), 200));
}

TEST_F(SingleInstanceTest, AStaleSocketFromACrashedInstanceIsTakenOver) {
    {
        SingleInstance crashed(socket());
        ASSERT_TRUE(crashed.listen());
    }
    // QLocalServer removes its socket when it closes; leave a stale file in its place.
    QFile stale(socket());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(socket());
    EXPECT_TRUE(next.listen()) << next.errorString().toStdString();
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
