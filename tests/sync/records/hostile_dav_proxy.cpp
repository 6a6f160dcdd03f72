// A hostile WebDAV server for the tests: on 127.0.0.1, in front of a real server. While it
// behaves, it passes every request to the real server; while it attacks, it answers requests of
// one method with one kind of broken or malicious answer.
//   hostile_dav_proxy UPSTREAM_PORT SECONDS [CERTIFICATE KEY]
// With a certificate and its key (PEM files) it speaks https to its clients: every attack comes
// through TLS. It prints "port N" once it listens, and ends after SECONDS or when its standard
// input closes.
// Commands on standard input, each answered with "ok" (or "count N"):
//   behave                 pass every request on
//   attack KIND METHOD     answer requests of METHOD (PROPFIND, GET, PUT, ANY, or RECORD: a GET of
//                          a note's file, not of the folder's marker) with KIND:
//     endless-chunked   a 207/200 answer whose chunked body never ends
//     endless-length    a body that announces 4 GB and keeps coming
//     endless-header    a header line that never ends
//     header-lines      header lines that never end
//     trickle           a whole head, then one byte of body every 5 s
//     cut-length        half of the body that Content-Length announces, then the connection closes
//     cut-chunked       a whole document in chunks, but the connection closes before the last chunk
//     redirect-https    a redirect to https, the connection kept open
//     silent            nothing at all, the connection kept open
//     unauthorized      401 with a new challenge, every time
//     gzip-bomb         a gzip body of a few hundred kB that unpacks to 256 MB
//     stall-handshake   (https, METHOD ANY) a connection taken, but never a TLS handshake
//   count                  "count N": requests received so far
#include <QCoreApplication>
#include <QPointer>
#include <QFile>
#include <QSocketNotifier>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <unistd.h>
#include <zlib.h>

namespace {

struct Attack {
    QByteArray kind;    // empty: behave
    QByteArray method;  // or "ANY"
};

QByteArray head(const QByteArray& status, const QByteArray& headers) { return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n"; }

const QByteArray listingStart = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
const QByteArray padding(64 * 1024, ' ');

// A gzip stream of `size` zero bytes, made once.
QByteArray gzipOfZeros(qint64 size) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    QByteArray zeros(1024 * 1024, '\0');
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += zeros.size()) {
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = uInt(zeros.size());
        const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// The bomb of the gzip-bomb attack, made when first asked for: compressing takes seconds, which
// must be over before the attack's first answer, or it would look like a slow server.
const QByteArray& gzipBomb() {
    static const QByteArray bomb = gzipOfZeros(qint64(256) * 1024 * 1024);
    return bomb;
}

// Hands each connection to `serve`: as it comes, or over TLS once its handshake is done.
class Listener final : public QTcpServer {
public:
    std::function<void(QTcpSocket*)> serve;
    std::function<bool()> stallsHandshakes;
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (certificate.isNull()) {
            auto* socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
            serve(socket);
            return;
        }
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        if (stallsHandshakes()) return;  // held open, and never a word
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        QObject::connect(socket, &QSslSocket::encrypted, socket, [this, socket] { serve(socket); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

class Proxy {
public:
    Proxy(quint16 upstream, const QSslCertificate& certificate, const QSslKey& key) : upstream_(upstream) {
        server_.certificate = certificate;
        server_.key = key;
        server_.serve = [this](QTcpSocket* client) { serve(client); };
        server_.stallsHandshakes = [this] { return attack.kind == "stall-handshake"; };
        server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }
    Attack attack;
    int requests = 0;

private:
    void serve(QTcpSocket* client) {
        auto request = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, request] {
            *request += client->readAll();
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0) {
                if (request->size() > 256 * 1024) client->abort();
                return;
            }
            qsizetype length = 0;
            for (const QByteArray& line : request->left(end).split('\n'))
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            if (request->size() < end + 4 + length) return;
            QObject::disconnect(client, &QTcpSocket::readyRead, nullptr, nullptr);
            ++requests;
            const QByteArray method = request->left(request->indexOf(' '));
            const QByteArray target = request->mid(method.size() + 1, request->indexOf(' ', method.size() + 1) - method.size() - 1);
            const bool record = method == "GET" && target.endsWith(".json") && !target.endsWith("/zone.json");
            if (!attack.kind.isEmpty() && (attack.method == "ANY" || attack.method == method || (attack.method == "RECORD" && record)))
                answer(client, attack.kind, method);
            else forward(client, *request, end);
        });
    }

    // Passes one request on, asking the real server to close the connection after its answer.
    void forward(QTcpSocket* client, const QByteArray& request, qsizetype end) {
        QByteArray rewritten;
        for (const QByteArray& line : request.left(end).split('\n')) {
            if (line.toLower().startsWith("connection:")) continue;
            rewritten += line.trimmed() + "\r\n";
        }
        rewritten += "Connection: close\r\n\r\n" + request.mid(end + 4);
        auto* upstream = new QTcpSocket(client);
        QObject::connect(upstream, &QTcpSocket::connected, upstream, [upstream, rewritten] { upstream->write(rewritten); });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [upstream, client] { client->write(upstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [upstream, client] {
            client->write(upstream->readAll());
            client->disconnectFromHost();
        });
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError) { client->disconnectFromHost(); });
        upstream->connectToHost(QHostAddress::LocalHost, upstream_);
    }

    // Keeps the socket's outgoing buffers filled with `more()` for as long as the client reads.
    static void flood(QTcpSocket* client, std::function<QByteArray()> more) {
        auto* tls = qobject_cast<QSslSocket*>(client);
        const auto fill = [client, tls, more] {
            while (client->state() == QAbstractSocket::ConnectedState &&
                   client->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0) < 1024 * 1024)
                client->write(more());
        };
        QObject::connect(client, &QTcpSocket::bytesWritten, client, fill);
        if (tls) QObject::connect(tls, &QSslSocket::encryptedBytesWritten, client, fill);
        fill();
    }

