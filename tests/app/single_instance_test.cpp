#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>

#include "app/single_instance.h"
#include "app/termination_signals.h"

namespace brim {
namespace {

using namespace std::chrono_literals;
using instance::HandOffResult;

void processEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lets the main loop run a while, for what should not happen.
void processEventsFor(int ms) {
    processEventsUntil([] { return false; }, ms);
}

// The main thread of an instance that does something long (maps 2,000 notes): no event of its
// loop runs meanwhile.
void busyFor(std::chrono::milliseconds span) { QThread::msleep(span.count()); }

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString socket() const { return dir.filePath(QStringLiteral("brimoleta.sock")); }
    QString lock() const { return dir.filePath(QStringLiteral("brimoleta.lock")); }
    std::unique_ptr<SingleInstance> instance() { return std::make_unique<SingleInstance>(socket(), lock()); }

    // The running instance: holds the lock, listens and records what it carries out.
    std::unique_ptr<SingleInstance> running = instance();
    QStringList carriedOut;
    QStringList tokens;  // of each request carried out
    void SetUp() override {
        running->onRequest = [this](const QString& r, const QString& token) {
            carriedOut << r;
            tokens << token;
        };
        ASSERT_TRUE(running->launch(QStringLiteral("reopen")).runsAsInstance);
        ASSERT_TRUE(running->listen());
    }

    // A later launch blocks, as a real one does: it runs beside the running instance's loop.
    std::future<instance::Launch> launchLater(const QString& request, std::chrono::milliseconds patience = 10s,
                                              const QString& token = {}) {
        return std::async(std::launch::async,
                          [this, request, patience, token] { return instance()->launch(request, patience, token); });
    }
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsRequestOverAndHearsItWasDone) {
    auto later = launchLater(QStringLiteral("new-note"));
    processEventsUntil([&] { return later.wait_for(0s) == std::future_status::ready; });
    const instance::Launch launched = later.get();
    EXPECT_FALSE(launched.runsAsInstance);
    EXPECT_EQ(launched.handOff, HandOffResult::done);
    EXPECT_EQ(carriedOut, QStringList{QStringLiteral("new-note")});
}

// The launcher's startup or activation token reaches the main thread with the request, for the
// window the request activates; what cannot be a token never does, and the request still goes.
TEST_F(SingleInstanceTest, TheLaunchTokenComesWithTheRequestWhenItIsOne) {
    const QString gnome = QStringLiteral("gnome-shell/Brimoleta/4711-2-machine_TIME123456");
    const QString sent[] = {gnome, QStringLiteral("a\"b"), QStringLiteral("é"), QString()};
    for (const QString& token : sent) {
        auto later = launchLater(QStringLiteral("settings"), 10s, token);
        processEventsUntil([&] { return later.wait_for(0s) == std::future_status::ready; });
        EXPECT_EQ(later.get().handOff, HandOffResult::done);
    }
    EXPECT_EQ(carriedOut, QStringList(4, QStringLiteral("settings")));
    EXPECT_EQ(tokens, (QStringList{gnome, QString(), QString(), QString()}));
}

// An instance busy for 2.5 s when the request comes: the launch is told at once that it was
// received, waits, and the request is carried out once (not once per wait, as when the launch
// sent it again after each unanswered wait).
TEST_F(SingleInstanceTest, ABusyInstanceCarriesTheRequestOutOnce) {
    auto later = launchLater(QStringLiteral("new-note"));
    busyFor(2500ms);
    EXPECT_TRUE(carriedOut.isEmpty());
    processEventsUntil([&] { return later.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(later.get().handOff, HandOffResult::done);
    processEventsFor(500);  // nothing else waits to be carried out
    EXPECT_EQ(carriedOut, QStringList{QStringLiteral("new-note")});
}

// Busy for longer than the launch waits: it says the request is queued, and it is carried out
// once the instance is free.
TEST_F(SingleInstanceTest, ALaunchThatCannotWaitLongerSaysItsRequestIsQueued) {
    auto later = launchLater(QStringLiteral("toggle-all"), 500ms);
    EXPECT_EQ(later.wait_for(5s), std::future_status::ready);  // without any turn of the main loop
    EXPECT_EQ(later.get().handOff, HandOffResult::queued);
    EXPECT_TRUE(carriedOut.isEmpty());
    processEventsUntil([&] { return !carriedOut.isEmpty(); });
    EXPECT_EQ(carriedOut, QStringList{QStringLiteral("toggle-all")});
}

// Quitting with a request received but not carried out: the launch finds the next instance, which
// is itself here, and the quitting one never carries it out.
TEST_F(SingleInstanceTest, ARequestLeftWhenQuittingGoesToTheNextInstance) {
    auto later = launchLater(QStringLiteral("new-note"));
    busyFor(500ms);
    running->release();
    EXPECT_EQ(later.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(later.get().runsAsInstance);
    processEventsFor(500);
    EXPECT_TRUE(carriedOut.isEmpty());
}

// The lock holder may still be starting: the later launch waits for it to listen instead of
// starting a second instance or removing its socket.
TEST_F(SingleInstanceTest, ALaunchWaitsForTheHolderToListen) {
    running.reset();
    auto starting = instance();
    QStringList received;
    starting->onRequest = [&](const QString& r, const QString&) { received << r; };
    ASSERT_EQ(starting->tryLock(), instance::InstanceLock::State::acquired);

    auto later = launchLater(QStringLiteral("toggle-all"));
    EXPECT_EQ(later.wait_for(200ms), std::future_status::timeout);
    ASSERT_TRUE(starting->listen());
    processEventsUntil([&] { return later.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(later.get().handOff, HandOffResult::done);
    EXPECT_EQ(received, QStringList{QStringLiteral("toggle-all")});
}

TEST_F(SingleInstanceTest, OnlyTheLockHolderListens) {
    auto other = instance();
    EXPECT_EQ(other->tryLock(), instance::InstanceLock::State::heldElsewhere);
    EXPECT_FALSE(other->listen());
    running.reset();
    EXPECT_EQ(other->tryLock(), instance::InstanceLock::State::acquired);
    EXPECT_TRUE(other->listen());
}

TEST_F(SingleInstanceTest, AStaleSocketFromACrashedInstanceIsTakenOver) {
    running.reset();
    // A file left in the socket's place.
    QFile stale(socket());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    auto next = instance();
    EXPECT_TRUE(next->launch(QStringLiteral("reopen"), 300ms).runsAsInstance);
    EXPECT_TRUE(next->listen());
    EXPECT_TRUE(next->errorString().isEmpty()) << next->errorString().toStdString();
}

TEST(TerminationSignals, ASignalArrivesOnTheMainLoop) {
    QList<int> signals;
    TerminationSignals watcher([&](int s) { signals << s; });
    ::raise(SIGTERM);
    processEventsUntil([&] { return !signals.isEmpty(); });
    EXPECT_EQ(signals, QList<int>{SIGTERM});
}

// A signal during start-up, before any watcher exists, waits for it instead of killing the
// process; it may also have come while the signals were blocked (the launcher's hand-over).
TEST(TerminationSignals, ASignalBeforeTheWatcherWaitsForIt) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ::raise(SIGINT);
    TerminationSignals::catchFromNowOn();
    EXPECT_TRUE(TerminationSignals::arrived());
    QList<int> signals;
    TerminationSignals watcher([&](int s) { signals << s; });
    processEventsUntil([&] { return !signals.isEmpty(); });
    EXPECT_EQ(signals, QList<int>{SIGINT});
    EXPECT_FALSE(TerminationSignals::arrived());
}

}  // namespace
}  // namespace brim
