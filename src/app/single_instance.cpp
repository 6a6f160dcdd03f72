/*
 * Keeps one process as the running instance and carries later launches' requests from the
 * listener's thread to the main thread. launch() or adoptInheritedLock() settles who holds the
 * lock, then listen() starts the listener. A request it takes is posted as a queued call to
 * carryOut(), which runs onRequest and then reports the request finished. release() stops the
 * listener before it gives up the lock, and released_ keeps calls still in the queue from running
 * their requests afterwards.
 */
#include "app/single_instance.h"

#include <QFile>

#include "app/instance/request_listener.h"
#include "app/quick_quit.h"
#include "platform/system_error.h"

namespace brim {

SingleInstance::SingleInstance(QString socketName, QString lockName, QObject* parent)
    : QObject(parent), name_(std::move(socketName)), lock_(QFile::encodeName(lockName).toStdString()) {}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::defaultSocketName() { return QFile::decodeName(instance::InstancePaths::standard().socket.c_str()); }

QString SingleInstance::defaultLockName() { return QFile::decodeName(instance::InstancePaths::standard().lock.c_str()); }

instance::Launch SingleInstance::launch(const QString& request, std::chrono::milliseconds patience,
                                        const QString& activationToken) {
    const instance::Launch launch = instance::launchOrHandOff(request.toStdString(), lock_, QFile::encodeName(name_).toStdString(),
                                                              patience, activationToken.toStdString());
    if (lock_.isUnavailable())
        error_ = QStringLiteral("verrou %1 : %2")
                     .arg(QFile::decodeName(lock_.path().c_str()), systemErrorDescription(lock_.error()));
    return launch;
}

bool SingleInstance::adoptInheritedLock() {
    // A lock this process already holds counts as success and is left as it is.
    if (lock_.isHeld()) return true;
    lock_ = instance::InstanceLock::inherited(lock_.path());
    return lock_.isHeld();
}

instance::InstanceLock::State SingleInstance::tryLock() {
    const instance::InstanceLock::State state = lock_.tryLock();
    if (state == instance::InstanceLock::State::unavailable)
        error_ = QStringLiteral("verrou %1 : %2")
                     .arg(QFile::decodeName(lock_.path().c_str()), systemErrorDescription(lock_.error()));
    return state;
}

bool SingleInstance::listen() {
    if (listener_ && listener_->isListening()) return true;
    // An unavailable lock passes, since listening is still allowed without a usable lock file. A
    // lock that is merely not held, which another process may own, is refused.
    if (!lock_.isHeld() && !lock_.isUnavailable()) {
        error_ = QStringLiteral("le verrou de l’instance n’est pas pris");
        return false;
    }
    // Lets carryOut() work again when listening resumes after release().
    released_ = false;
    listener_ = std::make_unique<instance::RequestListener>(
        QFile::encodeName(name_).toStdString(),
        [this](const std::string& id, const std::string& request, const std::string& token) {
            // On the listener's thread: the main thread carries it out when it gets to it.
            QMetaObject::invokeMethod(
                this,
                [this, id, name = QString::fromStdString(request), token = QString::fromStdString(token)] {
                    // `this` is the context of the queued call, so Qt drops it if the object is
                    // destroyed first. The captures are copies, because the callback's references
                    // need not last until then.
                    carryOut(id, name, token);
                },
                Qt::QueuedConnection);
        });
    // A request taken is work that quitting must not drop without telling its launch.
    listener_->beforeTaking = [] { quick_quit::somethingToWrite(); };
    if (const int err = listener_->start(); err != 0) {
        error_ = QStringLiteral("socket %1 : %2").arg(name_, systemErrorDescription(err));
        // Dropped so that the next listen() builds a new listener.
        listener_.reset();
        return false;
    }
    return true;
}

bool SingleInstance::hasUnfinishedRequests() const { return listener_ && listener_->unfinished() > 0; }

void SingleInstance::carryOut(const std::string& id, const QString& request, const QString& activationToken) {
    if (released_ || !listener_) return;
    if (onRequest) onRequest(request, activationToken);
    // Tested again because onRequest may have called release(), which resets listener_.
    if (listener_) listener_->finished(id);
}

void SingleInstance::release() {
    released_ = true;
    if (listener_) listener_->stop();  // the socket goes while the lock is still held
    listener_.reset();
    lock_.release();
}

}  // namespace brim
