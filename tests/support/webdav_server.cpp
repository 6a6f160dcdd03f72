/*
 * Runs a WebDAV server under a child bash process and reads back where it listens. start() has
 * bash source the servers' script, start the server below the temporary folder and print one
 * "ready" line; the port, address and folder in that line become the object's state. stop() sends
 * bash a SIGTERM so that its trap can stop the server, and the destructor calls it while the
 * temporary folder still exists. The log methods read files below that same folder.
 */
#include "support/webdav_server.h"

#include <QFile>
#include <QTest>

namespace brim::test {

WebDavServer::WebDavServer(Kind kind, Certificate certificate) : kind_(kind), certificate_(certificate) {}

WebDavServer::~WebDavServer() { stop(); }

// start() passes this name to dav_server_start as its first argument, so the strings must stay the
// ones the shell script accepts.
QString WebDavServer::nameOf(Kind kind) {
    switch (kind) {
    case Kind::lighttpd: return QStringLiteral("lighttpd");
    case Kind::apache: return QStringLiteral("apache");
    case Kind::sabredav: return QStringLiteral("sabredav");
    case Kind::rclone: return QStringLiteral("rclone");
    }
    return {};
}

// These names travel to the script in DAV_TLS. `none` has no name, and start() removes the
// variable in that case.
QString WebDavServer::nameOf(Certificate certificate) {
    switch (certificate) {
    case Certificate::none: return {};
    case Certificate::trusted: return QStringLiteral("trusted");
    case Certificate::expired: return QStringLiteral("expired");
    case Certificate::otherHost: return QStringLiteral("other-host");
    case Certificate::unknownAuthority: return QStringLiteral("unknown-authority");
    }
    return {};
}

namespace {

// A file that cannot be opened reads as empty text, so the logs can be asked for even when the
// server failed before writing them.
QString textOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

QString WebDavServer::log() const { return textOf(dir_.filePath(QStringLiteral("server/error.log"))) + accessLog(); }

QString WebDavServer::accessLog() const { return textOf(dir_.filePath(QStringLiteral("server/access.log"))); }

QList<QSslCertificate> WebDavServer::authority() const { return QSslCertificate::fromPath(authorityFile()); }

QString WebDavServer::authorityFile() const { return dir_.filePath(QStringLiteral("server/tls/authority.pem")); }

bool WebDavServer::start() {
    if (isRunning()) return true;
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    // The script starts the server, prints where it is, and stops it when told to end.
    const QString script = QStringLiteral(
        "source \"$0\"\n"
        "trap 'dav_server_stop; exit 0' TERM\n"
        "dav_server_start \"$1\" \"$2\" \"$3\" \"$4\" || exit 1\n"
        "printf 'ready %s %s %s\\n' \"$DAV_PORT\" \"$DAV_ADDRESS\" \"$DAV_FILES\"\n"
        "wait \"$DAV_PID\"\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // port_ is 0 until a start has succeeded. After that the same port is asked for again; before
    // it, an inherited DAV_PORT must not decide.
    if (port_ != 0) environment.insert(QStringLiteral("DAV_PORT"), QString::number(port_));
    else environment.remove(QStringLiteral("DAV_PORT"));
    if (certificate_ != Certificate::none) environment.insert(QStringLiteral("DAV_TLS"), nameOf(certificate_));
    else environment.remove(QStringLiteral("DAV_TLS"));
    process_.setProcessEnvironment(environment);
    // Standard output is parsed for the "ready" line, so error messages must not mix with it.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral(BRIM_DAV_SERVERS_SCRIPT), nameOf(kind_),
                                            dir_.filePath(QStringLiteral("server")), user, password});
    if (!process_.waitForStarted()) {
        error_ = QStringLiteral("bash did not start");
        return false;
    }
    QByteArray output;
    // The limit only keeps a broken server from hanging the test.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // The line may arrive in pieces, so they are gathered until a newline comes or bash
            // ends.
            output += process_.readAllStandardOutput();
            return output.contains('\n') || process_.state() != QProcess::Running;
        },
        30000));
    // The line is split at spaces, so neither the address nor the folder may contain one.
    const QList<QByteArray> words = output.trimmed().split(' ');
    if (words.size() != 4 || words.at(0) != "ready") {
        // The error text is gathered before stop(), while the process's output is still at hand.
        error_ = nameOf(kind_) + QStringLiteral(" did not start: ") + QString::fromUtf8(process_.readAllStandardError()) + log();
        stop();
        return false;
    }
    port_ = words.at(1).toInt();
    address_ = QUrl(QString::fromUtf8(words.at(2)));
    files_ = QString::fromUtf8(words.at(3));
    return true;
}

void WebDavServer::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(15000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool makeTestCertificates(const QString& folder) {
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("source \"$0\" && dav_certificates \"$1\""),
                                         QStringLiteral(BRIM_DAV_SERVERS_SCRIPT), folder});
    // waitForFinished() is also false when bash never started, and the exit code means something
    // only after a normal exit.
    return shell.waitForFinished(60000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

}  // namespace brim::test
