#pragma once
// A stand-in for the online-accounts service (org.gnome.OnlineAccounts) on a test's bus: the
// object manager with its accounts, their Account, Files and PasswordBased interfaces, and the
// signals that tell of added, removed and changed accounts. It publishes what goa-daemon 3.46
// publishes for a Nextcloud/ownCloud account: the Account properties, and as Files.Uri the
// server's address (accounts.conf's Uri) in the file manager's WebDAV scheme, dav:// for http and
// davs:// for https, followed by "remote.php/webdav/" (added without a slash, as the daemon does).

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

namespace brim::test {

class FakeGoaService final : public QDBusVirtualObject {
public:
    struct Account {
        QString id;
        QString providerType = QStringLiteral("owncloud");
        QString identity;
        QString serverUri;  // the server's address, as accounts.conf holds it; empty: no Files interface
        QString password;
        bool attentionNeeded = false;
        bool filesDisabled = false;
    };

    explicit FakeGoaService(QDBusConnection bus);

    // The Files.Uri that the daemon publishes for a server address.
    static QString filesUriOf(const QString& serverUri);
    ~FakeGoaService() override;

    // Takes the service's name on the bus and answers at its paths.
    bool publish();

    // Adds or replaces (by id) an account, and tells of it: InterfacesAdded for a new one,
    // PropertiesChanged for a changed one.
    void put(const Account& account);
    void remove(const QString& id);
    int passwordRequests() const { return passwordRequests_; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    static QString pathOf(const QString& id);
    static QMap<QString, QVariantMap> interfacesOf(const Account& account);

    QDBusConnection bus_;
    QMap<QString, Account> accounts_;  // by id
    int passwordRequests_ = 0;
};

}  // namespace brim::test
