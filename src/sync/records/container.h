#pragma once
// A container of the record store: the user's account and private database at one backend.
//
// Lives on the executor with its backend, except observeAccountChanges(), which any thread may
// call: each observer names the loop its handler runs on.

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/main_loop.h"
#include "platform/result.h"
#include "sync/records/backend.h"

namespace brim::records {

class Container;

// The user's private database in a container; what a sync engine works on.
class Database {
public:
    Container& container() const { return container_; }
    Backend& backend() const { return backend_; }

private:
    friend class Container;
    Database(Container& container, Backend& backend) : container_(container), backend_(backend) {}
    Container& container_;
    Backend& backend_;
};

// Keeps an account observer registered; destroying it (on the observer's loop) ends the calls.
class AccountObservation {
public:
    AccountObservation() = default;

private:
    friend class Container;
    explicit AccountObservation(std::shared_ptr<const void> observer) : observer_(std::move(observer)) {}
    std::shared_ptr<const void> observer_;
};

class Container {
public:
    // The backend must outlive the container; the container takes its account-change handler.
    Container(QString identifier, Backend& backend);
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    const QString& identifier() const { return identifier_; }

    // On the executor: the status of the device's account, or why it could not be read.
    void accountStatus(Reply<AccountStatus> reply);
    Database& privateCloudDatabase() { return database_; }

    // Runs `handler` in a task of `deliverOn` after each change of the account, until the returned
    // observation is destroyed.
    [[nodiscard]] AccountObservation observeAccountChanges(MainLoop& deliverOn, std::function<void()> handler);

private:
    struct Observer {
        MainLoop* loop;
        std::function<void()> handler;
    };
    void accountChanged();

    QString identifier_;
    Backend& backend_;
    Database database_;
    std::mutex observersMutex_;
    QList<std::weak_ptr<const Observer>> observers_;
};

}  // namespace brim::records
