#pragma once
// The user's online account for synchronisation: a files server (Nextcloud, ownCloud) that the
// user set up in the desktop's online accounts. We never store its secret: the account service
// gives it when asked.
//
// A source lives on one thread (its loop) and is called there; it answers later, on that thread,
// never inside the call.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace brim {

struct OnlineAccount {
    QString id;         // the account service's id: another id is another account
    QUrl filesAddress;  // the WebDAV address of the account's files (http or https)
    QString userName;

    friend bool operator==(const OnlineAccount&, const OnlineAccount&) = default;
};

struct OnlineAccountLookup {
    enum class State {
        none,            // no usable account of a files server
        available,       // `account` is set
        needsAttention,  // the account's credentials were refused or expired
        unknown,         // the account service could not be asked
    };
    State state = State::none;
    std::optional<OnlineAccount> account;

    friend bool operator==(const OnlineAccountLookup&, const OnlineAccountLookup&) = default;
};

class OnlineAccountsPort {
public:
    virtual ~OnlineAccountsPort() = default;

    virtual void lookUp(std::function<void(OnlineAccountLookup)> reply) = 0;
    // The secret of the account with this id; nothing when it cannot be had. Callers keep it in
    // memory only.
    virtual void password(const QString& accountID, std::function<void(std::optional<QString>)> reply) = 0;
    // Called after an account was added or removed, or one changed. One handler; empty removes it.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace brim
