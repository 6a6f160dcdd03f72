#pragma once
// An account source in memory: the test sets what it answers. Answers come in later tasks of the
// loop given; a change of the lookup calls the change handler in a later task as well.

#include <optional>

#include "platform/main_loop.h"
#include "platform/online_accounts.h"

namespace brim::test {

class FakeOnlineAccounts final : public OnlineAccountsPort {
public:
    explicit FakeOnlineAccounts(MainLoop& loop) : loop_(loop) {}

    // An available account with this id, address and user, and its password.
    void signIn(const QString& id, const QUrl& address, const QString& user, const QString& secret) {
        setLookup(OnlineAccountLookup{OnlineAccountLookup::State::available, OnlineAccount{id, address, user}});
        password_ = secret;
    }
    void setLookup(OnlineAccountLookup lookup) {
        lookup_ = std::move(lookup);
        if (handler_) loop_.post([handler = handler_] { handler(); });
    }
    void setPassword(std::optional<QString> secret) { password_ = std::move(secret); }
    int passwordRequests() const { return passwordRequests_; }

    void lookUp(std::function<void(OnlineAccountLookup)> reply) override {
        loop_.post([reply = std::move(reply), lookup = lookup_] { reply(lookup); });
    }
    void password(const QString& accountID, std::function<void(std::optional<QString>)> reply) override {
        ++passwordRequests_;
        const bool known = lookup_.account && lookup_.account->id == accountID;
        loop_.post([reply = std::move(reply), secret = known ? password_ : std::nullopt] { reply(secret); });
    }
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    MainLoop& loop_;
    OnlineAccountLookup lookup_;
    std::optional<QString> password_;
    std::function<void()> handler_;
    int passwordRequests_ = 0;
};

}  // namespace brim::test
