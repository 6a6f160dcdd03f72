#pragma once
// A real WebDAV server for tests: lighttpd with mod_webdav and basic authentication (mod_auth),
// on 127.0.0.1 at a free port, serving a temporary folder. One user, `user`, with `password`;
// the files of that user are at filesAddress(), which is the folder files() on disk.
//
// stop() and start() again keep the port and the files, as a server that goes away for a while.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace brim::test {

class WebDavServer {
public:
    WebDavServer();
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

    int port() const { return port_; }
    QUrl filesAddress() const;
    // The folder on disk behind filesAddress().
    QString files() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};

}  // namespace brim::test
