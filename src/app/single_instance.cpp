#include "app/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace brim {

namespace {
constexpr qsizetype maxRequestLength = 64;
}

const QStringList& SingleInstance::knownRequests() {
    static const QStringList requests{QStringLiteral("reopen"), QStringLiteral("new-note"),
                                      QStringLiteral("toggle-all"), QStringLiteral("settings"),
                                      QStringLiteral("about")};
    return requests;
}

SingleInstance::SingleInstance(QString socketName, QObject* parent) : QObject(parent), name_(std::move(socketName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketName() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("com.ovandel.brimoleta-%1.sock").arg(::getuid()));
}

bool SingleInstance::sendToRunningInstance(const QString& request, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(request.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running instance closes the connection once it has read the request.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    if (server_) return true;
    // Listening replaces whatever socket file has the name, so ask first whether an instance
    // answers there; a file left behind by a crashed instance answers nobody and is replaced.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        error_ = QStringLiteral("une autre instance de Brimoleta est déjà ouverte");
        return false;
    }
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
    const QString request = QString::fromUtf8(socket->readLine(maxRequestLength + 1)).trimmed();
    socket->disconnectFromServer();
    if (knownRequests().contains(request) && onRequest) onRequest(request);
}

}  // namespace brim
