#include "app/instance/request_line.h"

#include <sys/socket.h>
#include <unistd.h>

namespace brim::instance {

namespace {
constexpr size_t idLength = 32;
bool isIdDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }
}  // namespace

std::string requestLine(const std::string& id, const std::string& request) { return id + ' ' + request + '\n'; }

std::optional<RequestLine> parseRequestLine(std::string_view line) {
    if (line.size() < idLength + 2 || line.size() >= maxRequestLine || line[idLength] != ' ') return std::nullopt;
    const std::string_view id = line.substr(0, idLength);
    const std::string_view name = line.substr(idLength + 1);
    for (char c : id)
        if (!isIdDigit(c)) return std::nullopt;
    for (char c : name)
        if (!isNameCharacter(c)) return std::nullopt;
    return RequestLine{std::string(id), std::string(name)};
}

bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

}  // namespace brim::instance
