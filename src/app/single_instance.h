#pragma once
// One running Brimoleta per user session. The first instance listens on a local socket that only
// its user can reach; a later launch hands its request ("reopen", or an action of the desktop
// entry such as "new-note") to the running instance and exits.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace brim {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The requests a later launch may send. Anything else is ignored by the running instance.
    static const QStringList& knownRequests();

    // `socketName` defaults to a name in $XDG_RUNTIME_DIR (or the temporary folder) made from the
    // user id, so that two users never meet.
    explicit SingleInstance(QString socketName = defaultSocketName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketName();

    // Sends `request` to a running instance. True when one received it.
    bool sendToRunningInstance(const QString& request, int timeoutMs = 2000) const;

    // Becomes the running instance: listens for later launches. False when another instance
    // already listens or the socket cannot be made (the reason is in errorString()).
    bool listen();
    QString errorString() const { return error_; }

    // Called on the main thread for each known request a later launch sends.
    std::function<void(const QString& request)> onRequest;

private:
    void readFrom(QLocalSocket* socket);

    QString name_;
    QString error_;
    QLocalServer* server_ = nullptr;
};

}  // namespace brim
