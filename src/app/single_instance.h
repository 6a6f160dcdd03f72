#pragma once
// One running Brimoleta per user, as the application sees it: the lock and the listening socket of
// the running instance, and the requests that later launches hand over ("reopen", or an action of
// the desktop entry such as "new-note"), with the startup or activation token their launcher gave
// them, each carried out once on the main thread.
//
// The lock, the socket's exchange and the launcher's side are plain POSIX (app/instance): the
// launcher program hands its request over before it loads anything of the application, and a
// launch of the application itself does the same before it opens its first window.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "app/instance/hand_off.h"
#include "app/instance/instance_lock.h"

namespace brim {

namespace instance {
class RequestListener;
}

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The names default to the files of instance::InstancePaths::standard().
    explicit SingleInstance(QString socketName = defaultSocketName(), QString lockName = defaultLockName(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;  // release()

    static QString defaultSocketName();
    static QString defaultLockName();

    // The whole launch: take the lock, or hand `request` to the lock holder, which gets until
    // `patience` runs out (see instance::launchOrHandOff), with `activationToken` when it is a
    // launch token. The instance listens once its main loop can carry requests out (listen()).
    instance::Launch launch(const QString& request, std::chrono::milliseconds patience = std::chrono::seconds(10),
                            const QString& activationToken = {});
    // Takes over the lock that the launcher program took before it started this one. False when
    // it handed none over.
    bool adoptInheritedLock();

    // The steps of launch(). Takes the lock without waiting; `unavailable` when the lock file
    // cannot be used at all (the reason is in errorString()).
    instance::InstanceLock::State tryLock();
    bool holdsLock() const { return lock_.isHeld(); }
    // Listens for later launches; only the lock holder may (or anybody when the lock is
    // unavailable). False when the socket cannot be made (the reason is in errorString()).
    bool listen();
    QString errorString() const { return error_; }

    // Stops listening, removes the socket and releases the lock, so that the next launch becomes
    // the instance. Launches whose request was received but not carried out yet are told so and
    // try again. Requests still waiting for the main thread are not carried out any more.
    void release();

    // Requests taken from later launches and not yet carried out.
    bool hasUnfinishedRequests() const;

    // Called on the main thread for each request a later launch sends (known names only), once per
    // launch even when it sends again, after the launch has been told that it was received. When
    // it returns, the launch is told that the request was carried out. The token is the launch's
    // (empty without a valid one).
    std::function<void(const QString& request, const QString& activationToken)> onRequest;

private:
    void carryOut(const std::string& id, const QString& request, const QString& activationToken);

    QString name_;
    instance::InstanceLock lock_;
    QString error_;
    std::unique_ptr<instance::RequestListener> listener_;
    bool released_ = false;
};

}  // namespace brim
