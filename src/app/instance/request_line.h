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
// Longer than any line of ours (an id, a request and a launch token of 255 characters), with its
// line break: a peer that sends more is not a launch.
inline constexpr size_t maxRequestLine = 320;

// "<id> <request>\n", or "<id> <request> <token>\n" with a launch token (isLaunchTokenText); a
// token that is none is left out.
std::string requestLine(const std::string& id, const std::string& request, std::string_view token = {});

struct RequestLine {
    std::string id;
    std::string request;
    std::string token;  // empty without a valid one
};
// A line without its break: a well-formed id (32 lower-case hex digits), one space and a request
// name of letters and hyphens, then optionally a space and the launch's token. None for anything
// else; a token that is none is dropped and the request still taken.
std::optional<RequestLine> parseRequestLine(std::string_view line);

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(int fd);

}  // namespace brim::instance
