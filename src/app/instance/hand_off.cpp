#include "app/instance/hand_off.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/instance/request_line.h"

namespace brim::instance {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 5> knownRequests{"reopen", "new-note", "toggle-all", "settings", "about"};

std::chrono::milliseconds remainingUntil(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

// Waits for `fd` to be readable (none: only waits), at most `timeout`. A caller that blocks the
// termination signals gets them during the wait, so that a launch waiting for a busy instance can
// still be interrupted; the application, which catches them, is not affected.
bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    sigset_t during;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &during);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigdelset(&during, s);
    pollfd watched{fd, POLLIN, 0};
    const timespec span{time_t(timeout.count() / 1000), long(timeout.count() % 1000) * 1000000L};
    const int ready = ::ppoll(fd >= 0 ? &watched : nullptr, fd >= 0 ? 1 : 0, &span, &during);
    return ready > 0;
}

// Connects without waiting: a socket whose instance is not listening (starting, quitting, or a
// file left by a crash) refuses at once, and a full backlog is another try later.
int connectTo(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // Only an instance of this very user gets the request: in a shared temporary folder anybody
    // could have made a socket of that name.
    if (!peerIsThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The instance's answers, as they come in.
struct Answers {
    std::string pending;
    bool received = false;
    bool done = false;
    bool dropped = false;

    void take(const char* data, size_t size) {
        pending.append(data, size);
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string_view line(pending.data(), end);
            if (line == replyReceived) received = true;
            else if (line == replyDone) done = received = true;
            else if (line == replyDropped) dropped = true;
        }
        if (pending.size() > maxRequestLine) pending.clear();  // not an instance of ours
    }
};

}  // namespace

bool isKnownRequest(std::string_view request) {
    for (std::string_view known : knownRequests)
        if (request == known) return true;
    return false;
}

std::string newRequestID() {
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) filled += size_t(n);
        else if (errno != EINTR) break;
    }
    if (filled < sizeof bytes) {
        // No random source: the time and the process still tell two launches apart.
        const auto stamp = Clock::now().time_since_epoch().count() ^ (long long)(::getpid()) << 40;
        for (size_t i = filled; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(stamp >> (8 * (i % 8)));
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

Attempt sendRequest(const std::string& socketPath, const std::string& id, const std::string& request,
                    std::chrono::milliseconds patience, std::string_view token) {
    const Clock::time_point deadline = Clock::now() + patience;
    const int fd = connectTo(socketPath);
    if (fd < 0) return {HandOffResult::notReceived, true};
    const std::string line = requestLine(id, request, token);
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        ::close(fd);
        return {HandOffResult::notReceived, true};
    }

    Answers answers;
    char buffer[256];
    bool ended = false;
    while (!answers.done && !answers.dropped && !ended) {
        const std::chrono::milliseconds left = remainingUntil(deadline);
        if (left.count() == 0) break;
        if (!waitReadable(fd, left)) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) answers.take(buffer, size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) ended = true;
    }
    if (!answers.done && !answers.dropped && !ended) {
        // Giving up. Shut the connection first: from then on the instance cannot take the request
        // any more, and whatever it answered before is still here to be read.
        ::shutdown(fd, SHUT_RDWR);
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) answers.take(buffer, size_t(n));
    }
    ::close(fd);

    if (answers.done) return {HandOffResult::done, false};
    if (answers.dropped) return {HandOffResult::notReceived, true};
    if (ended) return answers.received ? Attempt{HandOffResult::lost, false} : Attempt{HandOffResult::notReceived, true};
    return {answers.received ? HandOffResult::queued : HandOffResult::notReceived, false};
}

Launch launchOrHandOff(const std::string& request, InstanceLock& lock, const std::string& socketPath,
                       std::chrono::milliseconds patience, std::string_view token) {
    const std::string id = newRequestID();  // the same for every attempt: the instance takes it once
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        switch (lock.tryLock()) {
        case InstanceLock::State::acquired: return Launch{true};
        case InstanceLock::State::unavailable: {
            // Nothing keeps a second instance out: at least do not run beside one that answers.
            const Attempt attempt = sendRequest(socketPath, id, request, std::min(remainingUntil(deadline), std::chrono::milliseconds(2000)), token);
            if (attempt.result != HandOffResult::notReceived) return Launch{false, attempt.result};
            return Launch{true};
        }
        case InstanceLock::State::heldElsewhere: {
            const Attempt attempt = sendRequest(socketPath, id, request, remainingUntil(deadline), token);
            if (!attempt.retry) return Launch{false, attempt.result};
            break;
        }
        }
        // The holder is starting (not listening yet) or quitting (the lock is about to be free).
        const std::chrono::milliseconds left = remainingUntil(deadline);
        if (left.count() == 0) return Launch{false, HandOffResult::notReceived};
        waitReadable(-1, std::min(left, std::chrono::milliseconds(50)));
    }
}

std::optional<std::string> plainLaunchRequest(int argc, char** argv) {
    constexpr std::string_view option = "--action";
    if (argc <= 1) return std::string("reopen");
    const std::string_view first = argv[1];
    if (argc == 2 && first.size() > option.size() && first.substr(0, option.size() + 1) == "--action=")
        return std::string(first.substr(option.size() + 1));
    if (argc == 3 && first == option) return std::string(argv[2]);
    return std::nullopt;
}

int reportHandOff(HandOffResult result, const std::string& request) {
    const char* format = nullptr;
    int status = 0;
    switch (result) {
    case HandOffResult::done: return 0;
    case HandOffResult::queued:
        format = "Brimoleta est occupé : il a reçu la demande « %s » et la fera dès qu’il le pourra.\n";
        break;
    case HandOffResult::lost:
        format = "Brimoleta a reçu la demande « %s » mais s’est arrêté sans dire si elle a été faite.\n";
        status = 1;
        break;
    case HandOffResult::notReceived:
        format = "Brimoleta est déjà ouvert mais ne répond pas : la demande « %s » ne lui est pas parvenue.\n";
        status = 1;
        break;
    }
    std::fprintf(stderr, format, request.c_str());
    return status;
}

}  // namespace brim::instance
