/*
 * Moves a signal from its handler to the main loop through a socket pair. The handler writes the
 * signal number as one byte to one end, and a QSocketNotifier on the other end reads it and calls
 * onSignal_ from there, where ordinary code may run. The pair and the caught flag belong to the
 * whole process, so signals caught before a watcher is built wait in the socket until one reads
 * them.
 */
#include "app/termination_signals.h"

#include "app/quick_quit.h"

#include <QSocketNotifier>

#include <atomic>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brim {

namespace {
int signalPipe[2] = {-1, -1};
constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<bool> signalCaught{false};
static_assert(std::atomic<bool>::is_always_lock_free);  // so the handler may set it

void writeSignal(int signal) {
    // Only async-signal-safe calls here: end at once when nothing is left to write, else write the
    // number and let the main loop do the rest.
    quick_quit::onTerminationSignal();
    signalCaught.store(true, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The interrupted code may be about to read errno, so the write must not change it.
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

void TerminationSignals::catchFromNowOn() {
    if (signalPipe[0] >= 0) return;
    // A socket pair and not a pipe, because arrived() peeks with recv(), which works on sockets
    // alone. Non-blocking, so a full buffer cannot stall the handler and the reading loop ends
    // once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t caught;
    sigemptyset(&caught);
    for (int s : watchedSignals) {
        ::sigaction(s, &action, nullptr);
        sigaddset(&caught, s);
    }
    ::sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

const std::atomic<bool>& TerminationSignals::caught() { return signalCaught; }

bool TerminationSignals::arrived() {
    unsigned char byte = 0;
    return signalPipe[0] >= 0 && ::recv(signalPipe[0], &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    catchFromNowOn();
    if (signalPipe[0] < 0) return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1)
            if (onSignal_) onSignal_(byte);
    });
}

TerminationSignals::~TerminationSignals() {
    // The handlers go first: one that ran after the close would write to a closed or reused
    // descriptor.
    for (int s : watchedSignals) ::signal(s, SIG_DFL);
    delete notifier_;
    for (int& fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace brim
