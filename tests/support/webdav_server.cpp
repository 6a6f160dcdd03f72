#include "support/webdav_server.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace brim::test {

WebDavServer::WebDavServer() = default;

WebDavServer::~WebDavServer() { stop(); }

QUrl WebDavServer::filesAddress() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/files/%2/").arg(port_).arg(user)); }

QString WebDavServer::files() const { return dir_.filePath(QStringLiteral("root/dav/files/") + user); }

bool WebDavServer::start() {
    if (isRunning()) return true;
    const QString lighttpd = QStandardPaths::findExecutable(QStringLiteral("lighttpd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (lighttpd.isEmpty()) {
        error_ = QStringLiteral("lighttpd is not installed (scripts/setup installs it)");
        return false;
    }
    if (!dir_.isValid() || !QDir().mkpath(files()) || !QDir().mkpath(dir_.filePath(QStringLiteral("uploads")))) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    if (port_ == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            error_ = QStringLiteral("no free port");
            return false;
        }
        port_ = probe.serverPort();
    }
    QFile users(dir_.filePath(QStringLiteral("users")));
    if (!users.open(QIODevice::WriteOnly)) return false;
    users.write((user + u':' + password + u'\n').toUtf8());
    users.close();
    const QString config = dir_.filePath(QStringLiteral("lighttpd.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral(
                   "server.document-root = \"%1\"\n"
                   "server.bind = \"127.0.0.1\"\n"
                   "server.port = %2\n"
                   "server.modules = (\"mod_access\", \"mod_webdav\", \"mod_auth\", \"mod_authn_file\")\n"
                   "server.upload-dirs = (\"%3\")\n"
                   "server.errorlog = \"%4\"\n"
                   "webdav.activate = \"enable\"\n"
                   "webdav.is-readonly = \"disable\"\n"
                   "auth.backend = \"plain\"\n"
                   "auth.backend.plain.userfile = \"%5\"\n"
                   "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"files\", \"require\" => \"valid-user\"))\n"
                   "$HTTP[\"url\"] =~ \"^/forbidden/\" { url.access-deny = (\"\") }\n")
                   .arg(dir_.filePath(QStringLiteral("root")))
                   .arg(port_)
                   .arg(dir_.filePath(QStringLiteral("uploads")), dir_.filePath(QStringLiteral("error.log")),
                        dir_.filePath(QStringLiteral("users")))
                   .toUtf8());
    file.close();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(lighttpd, {QStringLiteral("-D"), QStringLiteral("-f"), config});
    if (!process_.waitForStarted()) {
        error_ = QStringLiteral("lighttpd did not start");
        return false;
    }
    // Ready once it accepts connections; the limit only keeps a broken server from hanging the test.
    const bool ready = QTest::qWaitFor(
        [this] {
            if (process_.state() != QProcess::Running) return true;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port_));
            return socket.waitForConnected(100);
        },
        10000);
    if (!ready || process_.state() != QProcess::Running) {
        QFile log(dir_.filePath(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        error_ = QStringLiteral("lighttpd stopped: ") + QString::fromUtf8(log.readAll());
        return false;
    }
    return true;
}

void WebDavServer::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

}  // namespace brim::test
