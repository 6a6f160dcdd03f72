#pragma once
// The running instance's side of the hand-off (see hand_off.h): a thread of its own listens on the
// instance's socket, answers "received" as soon as a request arrives, whatever the main thread is
// doing, and passes each new request on once. The application says when it has carried a request
// out, and every launch waiting for it is told "done".
//
// Only the lock holder may listen: it removes whatever file has the socket's name first. Only
// processes of this user are heard (checked on each connection, besides the socket's mode 0600).
// Plain POSIX, no Qt.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace brim::instance {

class RequestListener {
public:
    // Called on the listener's thread for each request not seen before, after the launch has been
    // told that it was received, with the launch's token (empty without a valid one). Requests are
    // known names (isKnownRequest); ids are checked.
    using Delivery = std::function<void(const std::string& id, const std::string& request, const std::string& token)>;

    RequestListener(std::string socketPath, Delivery deliver);
    ~RequestListener();  // stop()
    RequestListener(const RequestListener&) = delete;
    RequestListener& operator=(const RequestListener&) = delete;

    // Makes the socket (replacing whatever file has its name) and starts listening. 0 on success,
    // else the system's error number. Listening again while listening does nothing.
    int start();
    bool isListening() const { return listenFd_ >= 0; }

    // The request with this id has been carried out; from any thread.
    void finished(const std::string& id);
    // Requests taken and not yet carried out (as far as this thread has heard); from any thread.
    int unfinished() const { return unfinished_.load(); }
    // Called on the listener's thread just before a new request is acknowledged, after it counts
    // as unfinished. Set before start().
    std::function<void()> beforeTaking;
    // Stops listening: the launches still waiting for a request that was not carried out are told
    // "dropped" (they try again, and find the next instance), the socket file is removed and the
    // thread ends. From the thread that started it.
    void stop();

    // How many ids are remembered after their request was carried out, so that a launch that sends
    // again is answered "done" rather than served twice.
    static constexpr size_t rememberedIDs = 1024;

private:
    void run();

    std::string path_;
    Delivery deliver_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::thread thread_;

    std::atomic<int> unfinished_{0};

    std::mutex mutex_;  // guards the two below, which other threads fill
    std::vector<std::string> finished_;
    bool stopping_ = false;
};

}  // namespace brim::instance
