/*
 * Sends HTTP requests over plain or TLS sockets and parses the answers as they arrive, within
 * fixed bounds of size and time. A request becomes an exchange: start() checks it and arms a
 * watchdog, connect() takes a kept socket or opens one, write() sends, and read() feeds parse()
 * until finish() ends it. Socket signals and the watchdog drive these steps on one thread, and
 * failures reach the caller through finish() too. A kept connection that brings no byte back is
 * replaced once by a new one. After a reusable success the socket goes to a pool held per server.
 */
#include "sync/records/http_client.h"

#include <QLocale>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <map>

namespace brim::records {

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 socketBuffer = 64 * 1024;  // read from the system no further ahead than this
// The longest unfinished chunk-size line held while waiting for its CRLF.
constexpr qint64 maxChunkLine = 1024;
// Bounds both an unfinished trailer line and the sum of the trailer lines already taken.
constexpr qint64 maxTrailer = 8 * 1024;

// An exchange is in connecting until its request is written, in head until the final status line
// and headers are parsed, then in body; finish() sets done. The stage also decides how a lost
// connection is reported.
enum class Stage { connecting, head, body, done };
// How the end of the body is recognised: no body at all, a byte count, a last chunk, or the close
// of the connection.
enum class Framing { none, length, chunked, untilClose };
// The part of the chunked format expected next; dataEnd is the CRLF that follows the bytes of a
// chunk.
enum class ChunkStage { size, data, dataEnd, trailer };

// The day is taken in UTC, so near midnight it can differ from the local date by one.
QString frenchDate(const QDateTime& date) { return QLocale(QLocale::French).toString(date.toUTC().date(), QStringLiteral("d MMMM yyyy")); }

// The names a certificate is issued for: its alternative names, else its common name.
QString namesOf(const QSslCertificate& certificate) {
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    // Alternative names of other kinds, such as e-mail addresses, say nothing about a host and are
    // left out.
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it)
        if (it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) names.append(it.value());
    if (names.isEmpty()) names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? QStringLiteral("aucun nom") : names.join(QStringLiteral(", "));
}

// Why a server's certificate is refused, in words a person can act on (never Qt's or OpenSSL's
// English): one reason for each kind of fault, the most telling first.
QString refusalOf(const QList<QSslError>& errors, const QString& host) {
    QStringList reasons;
    // Several errors can give the same sentence, as the untrusted-issuer codes below do for one
    // certificate; it is kept once, in the order the errors come.
    const auto add = [&reasons](const QString& reason) {
        if (!reasons.contains(reason)) reasons.append(reason);
    };
    for (const QSslError& error : errors) {
        const QSslCertificate certificate = error.certificate();
        switch (error.error()) {
        case QSslError::CertificateExpired:
            add(QStringLiteral("son certificat a expiré le %1").arg(frenchDate(certificate.expiryDate())));
            break;
        case QSslError::CertificateNotYetValid:
            add(QStringLiteral("son certificat n'est valable qu'à partir du %1").arg(frenchDate(certificate.effectiveDate())));
            break;
        case QSslError::HostNameMismatch:
            add(QStringLiteral("son certificat est établi pour %1, pas pour %2").arg(namesOf(certificate), host));
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        // These six codes share one meaning for the reader: the chain does not lead to an accepted
        // authority. The issuer is named when the certificate gives one.
        case QSslError::CertificateUntrusted: {
            const QStringList issuer = certificate.issuerInfo(QSslCertificate::CommonName);
            add(issuer.isEmpty() ? QStringLiteral("son certificat n'est pas signé par une autorité de confiance de ce système")
                                 : QStringLiteral("son certificat, émis par « %1 », n'est pas signé par une autorité de confiance de ce système")
                                       .arg(issuer.join(QStringLiteral(", "))));
            break;
        }
        case QSslError::CertificateRevoked: add(QStringLiteral("son certificat a été révoqué")); break;
        case QSslError::InvalidPurpose: add(QStringLiteral("son certificat n'est pas fait pour un serveur")); break;
        case QSslError::NoPeerCertificate: add(QStringLiteral("il ne présente aucun certificat")); break;
        case QSslError::NoSslSupport: add(QStringLiteral("le chiffrement n'est pas disponible sur ce système")); break;
        default: add(QStringLiteral("son certificat est refusé (%1)").arg(error.errorString())); break;
        }
    }
    // An empty error list still yields a sentence, so the refusal is not reported without a
    // reason.
    if (reasons.isEmpty()) reasons.append(QStringLiteral("son certificat est refusé"));
    return reasons.join(QStringLiteral(" ; "));
}

}  // namespace

