// brimoleta: what the user and the desktop entry run. When Brimoleta already runs, a launch only
// hands it a request ("reopen", or a launcher action) and ends: that is done here, with nothing of
// the application loaded (no Qt, no X connection). Otherwise this program takes the instance's
// lock and becomes the application, brimoleta-app beside it, which keeps the lock.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <limits.h>
#include <unistd.h>

#include "app/instance/hand_off.h"
#include "app/instance/instance_lock.h"
#include "platform/launch_token_text.h"

namespace {

// brimoleta-app in the folder of this very program, wherever it was started from.
std::string applicationProgram() {
    char self[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (size <= 0) return "brimoleta-app";
    std::string path(self, size_t(size));
    return path.substr(0, path.rfind('/') + 1) + "brimoleta-app";
}

[[noreturn]] void becomeApplication(char** argv) {
    const std::string program = applicationProgram();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "Brimoleta ne peut pas démarrer : %s : %s\n", program.c_str(), std::strerror(errno));
    ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brim::instance;
    // Anything but a plain launch (other options, --help, an unknown action) is the application's
    // to read.
    const std::optional<std::string> request = plainLaunchRequest(argc, argv);
    if (!request || !isKnownRequest(*request)) becomeApplication(argv);

    // A termination signal that comes while this process holds the lock waits, blocked, for the
    // application it becomes: that one quits cleanly. The hand-off's waits let them through.
    sigset_t termination;
    sigemptyset(&termination);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&termination, s);
    ::sigprocmask(SIG_BLOCK, &termination, nullptr);

    const InstancePaths paths = InstancePaths::standard();
    InstanceLock lock(paths.lock);
    // The running instance gives the window it activates the token of this launch, so that the
    // desktop lets it come to the front and ends its launch feedback.
    const Launch launch = launchOrHandOff(*request, lock, paths.socket, std::chrono::seconds(10), brim::launchTokenFromEnvironment());
    if (!launch.runsAsInstance) return reportHandOff(launch.handOff, *request);
    lock.passToNextProgram();  // an unavailable lock is not held: the application says so
    becomeApplication(argv);
}
