/*
 * Builds the line a launch sends, parses it on the receiving side, and asks the kernel which user
 * is at the other end of a socket. Building and parsing apply the same token test, so a bad token
 * never costs the request itself.
 */
#include "app/instance/request_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/launch_token_text.h"

namespace brim::instance {

namespace {
constexpr size_t idLength = 32;
bool isIdDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }
}  // namespace

std::string requestLine(const std::string& id, const std::string& request, std::string_view token) {
    std::string line = id + ' ' + request;
    if (isLaunchTokenText(token)) line.append(1, ' ').append(token);
    return line + '\n';
}

std::optional<RequestLine> parseRequestLine(std::string_view line) {
    // At least 34 characters: the id, a space and one of the name. The size is tested first, which
    // keeps line[idLength] in range.
    if (line.size() < idLength + 2 || line.size() >= maxRequestLine || line[idLength] != ' ') return std::nullopt;
    const std::string_view id = line.substr(0, idLength);
    std::string_view name = line.substr(idLength + 1);
    std::string_view token;
    // Only the first space splits: "new-note abc" gives the name "new-note" and the token "abc".
    if (const size_t space = name.find(' '); space != std::string_view::npos) {
        token = name.substr(space + 1);
        name = name.substr(0, space);
    }
    if (name.empty()) return std::nullopt;
    for (char c : id)
        if (!isIdDigit(c)) return std::nullopt;
    for (char c : name)
        if (!isNameCharacter(c)) return std::nullopt;
    return RequestLine{std::string(id), std::string(name), isLaunchTokenText(token) ? std::string(token) : std::string()};
}

bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

}  // namespace brim::instance
