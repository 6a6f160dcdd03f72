#pragma once
// The online account from GNOME Online Accounts, on the session bus (org.gnome.OnlineAccounts).
//
// The account is the first one, by object path, whose provider is a Nextcloud or ownCloud server
// ("nextcloud", "owncloud") and whose Files service is on; its Files address (Uri) is the files
// address and its identity the user name. The daemon publishes that address as the file
// manager's WebDAV scheme: "davs://host/remote.php/webdav/" for a server on https and
// "dav://host:port/remote.php/webdav/" for one on plain http; they become https and http
// (whether plain http may be used is the synchronisation's decision). One that needs attention (AttentionNeeded: credentials
// refused or expired) counts only when no other one is usable. The password comes from
// PasswordBased.GetPassword, asked each time and never kept here.
//
// Without the service on the bus the state is unknown. Accounts added or removed
// (ObjectManager's InterfacesAdded, InterfacesRemoved) and property changes of the service's
// objects call the change handler; only signals sent by the service's owner count.
//
// The source lives on the thread its QObject belongs to: move it there before the first call.

#include <QDBusConnection>
#include <QObject>
#include <QUrl>

#include <map>

#include "platform/lifetime.h"
#include "platform/online_accounts.h"

class QDBusMessage;

namespace brim {

class GoaOnlineAccounts final : public QObject, public OnlineAccountsPort {
    Q_OBJECT
public:
    static constexpr const char* service = "org.gnome.OnlineAccounts";
    static constexpr const char* rootPath = "/org/gnome/OnlineAccounts";
    static constexpr const char* accountInterface = "org.gnome.OnlineAccounts.Account";
    static constexpr const char* filesInterface = "org.gnome.OnlineAccounts.Files";
    static constexpr const char* passwordInterface = "org.gnome.OnlineAccounts.PasswordBased";

    explicit GoaOnlineAccounts(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~GoaOnlineAccounts() override;

    void lookUp(std::function<void(OnlineAccountLookup)> reply) override;
    void password(const QString& accountID, std::function<void(std::optional<QString>)> reply) override;
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    // The files address of a Files Uri: davs and https give https, dav and http give http;
    // nothing for another scheme, an address without a host or one that carries credentials.
    static std::optional<QUrl> filesAddressOf(const QString& uri);

private Q_SLOTS:
    void somethingChanged(const QDBusMessage& message);

private:
    // Asks for the service's objects and hands the answer (or nothing) to `then`.
    void managedObjects(std::function<void(std::optional<QDBusMessage>)> then);

    QDBusConnection bus_;
    std::function<void()> handler_;
    std::map<QString, QString> paths_;  // account id -> object path, as last seen
    LifetimeToken lifetime_;
};

}  // namespace brim