    void answer(QTcpSocket* client, const QByteArray& kind, const QByteArray& method) {
        const QByteArray status = method == "PROPFIND" ? "207 Multi-Status" : "200 OK";
        if (kind == "endless-chunked") {
            client->write(head(status, "Content-Type: application/xml\r\nTransfer-Encoding: chunked\r\n"));
            const QByteArray chunk = QByteArray::number(padding.size(), 16) + "\r\n" + padding + "\r\n";
            client->write(QByteArray::number(listingStart.size(), 16) + "\r\n" + listingStart + "\r\n");
            flood(client, [chunk] { return chunk; });
        } else if (kind == "endless-length") {
            client->write(head(status, "Content-Type: application/xml\r\nContent-Length: 4000000000\r\n") + listingStart);
            flood(client, [] { return padding; });
        } else if (kind == "endless-header") {
            client->write("HTTP/1.1 " + status + "\r\nX-Padding: ");
            const QByteArray letters(64 * 1024, 'a');
            flood(client, [letters] { return letters; });
        } else if (kind == "header-lines") {
            client->write("HTTP/1.1 " + status + "\r\n");
            auto line = std::make_shared<qint64>(0);
            flood(client, [line] {
                QByteArray lines;
                for (int i = 0; i < 1000; ++i) lines += "X-Line-" + QByteArray::number((*line)++) + ": a\r\n";
                return lines;
            });
        } else if (kind == "trickle") {
            client->write(head(status, "Content-Type: application/xml\r\nContent-Length: 100000\r\n"));
            auto* timer = new QTimer(client);
            QObject::connect(timer, &QTimer::timeout, client, [client] { client->write("<"); });
            timer->start(5000);
        } else if (kind == "cut-length") {
            const QByteArray body = listingStart + "</d:multistatus>";
            client->write(head(status, "Content-Type: application/xml\r\nContent-Length: " + QByteArray::number(body.size() * 2) + "\r\n") + body);
            client->disconnectFromHost();
        } else if (kind == "cut-chunked") {
            const QByteArray body = method == "GET" ? QByteArray("{\"v\":{\"integer\":\"1\"},\"payload\":{\"bytes\":\"e30=\"}}")
                                                    : listingStart + "</d:multistatus>";
            client->write(head(status, "Content-Type: application/xml\r\nTransfer-Encoding: chunked\r\n") + QByteArray::number(body.size(), 16) +
                          "\r\n" + body + "\r\n");
            client->disconnectFromHost();
        } else if (kind == "redirect-https") {
            client->write(head("301 Moved Permanently", "Location: https://127.0.0.1:" + QByteArray::number(port()) + "/elsewhere/\r\nContent-Length: 0\r\n"));
        } else if (kind == "silent") {
            // Nothing, ever.
        } else if (kind == "unauthorized") {
            client->write(head("401 Unauthorized", "WWW-Authenticate: Basic realm=\"files\"\r\nContent-Length: 0\r\n"));
        } else if (kind == "gzip-bomb") {
            const QByteArray& bomb = gzipBomb();
            client->write(head(status, "Content-Type: application/xml\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                           QByteArray::number(bomb.size()) + "\r\n") +
                          bomb);
        } else {
            client->write(head("500 Unknown Attack", "Content-Length: 0\r\n"));
        }
    }

    Listener server_;
    quint16 upstream_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: hostile_dav_proxy UPSTREAM_PORT SECONDS [CERTIFICATE KEY]\n");
        return 2;
    }
    QSslCertificate certificate;
    QSslKey key;
    if (argc == 5) {
        const auto certificates = QSslCertificate::fromPath(QString::fromLocal8Bit(argv[3]));
        QFile keyFile(QString::fromLocal8Bit(argv[4]));
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the certificate or its key\n");
            return 2;
        }
        certificate = certificates.first();
        key = QSslKey(&keyFile, QSsl::Ec);
        if (key.isNull()) {
            std::fprintf(stderr, "cannot read the key\n");
            return 2;
        }
    }
    Proxy proxy(quint16(QByteArray(argv[1]).toUInt()), certificate, key);
    QTimer::singleShot(QByteArray(argv[2]).toInt() * 1000, &app, &QCoreApplication::quit);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(newline).trimmed().split(' ');
            pending.remove(0, newline + 1);
            if (words.value(0) == "behave") proxy.attack = {};
            else if (words.value(0) == "attack" && words.size() == 3) {
                if (words.at(1) == "gzip-bomb") static_cast<void>(gzipBomb());
                proxy.attack = {words.at(1), words.at(2)};
            }
            if (words.value(0) == "count") std::printf("count %d\n", proxy.requests);
            else std::printf("ok\n");
            std::fflush(stdout);
        }
    });
    std::printf("port %d\n", proxy.port());
    std::fflush(stdout);
    return app.exec();
}
