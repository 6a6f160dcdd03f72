/*
 * Sends each log message as one datagram of journal fields, or prints it to stderr when there is
 * no socket or the send fails. The constructor decides once whether a socket is opened, and write
 * relies on the path length checked there.
 */
#include "platform/log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace brim {

LogSink& systemLogSink() {
    // Created on first use and shared by later callers.
    static JournalLogSink sink;
    return sink;
}

JournalLogSink::JournalLogSink(QString socketPath) : socketPath_(std::move(socketPath)) {
    const QByteArray path = socketPath_.toLocal8Bit();
    // The comparison is >= to leave room for the terminating null. Returning early keeps fd_ at
    // -1, which sends messages to stderr.
    if (path.size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)) || ::access(path.constData(), W_OK) != 0) return;
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

JournalLogSink::~JournalLogSink() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {
// Journal export fields: a value holding a line break needs the binary form (name, newline,
// little-endian 64-bit length, data, newline).
void appendField(QByteArray& out, const char* name, const QByteArray& value) {
    out.append(name);
    if (!value.contains('\n')) {
        out.append('=').append(value).append('\n');
        return;
    }
    out.append('\n');
    quint64 n = static_cast<quint64>(value.size());
    // Lowest byte first whatever the host's byte order: 300 becomes 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) out.append(static_cast<char>((n >> (8 * i)) & 0xff));
    out.append(value).append('\n');
}

// The numbers are syslog severities, where lower is more severe.
int priorityOf(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return 7;
    case LogLevel::info: return 6;
    case LogLevel::error: return 3;
    }
    return 6;
}
}  // namespace

void JournalLogSink::write(LogLevel level, const QString& category, const QString& message) {
    if (fd_ >= 0) {
        QByteArray datagram;
        appendField(datagram, "MESSAGE", message.toUtf8());
        appendField(datagram, "PRIORITY", QByteArray::number(priorityOf(level)));
        appendField(datagram, "SYSLOG_IDENTIFIER", identifier);
        appendField(datagram, "BRIMOLETA_CATEGORY", category.toUtf8());
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = socketPath_.toLocal8Bit();
        std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (::sendto(fd_, datagram.constData(), static_cast<size_t>(datagram.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) >= 0)
            return;
    }
    // One arg call with three strings replaces all markers in a single pass, so a "%1" inside a
    // message stays as it is.
    const QByteArray line = QStringLiteral("%1[%2] %3\n").arg(QString::fromLatin1(identifier), category, message).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

}  // namespace brim
