#pragma once
// One running Brimoleta per user: where the running instance's lock and socket lie, and the lock.
//
// The running instance holds an exclusive flock on a file of the user's runtime folder for its
// whole life. The lock is taken before the socket is looked at, so only the lock holder ever
// removes a socket file left by a crashed instance, and a live instance's socket is never removed
// from under it. The kernel releases the lock when the process ends, however it ends.
//
// Plain POSIX, no Qt: the launcher, which only hands a request to the running instance, links
// nothing else (see hand_off.h).

#include <string>

namespace brim::instance {

struct InstancePaths {
    std::string lock;
    std::string socket;

    // Files of $XDG_RUNTIME_DIR (else /run/user/UID when it is the user's, else the temporary
    // folder) named from the user id, so that two users never meet:
    // "com.ovandel.brimoleta-1000.lock" and "com.ovandel.brimoleta-1000.sock".
    static InstancePaths standard();
};

class InstanceLock {
public:
    explicit InstanceLock(std::string path);
    ~InstanceLock();  // releases the lock
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class State { acquired, heldElsewhere, unavailable };
    // Takes the lock without waiting; `unavailable` when the lock file cannot be used at all (the
    // system's error number in error()), and from then on. Taking it again while held is `acquired`.
    State tryLock();
    bool isHeld() const { return fd_ >= 0; }
    bool isUnavailable() const { return unavailable_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    void release();

    // Handing the lock to the program that a launcher starts in its place (exec): the descriptor
    // stays open across exec and its number travels in the environment. The receiving side takes
    // it back with inherited(), which checks that the descriptor really holds the lock of `path`.
    // False when the lock is not held or the descriptor cannot be kept open.
    bool passToNextProgram();
    static InstanceLock inherited(std::string path);

private:
    std::string path_;
    int fd_ = -1;
    bool unavailable_ = false;
    int error_ = 0;
};

}  // namespace brim::instance
