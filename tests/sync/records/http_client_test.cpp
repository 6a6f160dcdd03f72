// The backend's HTTP client and its kept connections, over plain http and over https (a
// certificate of the tests' throw-away authority, which the client is given to trust).
//
// A server ends the kept connections it has been idle on when its keep-alive time runs out, all
// at about the same moment (lighttpd and Apache after 5 s). A request sent on one of them just then
// is tried once more; that second try must go on a new connection, not on another kept one that
// the server is closing too (the benchmark met it against lighttpd over https: "The TLS/SSL
// connection has been closed").
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "support/webdav_server.h"
#include "sync/records/http_client.h"

using namespace brim;
using namespace brim::records;

namespace {

// Answers each request "ok" and keeps its connection. Once `closing` is set, the first request
// that comes on a kept connection gets none: the server closes that connection at once and every
// other one it has a moment later, answering nothing more on them.
class KeepAliveServer final : public QTcpServer {
public:
    QSslCertificate certificate;  // none: plain http
    QSslKey key;
    bool closing = false;
    int connections = 0;
    int answered = 0;

protected:
    void incomingConnection(qintptr descriptor) override {
        ++connections;
        QTcpSocket* socket = certificate.isNull() ? new QTcpSocket(this) : new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        kept_.append(socket);
        auto served = std::make_shared<int>(0);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, served] {
            buffers_[socket] += socket->readAll();
            while (buffers_[socket].contains("\r\n\r\n")) {
                buffers_[socket].remove(0, buffers_[socket].indexOf("\r\n\r\n") + 4);
                if (doomed_.contains(socket)) return;
                if (closing && *served > 0) {
                    closing = false;
                    for (const QPointer<QTcpSocket>& other : std::as_const(kept_)) doomed_.insert(other.data());
                    socket->abort();
                    QTimer::singleShot(100, this, [this] {
                        for (const QPointer<QTcpSocket>& other : std::as_const(kept_))
                            if (other && doomed_.contains(other.data())) other->abort();
                    });
                    return;
                }
                ++*served;
                ++answered;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            }
        });
        if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
            tls->setLocalCertificate(certificate);
            tls->setPrivateKey(key);
            tls->startServerEncryption();
        }
    }

private:
    QList<QPointer<QTcpSocket>> kept_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QSet<QTcpSocket*> doomed_;
};

class KeptConnections : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            ASSERT_TRUE(folder.isValid() && test::makeTestCertificates(folder.path()));
            server.certificate = QSslCertificate::fromPath(folder.filePath(QStringLiteral("tls/trusted.pem"))).value(0);
            QFile key(folder.filePath(QStringLiteral("tls/trusted.key")));
            ASSERT_TRUE(key.open(QIODevice::ReadOnly));
            server.key = QSslKey(&key, QSsl::Ec);
            authority = QSslCertificate::fromPath(folder.filePath(QStringLiteral("tls/authority.pem")));
        }
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        client = std::make_unique<HttpClient>(HttpClient::Limits{}, authority);
    }

    // Sends `count` requests at once and waits for their answers.
    QList<HttpResponse> send(int count) {
        QList<HttpResponse> responses;
        const QUrl url(QStringLiteral("%1://127.0.0.1:%2/file").arg(GetParam() ? "https" : "http").arg(server.serverPort()));
        for (int i = 0; i < count; ++i)
            client->send(HttpRequest{"GET", url, {}, {}, 1024}, [&responses](HttpResponse response) { responses.append(std::move(response)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return responses.size() == count; }, 20000));
        return responses;
    }

    QTemporaryDir folder;
    QList<QSslCertificate> authority;
    KeepAliveServer server;
    std::unique_ptr<HttpClient> client;
};

TEST_P(KeptConnections, ARequestOnAConnectionTheServerClosesIsTriedOnANewOne) {
    for (const HttpResponse& response : send(3)) ASSERT_EQ(response.failure, HttpResponse::Failure::none) << response.detail.toStdString();
    ASSERT_EQ(server.connections, 3);
    // Kept: a second round goes over the same connections.
    for (const HttpResponse& response : send(3)) ASSERT_EQ(response.failure, HttpResponse::Failure::none) << response.detail.toStdString();
    ASSERT_EQ(server.connections, 3);

    server.closing = true;
    const QList<HttpResponse> responses = send(1);
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.first().failure, HttpResponse::Failure::none) << responses.first().detail.toStdString();
    EXPECT_EQ(responses.first().body, "ok");
    EXPECT_EQ(server.connections, 4) << "the second try went on a new connection";
}

INSTANTIATE_TEST_SUITE_P(Transports, KeptConnections, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "https" : "http"); });

}  // namespace