// Compares names exactly, which works because parse() stores them in lower case. The first of
// several equal names wins, and an absent header looks the same as one with an empty value.
QByteArray HttpResponse::header(const QByteArray& lowerCaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerCaseName) return value;
    return {};
}

// The state and logic behind HttpClient: the running exchanges, the idle sockets by server, and
// the steps that move an exchange forward.
struct HttpClient::Impl {
    // One request and the progress of its answer. The active list keeps it alive while it runs;
    // signal handlers hold weak references, so a late signal finds nothing to act on once the
    // exchange is gone.
    struct Exchange {
        HttpRequest request;
        std::function<void(HttpResponse)> done;
        // The server's entry in the idle pool, as built by keyOf().
        QString key;
        // Becomes null by itself if the socket is deleted elsewhere.
        QPointer<QTcpSocket> socket;
        QObject* context = nullptr;  // receiver of every connection made for this exchange
        // True while the exchange runs on a socket from the pool; together with retried it allows
        // one second try, on a new connection.
        bool reused = false;
        bool retried = false;
        Stage stage = Stage::connecting;
        Framing framing = Framing::none;
        ChunkStage chunkStage = ChunkStage::size;
        bool keepAlive = false;
        // Bytes still to come: of the whole body with length framing, of the current chunk with
        // chunked framing.
        qint64 remaining = 0;
        // Bytes of trailer lines consumed so far, their CRLFs included.
        qint64 trailer = 0;
        // Bytes read from the socket but not yet parsed; what is left here at the end rules out
        // reusing the connection.
        QByteArray buffer;
        HttpResponse response;
        Clock::time_point started;
        Clock::time_point windowStarted;
        // Counts the bytes read off the socket, heads and chunk marks included, so a long head
        // also counts as progress for the rate check.
        qint64 received = 0;
        // The value of received when the current rate window began; the difference is what this
        // window brought.
        qint64 receivedBeforeWindow = 0;
    };
    using ExchangeRef = std::shared_ptr<Exchange>;

    Limits limits;
    std::optional<QSslConfiguration> tls;  // set only with extra authorities
    // Connections are added and taken at the end of a list, so the one idle for the shortest time
    // is tried first.
    std::map<QString, QList<QPointer<QTcpSocket>>> idle;
    // Holds the strong reference that keeps a running exchange alive after send() has returned.
    QList<ExchangeRef> active;
    // A token without content: later() watches it through a weak pointer to learn whether the
    // client still exists.
    std::shared_ptr<char> alive = std::make_shared<char>();

    // Without extra authorities tls stays unset and sockets use Qt's default configuration. With
    // them, the system's authorities are kept and the extra ones added.
    Impl(Limits limits, const QList<QSslCertificate>& extraAuthorities) : limits(limits) {
        if (extraAuthorities.isEmpty()) return;
        tls = QSslConfiguration::defaultConfiguration();
        tls->setCaCertificates(QSslConfiguration::systemCaCertificates() + extraAuthorities);
    }

