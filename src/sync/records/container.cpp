/*
 * Reads the account through the backend and passes the backend's change notice on to registered
 * observers, on the loop each one named. The backend holds a single handler, installed by the
 * constructor and cleared by the destructor; the list of weak observer references behind it is
 * shared under a mutex.
 */
#include "sync/records/container.h"

namespace brim::records {

Container::Container(QString identifier, Backend& backend)
    : identifier_(std::move(identifier)), backend_(backend), database_(*this, backend) {
    backend_.setAccountChangeHandler([this] { accountChanged(); });
}

Container::~Container() { backend_.setAccountChangeHandler({}); }

void Container::accountStatus(Reply<AccountStatus> reply) {
    backend_.fetchAccount([reply = std::move(reply)](Result<AccountInfo, RecordError> account) {
        if (!account) reply(account.error());
        else reply(account.value().status);
    });
}

AccountObservation Container::observeAccountChanges(MainLoop& deliverOn, std::function<void()> handler) {
    auto observer = std::make_shared<const Observer>(Observer{&deliverOn, std::move(handler)});
    const std::lock_guard lock(observersMutex_);
    observers_.removeIf([](const std::weak_ptr<const Observer>& o) { return o.expired(); });
    observers_.append(observer);
    return AccountObservation(std::move(observer));
}

void Container::accountChanged() {
    QList<std::shared_ptr<const Observer>> live;
    {
        // The lock covers just this copy, so posting to the loops happens without the mutex held.
        const std::lock_guard lock(observersMutex_);
        for (const auto& weak : std::as_const(observers_))
            if (auto observer = weak.lock()) live.append(std::move(observer));
    }
    for (const auto& observer : std::as_const(live)) {
        // The task holds a weak reference: an observation destroyed before the task runs silences
        // its handler.
        observer->loop->post([weak = std::weak_ptr<const Observer>(observer)] {
            if (const auto o = weak.lock()) o->handler();
        });
    }
}

}  // namespace brim::records
