#pragma once
// A small HTTP/1.1 client for the WebDAV backend, made to stay bounded whatever a server sends.
//
// Qt's network access reads a server's answer on a thread of its own, as fast as the server
// sends it and before its reader asks: an endless body grows its buffers without bound. This
// client reads a socket only as its answer is taken in, so that:
// - the head (status line and header lines) is at most maxHeadBytes and maxHeaderLines;
// - the body is counted as it arrives, and the request ends at `limit` bytes, whatever the
//   server announced;
// - every request has an overall deadline, and ends when fewer than minimumRate bytes a second
//   arrived over a whole rateWindow (a trickle);
// - a body that ends before its announced length or its last chunk is cut off, never a shorter
//   answer;
// - redirects are answers like any other (never followed), and no compression is asked for.
// https goes through QSslSocket: the server's certificate must be valid now, issued for the
// address's host name (or IP address) and signed by an authority of the system's store (or of
// `extraAuthorities`, which only tests give). A refused certificate ends the request with
// Failure::tls and a French reason before anything is written on the connection, so that no
// header, and no password, reaches such a server.
// Connections are kept alive between requests to one server after a success (2xx) only, and
// dropped after anything else.
//
// Lives on the thread it is made on; `done` runs there, in a later turn of its event loop.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace brim::records {

struct HttpRequest {
    QByteArray method;
    QUrl url;  // http or https
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 limit = 0;  // the most bytes of body taken from the answer
};

struct HttpResponse {
    enum class Failure {
        none,
        unreachable,  // no connection could be made (refused, no such host)
        tls,          // the encrypted connection could not be set up or its certificate is refused; nothing was sent
        broken,       // the connection broke, or the answer is not HTTP
        tooLarge,     // the body went past the request's limit
        tooSlow,      // fewer bytes than the minimum rate over a whole window
        tooLong,      // past the deadline
        cutOff,       // the connection ended before the whole body
    };
    Failure failure = Failure::none;
    QString detail;  // for log lines: French words (for tls, why the certificate or the connection was refused)
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& lowerCaseName) const;
};

class HttpClient {
public:
    struct Limits {
        std::chrono::milliseconds deadline{120000};
        qint64 minimumRate = 512;  // bytes a second
        std::chrono::milliseconds rateWindow{30000};
        qint64 maxHeadBytes = 64 * 1024;
        int maxHeaderLines = 200;
        int idleConnections = 6;  // kept open per server
    };

    // `extraAuthorities` are trusted besides the system's store.
    explicit HttpClient(Limits limits, QList<QSslCertificate> extraAuthorities = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void send(HttpRequest request, std::function<void(HttpResponse)> done);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brim::records
