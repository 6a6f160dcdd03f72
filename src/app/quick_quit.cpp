#include "app/quick_quit.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include <unistd.h>

namespace brim::quick_quit {

namespace {
// Twice the number of calls of somethingToWrite(), plus one while nothing is left to write. Nothing
// is known to be written until the main thread says so.
std::atomic<std::uint64_t> state{0};
std::atomic<bool> armed{false};
char socketToRemove[4096] = {};  // written only while disarmed
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);  // read by a signal handler
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void somethingToWrite() {
    std::uint64_t now = state.load();
    while (!state.compare_exchange_weak(now, (now | 1) + 1)) {}
}

void checkNow(const std::function<bool()>& nothingLeft) {
    std::uint64_t before = state.load();
    if (before & 1) return;
    // A change announced after `before` was read makes the exchange fail: its work may not be
    // visible to `nothingLeft` yet.
    if (nothingLeft()) state.compare_exchange_strong(before, before | 1);
}

bool isNothingToWrite() { return state.load() & 1; }

void arm(const std::string& socketPath) {
    armed.store(false);
    const size_t length = std::min(socketPath.size(), sizeof socketToRemove - 1);
    std::memcpy(socketToRemove, socketPath.data(), length);
    socketToRemove[length] = '\0';
    armed.store(true);
}

void disarm() { armed.store(false); }

void onTerminationSignal() {
    if (!armed.load() || !isNothingToWrite()) return;
    if (socketToRemove[0] != '\0') ::unlink(socketToRemove);
    ::_exit(0);  // the kernel releases the instance's lock with the process
}

void checkWhenIdle(std::function<bool()> nothingLeftNow) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                     [check = std::move(nothingLeftNow)] {
                         // A modal loop runs inside some work of the main thread: not a moment to say.
                         if (QThread::currentThread()->loopLevel() <= 1) checkNow(check);
                     });
}

}  // namespace brim::quick_quit
