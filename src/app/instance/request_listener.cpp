#include "app/instance/request_listener.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/instance/hand_off.h"
#include "app/instance/request_line.h"

namespace brim::instance {

namespace {

using Clock = std::chrono::steady_clock;

// A peer that connects and says nothing is let go after this, and no more than this many are
// served at once: the socket is only reached by launches, which say everything at once.
constexpr std::chrono::seconds silentPeerPatience{5};
constexpr size_t maxConnections = 64;

bool sendAll(int fd, std::string_view text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(text.size());
}

std::string lineOf(std::string_view reply) { return std::string(reply) + '\n'; }

struct Connection {
    int fd = -1;
    Clock::time_point deadline;  // for its request line
    std::string input;
    std::string id;  // once its request line has come
    bool closed = false;
};

// What became of a request id: carried out or not yet, and who waits to hear it.
struct Entry {
    bool done = false;
    std::vector<Connection*> waiting;
};

}  // namespace

RequestListener::RequestListener(std::string socketPath, Delivery deliver)
    : path_(std::move(socketPath)), deliver_(std::move(deliver)) {}

RequestListener::~RequestListener() { stop(); }

int RequestListener::start() {
    if (listenFd_ >= 0) return 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof(address.sun_path)) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);

    // Whatever has the name was left by an instance that no longer holds the lock.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return errno;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    struct stat made {};
    // The mode is set just after the socket appears; a connection of another user in between is
    // refused by the check of each peer.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, int(maxConnections)) != 0 || ::stat(path_.c_str(), &made) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(path_.c_str());
        return err;
    }
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(path_.c_str());
        return err;
    }
    socketDevice_ = made.st_dev;
    socketInode_ = made.st_ino;
    listenFd_ = fd;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return 0;
}

void RequestListener::finished(const std::string& id) {
    // Under the lock: stop() closes the pipe only after it has said that it stops.
    std::lock_guard guard(mutex_);
    if (stopping_ || wakeFds_[1] < 0) return;
    finished_.push_back(id);
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &wake, 1);
}

void RequestListener::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &wake, 1);
    thread_.join();
    std::lock_guard guard(mutex_);
    for (int& fd : wakeFds_) {
        ::close(fd);
        fd = -1;
    }
    listenFd_ = -1;
}

void RequestListener::run() {
    std::list<Connection> connections;  // a list: entries point at them
    std::unordered_map<std::string, Entry> entries;
    std::deque<std::string> carriedOut;  // oldest first, for forgetting

    const auto close = [&](Connection& c) {
        if (c.closed) return;
        if (auto it = entries.find(c.id); it != entries.end()) std::erase(it->second.waiting, &c);
        ::close(c.fd);
        c.closed = true;
    };
    const auto take = [&](Connection& c, const RequestLine& line) {
        c.id = line.id;
        const auto known = entries.find(line.id);
        if (known != entries.end() && known->second.done) {
            // Sent again after it was carried out: not carried out twice.
            sendAll(c.fd, lineOf(replyReceived) + lineOf(replyDone));
            return close(c);
        }
        if (known != entries.end()) {
            // Sent again while it waits: one execution.
            if (!sendAll(c.fd, lineOf(replyReceived))) return close(c);
            known->second.waiting.push_back(&c);
            return;
        }
        // Told before anything is done with it; a launch that has already given up (its side is
        // shut) does not get it at all.
        ++unfinished_;
        if (beforeTaking) beforeTaking();
        if (!sendAll(c.fd, lineOf(replyReceived))) {
            --unfinished_;
            return close(c);
        }
        entries[line.id].waiting.push_back(&c);
        deliver_(line.id, line.request, line.token);
    };
    const auto read = [&](Connection& c) {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return close(c);
            if (n < 0) return;
            if (!c.id.empty()) continue;  // one request per connection; the rest is ignored
            c.input.append(buffer, size_t(n));
            const size_t end = c.input.find('\n');
            if (end == std::string::npos) {
                // A peer that sends a long line without a break is not a launch of ours.
                if (c.input.size() >= maxRequestLine) return close(c);
                continue;
            }
            const std::optional<RequestLine> line = parseRequestLine(std::string_view(c.input).substr(0, end));
            // Unknown requests are ignored and not confirmed.
            if (!line || !isKnownRequest(line->request)) return close(c);
            take(c, *line);
            if (c.closed) return;
        }
    };

    // After a failed accept (no descriptor left), the socket is left alone for a moment: it stays
    // readable, and polling it again at once would spin.
    Clock::time_point acceptAgain{};
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool accepting = now >= acceptAgain;
        std::vector<pollfd> watched{{wakeFds_[0], POLLIN, 0}, {accepting ? listenFd_ : -1, POLLIN, 0}};
        std::vector<Connection*> polled;
        int timeout = accepting ? -1 : int(std::chrono::ceil<std::chrono::milliseconds>(acceptAgain - now).count());
        for (Connection& c : connections) {
            watched.push_back({c.fd, POLLIN, 0});
            polled.push_back(&c);
            if (c.id.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
                timeout = timeout < 0 ? int(std::max<long long>(left, 0)) : std::min(timeout, int(std::max<long long>(left, 0)));
            }
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) break;

        if (watched[0].revents) {
            char drained[64];
            while (::read(wakeFds_[0], drained, sizeof drained) > 0) {}
            std::vector<std::string> finished;
            bool stopping = false;
            {
                std::lock_guard guard(mutex_);
                finished.swap(finished_);
                stopping = stopping_;
            }
            for (const std::string& id : finished) {
                const auto it = entries.find(id);
                if (it == entries.end() || it->second.done) continue;
                it->second.done = true;
                --unfinished_;
                for (Connection* c : std::exchange(it->second.waiting, {})) {
                    sendAll(c->fd, lineOf(replyDone));
                    close(*c);
                }
                carriedOut.push_back(id);
                if (carriedOut.size() > rememberedIDs) {
                    entries.erase(carriedOut.front());
                    carriedOut.pop_front();
                }
            }
            if (stopping) {
                // No new connection first: a launch told "dropped" tries again and must not reach
                // this socket any more.
                struct stat current {};
                ::close(listenFd_);
                if (::stat(path_.c_str(), &current) == 0 && current.st_dev == socketDevice_ &&
                    current.st_ino == socketInode_)
                    ::unlink(path_.c_str());
                for (Connection& c : connections) {
                    if (c.closed) continue;
                    const auto it = entries.find(c.id);
                    if (it != entries.end() && !it->second.done) sendAll(c.fd, lineOf(replyDropped));
                    close(c);
                }
                return;
            }
        }

        if (watched[1].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                        acceptAgain = Clock::now() + std::chrono::milliseconds(100);
                    break;
                }
                size_t open = 0;
                for (const Connection& c : connections) open += c.closed ? 0 : 1;
                if (open >= maxConnections || !peerIsThisUser(fd)) {
                    ::close(fd);
                    continue;
                }
                connections.push_back(Connection{fd, Clock::now() + silentPeerPatience, {}, {}, false});
            }
        }

        for (size_t i = 0; i < polled.size(); ++i)
            if (!polled[i]->closed && watched[i + 2].revents) read(*polled[i]);
        const Clock::time_point later = Clock::now();
        for (Connection& c : connections)
            if (!c.closed && c.id.empty() && later >= c.deadline) close(c);
        std::erase_if(connections, [](const Connection& c) { return c.closed; });
    }
}

}  // namespace brim::instance
