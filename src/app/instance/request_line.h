#pragma once
// The lines that a launch and the running instance exchange (see hand_off.h), shared by both sides.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brim::instance {

inline constexpr std::string_view replyReceived = "received";
inline constexpr std::string_view replyDone = "done";
inline constexpr std::string_view replyDropped = "dropped";
// Longer than any line of ours, with its line break: a peer that sends more is not a launch.
inline constexpr size_t maxRequestLine = 128;

// "<id> <request>\n".
std::string requestLine(const std::string& id, const std::string& request);

struct RequestLine {
    std::string id;
    std::string request;
};
// A line without its break: a well-formed id (32 lower-case hex digits), one space and a request
// name of letters and hyphens. None for anything else.
std::optional<RequestLine> parseRequestLine(std::string_view line);

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(int fd);

}  // namespace brim::instance
