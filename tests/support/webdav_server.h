#pragma once
// A real WebDAV server for tests, on 127.0.0.1 at a free port, serving a temporary folder with
// basic authentication: lighttpd (mod_webdav), Apache 2 (mod_dav_fs), SabreDAV (php-sabre-dav
// under `php -S`) or rclone (`rclone serve webdav`), each started by support/dav_servers.sh, the
// same script that the end-to-end tests use. One user, `user`, with `password`; the files of that
// user are at filesAddress(), which is the folder files() on disk.
//
// stop() and start() again keep the port and the files, as a server that goes away for a while.
//
// With a certificate (lighttpd and Apache only), the server answers over https with that
// certificate of the script's throw-away authority (see dav_servers.sh): authority() is what a
// client must trust, besides the system's store.

#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace brim::test {

class WebDavServer {
public:
    enum class Kind { lighttpd, apache, sabredav, rclone };
    enum class Certificate { none, trusted, expired, otherHost, unknownAuthority };

    explicit WebDavServer(Kind kind = Kind::lighttpd, Certificate certificate = Certificate::none);
    ~WebDavServer();
    WebDavServer(const WebDavServer&) = delete;
    WebDavServer& operator=(const WebDavServer&) = delete;

    const QString user = QStringLiteral("alice");
    const QString password = QStringLiteral("correct horse battery");

    // Starts the server; false (with the reason in error()) when it cannot run here.
    bool start();
    void stop();
    bool isRunning() const { return process_.state() == QProcess::Running; }
    QString error() const { return error_; }

    Kind kind() const { return kind_; }
    static QString nameOf(Kind kind);
    static QString nameOf(Certificate certificate);
    int port() const { return port_; }
    QUrl filesAddress() const { return address_; }
    // The folder on disk behind filesAddress().
    QString files() const { return files_; }
    // The server's own logs (errors, then requests), for a failed test.
    QString log() const;
    // The requests it received, one a line (lighttpd and Apache): the request line, the user that
    // authenticated ("-" when none), the status, the client's port and how many requests its
    // connection carried before.
    QString accessLog() const;
    // The throw-away authority that issued its certificates (https only; made by start()), and
    // its file.
    QList<QSslCertificate> authority() const;
    QString authorityFile() const;

private:
    Kind kind_;
    Certificate certificate_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QUrl address_;
    QString files_;
    QString error_;
};

// Makes the throw-away authority and certificates of dav_servers.sh (dav_certificates) in
// `folder`: FOLDER/tls/authority.pem, and NAME.pem with NAME.key for each certificate's name
// (WebDavServer::nameOf). False when they cannot be made.
bool makeTestCertificates(const QString& folder);

}  // namespace brim::test