    ~Impl() {
        // Goes first, so that replies already queued by later() are dropped. Requests still
        // running are dropped as well, without a call of their done.
        alive.reset();
        const QList<ExchangeRef> running = std::exchange(active, {});
        for (const ExchangeRef& x : running) {
            // Deleting the context cuts its signal connections; otherwise abort() below would emit
            // disconnected and come back into closed() during destruction.
            delete x->context;
            if (x->socket) {
                x->socket->abort();
                delete x->socket.data();
            }
        }
        for (auto& [key, sockets] : idle)
            for (const auto& socket : sockets) delete socket.data();
    }

    // The port is made explicit, 443 for https and 80 otherwise, so an address with its default
    // port written out shares a pool with one that omits it. Scheme and port both count: http and
    // https to one host stay apart.
    static QString keyOf(const QUrl& url) {
        return url.scheme().toLower() + QStringLiteral("://") + url.host() + u':' + QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    }

    // Runs `task` in a later turn of this thread's loop, unless the client is gone by then.
    void later(std::function<void()> task) {
        QTimer::singleShot(0, [task = std::move(task), weak = std::weak_ptr<char>(alive)] {
            if (!weak.expired()) task();
        });
    }

    void start(ExchangeRef x) {
        const QString scheme = x->request.url.scheme().toLower();
        if (!x->request.url.isValid() || x->request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            // The exchange has no key, context or socket yet and is not in the active list;
            // finish() copes with that, and done still runs in a later turn, not inside send().
            finish(x, HttpResponse::Failure::unreachable, QStringLiteral("adresse invalide"));
            return;
        }
        x->key = keyOf(x->request.url);
        // The deadline runs from here and is not restarted by a second try.
        x->started = x->windowStarted = Clock::now();
        x->context = new QObject();
        auto* watchdog = new QTimer(x->context);
        const auto window = limits.rateWindow;
        // Checks about five times per window or deadline, whichever is shorter, within 20 ms to 1
        // s. The defaults give min(30000, 120000) / 5 = 6000 ms, cut to 1000; a window of 50 ms
        // gives 10, raised to 20.
        watchdog->setInterval(std::clamp(std::min(window, limits.deadline) / 5, std::chrono::milliseconds(20), std::chrono::milliseconds(1000)));
        QObject::connect(watchdog, &QTimer::timeout, x->context, [this, weak = std::weak_ptr<Exchange>(x)] {
            // The local strong reference keeps the exchange valid to the end of this handler, even
            // after finish() removes it from the active list.
            const ExchangeRef x = weak.lock();
            if (!x) return;
            const auto now = Clock::now();
            // Tested before the rate, so an exchange past both bounds is reported as tooLong.
            if (now - x->started >= limits.deadline) {
                finish(x, HttpResponse::Failure::tooLong, QStringLiteral("délai de réponse dépassé"));
            } else if (now - x->windowStarted >= limits.rateWindow) {
                const double seconds = std::chrono::duration<double>(now - x->windowStarted).count();
                if (x->reused && !x->retried && x->received == 0) {
                    // A kept connection that never answers (the server left it open but forgot
                    // it): once more on a new one.
                    x->retried = true;
                    dropSocket(x);
                    // The new connection gets a full window of its own; with the old start, the
                    // next tick would end it as too slow.
                    x->windowStarted = now;
                    // Measured over the time really elapsed, since a tick can come late: with 512
                    // bytes a second, a window seen after 30 s needs 15360 bytes and one seen
                    // after 31 s needs 15872. Time spent connecting or waiting for the head counts
                    // too.
                    connect(x);
                } else if (double(x->received - x->receivedBeforeWindow) < double(limits.minimumRate) * seconds) {
                    finish(x, HttpResponse::Failure::tooSlow, QStringLiteral("réponse trop lente"));
                } else {
                    x->windowStarted = now;
                    x->receivedBeforeWindow = x->received;
                }
            }
        });
        watchdog->start();
        // Comes before connect(), since an exchange that ended there must already be in the list
        // for finish() to remove it.
        active.append(x);
        connect(x);
    }

