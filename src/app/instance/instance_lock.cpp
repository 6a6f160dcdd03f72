/*
 * Works out the per-user lock and socket paths and keeps an exclusive flock through one
 * descriptor, fd_, which is -1 whenever the lock is not held. tryLock() fills it, release() and
 * the destructor close it, and a move carries it to the other object. Across an exec,
 * passToNextProgram() runs in the old program and inherited() rebuilds the held lock from the
 * environment in the new one.
 */
#include "app/instance/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brim::instance {

namespace {

constexpr const char* inheritedLockVariable = "BRIMOLETA_INSTANCE_LOCK_FD";

std::string runtimeDirectory() {
    // A relative value is skipped: the path would depend on the working directory, and two
    // launches could lock different files.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return dir;
    const std::string run = "/run/user/" + std::to_string(::getuid());
    struct stat info {};
    if (::stat(run.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) return run;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') return tmp;
    return "/tmp";
}

}  // namespace

InstancePaths InstancePaths::standard() {
    const std::string stem = runtimeDirectory() + "/com.ovandel.brimoleta-" + std::to_string(::getuid());
    return InstancePaths{stem + ".lock", stem + ".sock"};
}

InstanceLock::InstanceLock(std::string path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() { release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), unavailable_(other.unavailable_),
      error_(other.error_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    // Without this test, a self-move would release the very lock it is meant to keep.
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        unavailable_ = other.unavailable_;
        error_ = other.error_;
    }
    return *this;
}

InstanceLock::State InstanceLock::tryLock() {
    if (fd_ >= 0) return State::acquired;
    if (unavailable_) return State::unavailable;
    // Never inherited by a program we start, which would otherwise keep the lock after we quit.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = errno;
        unavailable_ = true;
        return State::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close(), which may overwrite errno.
        const int err = errno;
        ::close(fd);
        // Another open file holds the lock. unavailable_ stays false, so a later call tries again.
        if (err == EWOULDBLOCK) return State::heldElsewhere;
        error_ = err;
        unavailable_ = true;
        return State::unavailable;
    }
    fd_ = fd;
    return State::acquired;
}

void InstanceLock::release() {
    // Closing drops the flock, but the file stays: if it were unlinked, one process could hold the
    // old inode while another locks a new file of the same name.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// The object still owns the descriptor afterwards and must outlive the call to exec, since its
// destructor would close it.
bool InstanceLock::passToNextProgram() {
    if (fd_ < 0) return false;
    const int flags = ::fcntl(fd_, F_GETFD);
    if (flags < 0 || ::fcntl(fd_, F_SETFD, flags & ~FD_CLOEXEC) != 0) return false;
    return ::setenv(inheritedLockVariable, std::to_string(fd_).c_str(), 1) == 0;
}

InstanceLock InstanceLock::inherited(std::string path) {
    InstanceLock lock(std::move(path));
    const char* value = std::getenv(inheritedLockVariable);
    if (!value) return lock;
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    // The range is checked as a long, before the casts to int. "7" passes; "", "7x" and "2" do
    // not, the last being stderr.
    const bool wellFormed = end != value && *end == '\0' && fd > STDERR_FILENO && fd < 1 << 20;
    ::unsetenv(inheritedLockVariable);  // not for the programs this one starts
    if (!wellFormed) return lock;

    // The descriptor must be the lock file itself, and hold its lock: flock on the descriptor that
    // already holds it succeeds, on any other open file of the lock it would fail.
    struct stat held {}, named {};
    if (::fstat(int(fd), &held) != 0 || ::stat(lock.path_.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino || ::flock(int(fd), LOCK_EX | LOCK_NB) != 0)
        return lock;
    // Undoes what passToNextProgram() did, so that the descriptor closes again at the next exec.
    const int flags = ::fcntl(int(fd), F_GETFD);
    if (flags < 0 || ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC) != 0) return lock;
    lock.fd_ = int(fd);
    return lock;
}

}  // namespace brim::instance
