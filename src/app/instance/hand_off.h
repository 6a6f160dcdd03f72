#pragma once
// A later launch hands its request to the running instance, which carries it out exactly once.
//
// The exchange on the instance's socket, one connection per attempt:
//   launch   -> instance   "<id> <request>\n"   id: 32 lower-case hex digits, new for each launch;
//                          "<id> <request> <token>\n" with the launch's startup or activation
//                          token (see platform/launch_token_text.h), for the window it activates
//   instance -> launch     "received\n"          taken, before anything is done with it
//                          "done\n"              carried out
//                          "dropped\n"           not carried out, and never will be (it is quitting)
// The instance remembers the ids it has taken: a request sent again with the same id is answered
// as the first one was and is not carried out a second time. So a launch that is not sure whether
// its request arrived may send it again.
//
// The instance takes a request only while its launch still waits: it answers "received" before
// anything else, and a launch that gives up shuts its side of the connection first and then reads
// what had arrived, so both sides agree on whether the request was received.
//
// Plain POSIX, no Qt: the launcher program runs this before any library of the application is
// loaded, and the application itself runs it before it opens its first window.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/instance/instance_lock.h"

namespace brim::instance {

// The requests a later launch may send: "reopen" (a plain launch), and the launcher actions
// "new-note", "toggle-all", "settings" and "about". Anything else is ignored by the instance.
bool isKnownRequest(std::string_view request);
// A new request id: 32 lower-case hex digits from the system's random source.
std::string newRequestID();

// What became of a request handed to the running instance.
enum class HandOffResult {
    done,         // carried out
    queued,       // received, and waiting for the instance to be free
    lost,         // received, but the instance ended before it said whether it was carried out
    notReceived,  // no running instance took it
};

// What a launch does: run as the instance (it holds the lock, unless the lock is unavailable), or
// end after handing its request over.
struct Launch {
    bool runsAsInstance = false;
    HandOffResult handOff = HandOffResult::notReceived;  // when not running as the instance
};

// The whole launch: take the lock, or hand `request` to the lock holder. A holder that is still
// starting or quitting gets until `patience` runs out; its answer too. With a lock that cannot be
// used at all, the request goes to whatever instance answers, and the launch runs as the instance
// when none does. Waits are the only time the termination signals (SIGTERM, SIGINT, SIGHUP) are
// let through, when the caller blocks them. `token`, the launch's startup or activation token, goes
// with the request when it is one.
Launch launchOrHandOff(const std::string& request, InstanceLock& lock, const std::string& socketPath,
                       std::chrono::milliseconds patience = std::chrono::seconds(10), std::string_view token = {});

// One attempt: connect, send, read the answers until "done" or `patience`. Used by
// launchOrHandOff(); `retry` is true when another attempt may still deliver the request (no
// instance listening, the connection went before the request was taken, or it was dropped).
struct Attempt {
    HandOffResult result = HandOffResult::notReceived;
    bool retry = false;
};
Attempt sendRequest(const std::string& socketPath, const std::string& id, const std::string& request,
                    std::chrono::milliseconds patience, std::string_view token = {});

// The command line of a launch that only asks something of the running instance: no argument
// (the request "reopen") or "--action NAME" / "--action=NAME". None for anything else (other
// options, Qt's own, "--help"), which the application itself reads.
std::optional<std::string> plainLaunchRequest(int argc, char** argv);

// Writes on stderr what became of a handed-over request, in French, and gives the exit status:
// 0 when it was carried out or waits to be, 1 otherwise.
int reportHandOff(HandOffResult result, const std::string& request);

}  // namespace brim::instance