    // Gives the exchange a connection: an idle one to the same server, or a new one. A second
    // try always goes on a new one: the server that closed a kept connection under the first
    // closes its other kept ones at about the same moment (its keep-alive time ran out for all).
    void connect(const ExchangeRef& x) {
        auto& pool = idle[x->key];
        while (!x->retried && !pool.isEmpty() && !x->socket) {
            QPointer<QTcpSocket> socket = pool.takeLast();
            // Unread bytes on an idle connection belong to no request and would be parsed as the
            // start of the next answer, so such a socket is thrown away like a disconnected one.
            if (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
                // If left in place, the idle readyRead handler would abort the socket as soon as
                // this answer began to arrive.
                QObject::disconnect(socket, nullptr, socket.data(), nullptr);  // its idle watch
                x->socket = socket;
                x->reused = true;
            } else if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        }
        if (x->socket) {
            // The socket is already connected, and encrypted for https, so no connected or
            // encrypted signal will come to trigger write().
            watch(x);
            write(x);
            return;
        }
        const bool secure = x->request.url.scheme().toLower() == QLatin1String("https");
        QTcpSocket* socket = secure ? new QSslSocket() : new QTcpSocket();
        // Once this much is unread, Qt stops taking more from the system, and TCP flow control
        // then holds the server back.
        socket->setReadBufferSize(socketBuffer);
        x->socket = socket;
        x->reused = false;
        // The handlers are in place before the connection attempt, so a failure during it is
        // heard.
        watch(x);
        const quint16 port = quint16(x->request.url.port(secure ? 443 : 80));
        if (secure) {
            auto* ssl = static_cast<QSslSocket*>(socket);
            if (tls) ssl->setSslConfiguration(*tls);
            // Waits for encrypted rather than connected: the request, with its headers, is written
            // after the handshake and the certificate check.
            QObject::connect(ssl, &QSslSocket::encrypted, x->context, [this, weak = std::weak_ptr<Exchange>(x)] {
                if (const ExchangeRef x = weak.lock()) write(x);
            });
            QObject::connect(ssl, &QSslSocket::sslErrors, x->context, [this, weak = std::weak_ptr<Exchange>(x)](const QList<QSslError>& errors) {
                const ExchangeRef x = weak.lock();
                if (!x) return;
                // finish() aborts the socket and nothing here ignores the errors, so the handshake
                // does not go on to encrypted.
                finish(x, HttpResponse::Failure::tls, refusalOf(errors, x->request.url.host()));
            });
            ssl->connectToHostEncrypted(x->request.url.host(), port);
        } else {
            QObject::connect(socket, &QTcpSocket::connected, x->context, [this, weak = std::weak_ptr<Exchange>(x)] {
                if (const ExchangeRef x = weak.lock()) write(x);
            });
            socket->connectToHost(x->request.url.host(), port);
        }
    }

