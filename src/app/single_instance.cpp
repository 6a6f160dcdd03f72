#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/system_error.h"
#include "platform/x11/launch_token.h"

namespace brim {

namespace {
// A request, a space and a launch token.
constexpr qsizetype maxRequestLength = 320;
constexpr QByteArrayView received = "ok\n";

QString runtimeFile(const QString& suffix) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("com.ovandel.brimoleta-%1.%2").arg(::getuid()).arg(suffix));
}
}  // namespace

const QStringList& SingleInstance::knownRequests() {
    static const QStringList requests{QStringLiteral("reopen"), QStringLiteral("new-note"),
                                      QStringLiteral("toggle-all"), QStringLiteral("settings"),
                                      QStringLiteral("about")};
    return requests;
}

SingleInstance::SingleInstance(QString socketName, QString lockName, QObject* parent)
    : QObject(parent), name_(std::move(socketName)), lockName_(std::move(lockName)) {}

SingleInstance::~SingleInstance() {
    delete server_;  // closes the socket while the lock is still held
    server_ = nullptr;
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

QString SingleInstance::defaultSocketName() { return runtimeFile(QStringLiteral("sock")); }

QString SingleInstance::defaultLockName() { return runtimeFile(QStringLiteral("lock")); }

SingleInstance::Lock SingleInstance::tryLock() {
    if (lockFd_ >= 0) return Lock::acquired;
    if (lockUnavailable_) return Lock::unavailable;
    // Never inherited by a program we start, which would otherwise keep the lock after we quit.
    const int fd = ::open(QFile::encodeName(lockName_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("verrou %1 : %2").arg(lockName_, systemErrorDescription(errno));
        lockUnavailable_ = true;
        return Lock::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Lock::heldElsewhere;
        error_ = QStringLiteral("verrou %1 : %2").arg(lockName_, systemErrorDescription(err));
        lockUnavailable_ = true;
        return Lock::unavailable;
    }
    lockFd_ = fd;
    return Lock::acquired;
}

SingleInstance::Launch SingleInstance::launch(const QString& request, std::chrono::milliseconds patience,
                                              const QString& activationToken) {
    const QDeadlineTimer deadline(patience);
    for (;;) {
        switch (tryLock()) {
        case Lock::acquired:
            listen();
            return Launch::running;
        case Lock::unavailable:
            // Nothing keeps a second instance out: at least do not run beside one that answers.
            if (sendToRunningInstance(request, 2000, activationToken)) return Launch::handedOver;
            listen();
            return Launch::running;
        case Lock::heldElsewhere: {
            const int wait = int(std::clamp<qint64>(deadline.remainingTime(), 1, 2000));
            if (sendToRunningInstance(request, wait, activationToken)) return Launch::handedOver;
            break;
        }
        }
        // The holder is starting (not listening yet) or quitting (the lock is about to be free).
        if (deadline.hasExpired()) return Launch::noAnswer;
        QThread::msleep(50);
    }
}

bool SingleInstance::sendToRunningInstance(const QString& request, int timeoutMs, const QString& activationToken) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray line = request.toUtf8();
    if (isLaunchToken(activationToken)) line += ' ' + activationToken.toLatin1();
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running instance answers once it has taken the request, then closes the connection.
    QByteArray answer;
    const QDeadlineTimer deadline(timeoutMs);
    while (!answer.contains('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        answer += socket.readAll();
    }
    answer += socket.readAll();
    return answer == received;
}

bool SingleInstance::listen() {
    if (server_) return true;
    if (lockFd_ < 0 && !lockUnavailable_) {
        error_ = QStringLiteral("le verrou de l’instance n’est pas pris");
        return false;
    }
    // Whatever socket file has the name was left by an instance that no longer holds the lock.
    QLocalServer::removeServer(name_);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        error_ = server->errorString();
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0) readFrom(socket);
        }
    });
    return true;
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        // A peer that sends a long line without a break is not a launch of ours.
        if (socket->bytesAvailable() > maxRequestLength) socket->disconnectFromServer();
        return;
    }
    const QString line = QString::fromUtf8(socket->readLine(maxRequestLength + 1)).trimmed();
    const QString request = line.section(u' ', 0, 0);
    QString token = line.section(u' ', 1);
    if (!isLaunchToken(token)) token.clear();
    const bool known = knownRequests().contains(request);
    // The launch is told first: what the request starts may take a while (a window, an alert).
    if (known) {
        socket->write(received.data(), received.size());
        socket->flush();
    }
    socket->disconnectFromServer();
    if (known && onRequest) onRequest(request, token);
}

}  // namespace brim
