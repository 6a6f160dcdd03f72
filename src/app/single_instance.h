#pragma once
// One running Brimoleta per user. The running instance holds an exclusive lock on a file of the
// user's runtime folder for its whole life and listens on a local socket that only its user can
// reach; a later launch finds the lock held, hands its request ("reopen", or an action of the
// desktop entry such as "new-note"), with the startup or activation token its launcher gave it, to
// the running instance and exits.
//
// The lock is taken before the socket is looked at, so only the lock holder ever removes a socket
// file left by a crashed instance, and a live instance's socket is never removed from under it.
// The kernel releases the lock when the process ends, however it ends.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace brim {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The requests a later launch may send. Anything else is ignored by the running instance.
    static const QStringList& knownRequests();

    // The names default to files in $XDG_RUNTIME_DIR (or the temporary folder) made from the user
    // id, so that two users never meet.
    explicit SingleInstance(QString socketName = defaultSocketName(), QString lockName = defaultLockName(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketName();
    static QString defaultLockName();

    enum class Launch {
        running,     // this process holds the lock (and listens, unless errorString() says why not)
        handedOver,  // the running instance confirmed that it received the request
        noAnswer,    // another process holds the lock but took no request within the patience
    };
    // The whole launch: take the lock and listen, or hand `request` to the lock holder. A holder
    // that is still starting, or quitting, gets until `patience` runs out.
    // `activationToken` is passed on with the request when it is a launch token (isLaunchToken).
    Launch launch(const QString& request, std::chrono::milliseconds patience = std::chrono::seconds(10),
                  const QString& activationToken = {});

    // The steps of launch().
    enum class Lock { acquired, heldElsewhere, unavailable };
    // Takes the lock without waiting; `unavailable` when the lock file cannot be used at all (the
    // reason is in errorString()). Taking it again while held is `acquired`.
    Lock tryLock();
    // Sends `request` to the running instance. True when it confirmed that it received it.
    bool sendToRunningInstance(const QString& request, int timeoutMs = 2000, const QString& activationToken = {}) const;
    // Listens for later launches; only the lock holder may. False when the socket cannot be made
    // (the reason is in errorString()).
    bool listen();
    QString errorString() const { return error_; }

    // Called on the main thread for each known request a later launch sends, after the launch has
    // been told that it was received, with the launch's token (empty without a valid one).
    std::function<void(const QString& request, const QString& activationToken)> onRequest;

private:
    void readFrom(QLocalSocket* socket);

    QString name_;
    QString lockName_;
    QString error_;
    int lockFd_ = -1;
    bool lockUnavailable_ = false;
    QLocalServer* server_ = nullptr;
};

}  // namespace brim