    // Ties the socket's signals to the exchange's context as receiver, which lets dropSocket() and
    // finish() cut them in one call. One lost connection can raise both errorOccurred and
    // disconnected; whichever comes first settles it.
    void watch(const ExchangeRef& x) {
        QTcpSocket* socket = x->socket;
        QObject::connect(socket, &QTcpSocket::readyRead, x->context, [this, weak = std::weak_ptr<Exchange>(x)] {
            if (const ExchangeRef x = weak.lock()) read(x);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, x->context, [this, weak = std::weak_ptr<Exchange>(x)] {
            if (const ExchangeRef x = weak.lock()) closed(x, QStringLiteral("connexion fermée par le serveur"));
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, x->context, [this, weak = std::weak_ptr<Exchange>(x)](QAbstractSocket::SocketError error) {
            const ExchangeRef x = weak.lock();
            if (!x || !x->socket) return;
            if (error == QAbstractSocket::RemoteHostClosedError) {
                closed(x, x->socket->errorString());
            } else if (error == QAbstractSocket::ConnectionRefusedError || error == QAbstractSocket::HostNotFoundError ||
                       error == QAbstractSocket::NetworkError) {
                // The same error means different things by stage: before the request is written
                // the server was not reached, afterwards the answer was interrupted and closed()
                // decides.
                if (x->stage == Stage::connecting) finish(x, HttpResponse::Failure::unreachable, x->socket->errorString());
                else closed(x, x->socket->errorString());
            } else if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError ||
                       error == QAbstractSocket::SslInvalidUserDataError) {
                // Without a certificate to refuse (sslErrors comes first otherwise): a server that
                // does not speak TLS there, or no protocol or cipher in common.
                finish(x, HttpResponse::Failure::tls, QStringLiteral("la négociation du chiffrement a échoué (%1)").arg(x->socket->errorString()));
            } else {
                closed(x, x->socket->errorString());
            }
        });
    }

    // Builds the request and sends it. An address with path /dav/a and query b=1 gives the target
    // /dav/a?b=1, percent-encoded as needed; an empty path becomes a slash, since the request line
    // needs a target.
    void write(const ExchangeRef& x) {
        const QUrl& url = x->request.url;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        // QUrl::port() gives -1 when the address names no port; Host then carries the host name
        // alone.
        const bool defaultPort = url.port() < 0;
        QByteArray head = x->request.method + ' ' + target + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toLatin1() +
                          (defaultPort ? QByteArray() : ':' + QByteArray::number(url.port())) + "\r\n";
        for (const auto& [name, value] : x->request.headers) head += name + ": " + value + "\r\n";
        // A PUT or POST with an empty body still announces a length of 0, so the server need not
        // guess whether a body follows. Other methods announce one when they have a body.
        if (!x->request.body.isEmpty() || x->request.method == "PUT" || x->request.method == "POST")
            head += "Content-Length: " + QByteArray::number(x->request.body.size()) + "\r\n";
        head += "Connection: keep-alive\r\n\r\n";
        // From here on a lost connection is no longer reported as unreachable.
        x->stage = Stage::head;
        x->socket->write(head + x->request.body);
    }

    void read(const ExchangeRef& x) {
        // The conditions are tested again after each parse(), because it may finish the exchange
        // and so clear the socket.
        while (x->stage != Stage::done && x->socket && x->socket->bytesAvailable() > 0) {
            const QByteArray data = x->socket->read(socketBuffer);
            x->received += data.size();
            x->buffer += data;
            parse(x);
        }
    }

    // Consumes as much of the buffer as is complete and returns to wait for more, so an answer may
    // be split at any byte. The head is handled first; body bytes that came with it go on in the
    // same call.
    void parse(const ExchangeRef& x) {
        while (x->stage == Stage::head) {
            const qsizetype end = x->buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                // Bounds a head whose end has not come yet. The checks further down repeat this
                // for a complete one, since a single read can bring both the excess and the blank
                // line.
                if (x->buffer.size() > limits.maxHeadBytes || x->buffer.count('\n') > limits.maxHeaderLines)
                    finish(x, HttpResponse::Failure::broken, QStringLiteral("en-tête de réponse trop long"));
                return;
            }
            if (end > limits.maxHeadBytes) {
                finish(x, HttpResponse::Failure::broken, QStringLiteral("en-tête de réponse trop long"));
                return;
            }
            const QList<QByteArray> lines = x->buffer.left(end).split('\n');
            // Drops the head and its blank line (4 bytes), leaving the start of the body or, after
            // an interim answer, the next head.
            x->buffer.remove(0, end + 4);
            if (lines.size() > limits.maxHeaderLines) {
                finish(x, HttpResponse::Failure::broken, QStringLiteral("en-tête de réponse trop long"));
                return;
            }
            // "HTTP/1.1 404 Not Found" splits into the version, 404 and the words of the reason.
            // With no second field, value(1) is empty, the conversion fails and the answer is
            // refused.
            const QList<QByteArray> status = lines.first().trimmed().split(' ');
            bool ok = false;
            const int code = status.value(1).toInt(&ok);
            if (!status.first().startsWith("HTTP/1.") || !ok || code < 100 || code > 999) {
                finish(x, HttpResponse::Failure::broken, QStringLiteral("ce n'est pas une réponse HTTP"));
                return;
            }
            if (code >= 100 && code < 200) continue;  // an interim answer: the real one follows
            HttpResponse& response = x->response;
            response.status = code;
            response.headers.clear();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                // A line without a colon, or with nothing before it, has no name and is skipped.
                if (colon <= 0) continue;
                // Cut at the first colon, so a value that contains colons stays whole.
                response.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
            }
            const QByteArray connection = response.header("connection").toLower();
            // Only a success keeps its connection: a server that answers a redirect or an error
            // and then leaves the connection open may never answer on it again.
            x->keepAlive = status.first() == "HTTP/1.1" && !connection.contains("close") && code >= 200 && code < 300;
            const QByteArray encoding = response.header("transfer-encoding").toLower();
            bool lengthOk = false;
            const qint64 length = response.header("content-length").toLongLong(&lengthOk);
            // The order of these cases matters: HEAD, 204 and 304 answers carry no body even when
            // they announce a length, and chunked framing takes precedence over Content-Length.
            if (x->request.method == "HEAD" || code == 204 || code == 304) {
                x->framing = Framing::none;
            } else if (encoding.contains("chunked")) {
                x->framing = Framing::chunked;
                x->chunkStage = ChunkStage::size;
            } else if (lengthOk && length >= 0) {
                x->framing = Framing::length;
                x->remaining = length;
                // Refused on the announcement alone, before body bytes are taken: with a limit of
                // 1000, a length of 5000 ends here.
                if (length > x->request.limit) {
                    finish(x, HttpResponse::Failure::tooLarge, QStringLiteral("réponse trop grande"));
                    return;
                }
            } else {
                x->framing = Framing::untilClose;
                // The close that marks the end of the body also uses up the connection.
                x->keepAlive = false;
            }
            x->stage = Stage::body;
            // With no body bytes to wait for, no further readyRead may come, so the exchange ends
            // now.
            if (x->framing == Framing::none || (x->framing == Framing::length && x->remaining == 0)) {
                finish(x, HttpResponse::Failure::none, {});
                return;
            }
        }
        if (x->stage != Stage::body) return;
        switch (x->framing) {
        case Framing::none: break;
        case Framing::length: {
            // With 100 bytes remaining and 130 in the buffer, 100 are taken and the 30 left over
            // bar the connection from reuse.
            const qint64 take = std::min<qint64>(x->remaining, x->buffer.size());
            if (!takeBody(x, take)) return;
            x->remaining -= take;
            if (x->remaining == 0) {
                if (!x->buffer.isEmpty()) x->keepAlive = false;  // more than it announced
                finish(x, HttpResponse::Failure::none, {});
            }
            break;
        }
        // Keeps collecting; closed() ends this body successfully when the connection goes.
        case Framing::untilClose: takeBody(x, x->buffer.size()); break;
        case Framing::chunked: parseChunks(x); break;
        }
    }

    // Moves `count` bytes of the buffer to the body; false (and the exchange ended) past the limit.
    bool takeBody(const ExchangeRef& x, qint64 count) {
        // Tested before the bytes are added, so the body does not grow past the limit; a body of
        // exactly limit bytes is accepted.
        if (x->response.body.size() + count > x->request.limit) {
            finish(x, HttpResponse::Failure::tooLarge, QStringLiteral("réponse trop grande"));
            return false;
        }
        x->response.body += x->buffer.left(count);
        x->buffer.remove(0, count);
        return true;
    }

    // Cycles through size, data and dataEnd for each chunk until a size of 0 leads to the trailer.
    // For a chunk "5", "hello" and then "0": size sets remaining to 5, data takes the five
    // letters, dataEnd drops the CRLF, size reads 0, and the empty line that follows ends the
    // answer. It returns wherever the buffer runs short and resumes from chunkStage.
    void parseChunks(const ExchangeRef& x) {
        while (x->stage == Stage::body) {
            switch (x->chunkStage) {
            case ChunkStage::size: {
                const qsizetype end = x->buffer.indexOf("\r\n");
                if (end < 0) {
                    if (x->buffer.size() > maxChunkLine) finish(x, HttpResponse::Failure::broken, QStringLiteral("morceau mal formé"));
                    return;
                }
                QByteArray line = x->buffer.left(end);
                x->buffer.remove(0, end + 2);
                // A size line may carry extensions after a semicolon: "1a;x=y" is cut to "1a",
                // read as hexadecimal 26.
                if (const qsizetype extension = line.indexOf(';'); extension >= 0) line.truncate(extension);
                bool ok = false;
                const qint64 size = line.trimmed().toLongLong(&ok, 16);
                // Fifteen hexadecimal digits stay below 2 to the power 60, so adding the size to
                // the body's length below cannot overflow.
                if (!ok || size < 0 || line.trimmed().size() > 15) {
                    finish(x, HttpResponse::Failure::broken, QStringLiteral("morceau mal formé"));
                    return;
                }
                if (size == 0) {
                    x->chunkStage = ChunkStage::trailer;
                } else if (x->response.body.size() + size > x->request.limit) {
                    finish(x, HttpResponse::Failure::tooLarge, QStringLiteral("réponse trop grande"));
                    return;
                } else {
                    x->remaining = size;
                    x->chunkStage = ChunkStage::data;
                }
                break;
            }
            case ChunkStage::data: {
                // Without this return, an empty buffer would take 0 bytes, leave remaining
                // unchanged and loop forever.
                if (x->buffer.isEmpty()) return;
                const qint64 take = std::min<qint64>(x->remaining, x->buffer.size());
                if (!takeBody(x, take)) return;
                x->remaining -= take;
                if (x->remaining == 0) x->chunkStage = ChunkStage::dataEnd;
                break;
            }
            case ChunkStage::dataEnd:
                // The CRLF may arrive in two reads, so both bytes are awaited before judging it.
                if (x->buffer.size() < 2) return;
                if (!x->buffer.startsWith("\r\n")) {
                    finish(x, HttpResponse::Failure::broken, QStringLiteral("morceau mal formé"));
                    return;
                }
                x->buffer.remove(0, 2);
                x->chunkStage = ChunkStage::size;
                break;
            case ChunkStage::trailer: {
                const qsizetype end = x->buffer.indexOf("\r\n");
                if (end < 0) {
                    if (x->buffer.size() > maxTrailer) finish(x, HttpResponse::Failure::broken, QStringLiteral("fin de réponse mal formée"));
                    return;
                }
                // Trailer lines are counted and discarded, not added to the headers. The running
                // sum bounds many short lines, where the check above bounds one long line.
                x->trailer += end + 2;
                x->buffer.remove(0, end + 2);
                // An empty line ends the trailer, and with it the answer.
                if (end == 0) {
                    if (!x->buffer.isEmpty()) x->keepAlive = false;
                    finish(x, HttpResponse::Failure::none, {});
                    return;
                }
                if (x->trailer > maxTrailer) {
                    finish(x, HttpResponse::Failure::broken, QStringLiteral("fin de réponse mal formée"));
                    return;
                }
                break;
            }
            }
        }
    }

    // The connection ended: the end of a body that runs until then, or a failure.
    void closed(const ExchangeRef& x, const QString& why) {
        if (x->stage == Stage::done) return;
        // Bytes received before the close may still sit in the socket and complete the answer, so
        // they are parsed before the loss is judged; the stage is tested again because that may
        // have finished the exchange.
        if (x->socket && x->socket->bytesAvailable() > 0) read(x);
        if (x->stage == Stage::done) return;
        if (x->stage == Stage::body && x->framing == Framing::untilClose) {
            finish(x, HttpResponse::Failure::none, {});
            return;
        }
        if (x->reused && !x->retried && x->received == 0) {
            // A kept connection that the server had closed meanwhile: once more on a new one.
            x->retried = true;
            dropSocket(x);
            connect(x);
            return;
        }
        // Within the body the answer is incomplete and reported as cutOff; earlier there is no
        // full head to speak of, hence broken.
        finish(x, x->stage == Stage::body ? HttpResponse::Failure::cutOff : HttpResponse::Failure::broken, why);
    }

    // Detaches the exchange from its socket and returns it to the state connect() expects. The
    // context stays, so the watchdog keeps running across the second try.
    void dropSocket(const ExchangeRef& x) {
        if (!x->socket) return;
        // Must precede abort(), whose disconnected signal would otherwise re-enter closed() for
        // the same exchange.
        QObject::disconnect(x->socket, nullptr, x->context, nullptr);
        x->socket->abort();
        // Deferred, because this can run inside a signal of the very socket being dropped.
        x->socket->deleteLater();
        x->socket = nullptr;
        x->stage = Stage::connecting;
        x->buffer.clear();
    }

    // The one way an exchange ends, in success or failure: it releases the context, pools or
    // aborts the socket, and queues the reply. Callers return right after it or test the stage
    // before going on.
    void finish(const ExchangeRef& x, HttpResponse::Failure failure, const QString& detail) {
        // A second call does nothing, so done is queued once.
        if (x->stage == Stage::done && x->context == nullptr) return;
        // Worked out before the socket is detached below. Leftover bytes in the buffer would be
        // mistaken for part of the next answer, so they forbid reuse.
        const bool reusable = failure == HttpResponse::Failure::none && x->keepAlive && x->buffer.isEmpty() && x->socket &&
                              x->socket->state() == QAbstractSocket::ConnectedState;
        x->stage = Stage::done;
        QPointer<QTcpSocket> socket = x->socket;
        x->socket = nullptr;
        // This may run inside a signal of the context's timer: it goes later, silenced now.
        QObject* context = std::exchange(x->context, nullptr);
        if (context) {
            // The exchange's handlers come off before abort() or pooling, so nothing the socket
            // emits later reaches it.
            if (socket) QObject::disconnect(socket, nullptr, context, nullptr);
            for (QTimer* timer : context->findChildren<QTimer*>()) timer->stop();
            context->deleteLater();
        }
        active.removeOne(x);
        if (socket) {
            // Past idleConnections sockets for this server, a reusable one is closed as well.
            if (reusable && idle[x->key].size() < limits.idleConnections) {
                // Idle: dropped when the server closes it or sends anything unasked.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [s = socket.data()] { s->abort(); });
                idle[x->key].append(socket);
            } else {
                socket->abort();
                socket->deleteLater();
            }
        }
        HttpResponse response = std::move(x->response);
        response.failure = failure;
        response.detail = detail;
        // A partial body is not handed over, though a status and headers already parsed remain in
        // the response.
        if (failure != HttpResponse::Failure::none) response.body.clear();
        // Deferred so that done does not run inside send() or a socket signal, where it could
        // start new requests or destroy the client in the middle of these steps.
        later([done = std::move(x->done), response = std::move(response)] { done(response); });
    }
};

HttpClient::HttpClient(Limits limits, QList<QSslCertificate> extraAuthorities) : impl_(std::make_unique<Impl>(limits, extraAuthorities)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
HttpClient::~HttpClient() = default;

// Returns before done is called, even for an address refused at once.
void HttpClient::send(HttpRequest request, std::function<void(HttpResponse)> done) {
    auto exchange = std::make_shared<Impl::Exchange>();
    exchange->request = std::move(request);
    exchange->done = std::move(done);
    impl_->start(exchange);
}

}  // namespace brim::records
