/*
 * Plays the accounts service over D-Bus from one map of accounts. A single virtual object answers
 * for the root path and the account paths below it, so an account exists on the bus only as an
 * entry in that map. Clients learn of accounts in two ways, which share interfacesOf() and so
 * agree: the reply to GetManagedObjects, and the InterfacesAdded signal sent by put(). Passwords
 * are not among the properties; they are handed out by GetPassword, and those calls are counted.
 * Clients can reach the accounts by the service's name once publish() has returned true.
 */
#include "support/fake_goa_service.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QUrl>

namespace brim::test {

namespace {

using Interfaces = QMap<QString, QVariantMap>;
using Objects = QMap<QDBusObjectPath, Interfaces>;

const QString root = QStringLiteral("/org/gnome/OnlineAccounts");
const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");

}  // namespace

FakeGoaService::FakeGoaService(QDBusConnection bus) : bus_(std::move(bus)) {
    // QtDBus can marshal these nested maps only once their types are registered; the
    // InterfacesAdded signal and the GetManagedObjects reply both carry them.
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<Objects>();
}

FakeGoaService::~FakeGoaService() {
    bus_.unregisterObject(root, QDBusConnection::UnregisterTree);
    bus_.unregisterService(QStringLiteral("org.gnome.OnlineAccounts"));
}

bool FakeGoaService::publish() {
    // SubPath sends calls for paths below root to handleMessage() as well, so accounts need no
    // registration of their own. The object comes before the name, so a client that sees the name
    // appear gets answers at once.
    return bus_.registerVirtualObject(root, this, QDBusConnection::SubPath) &&
           bus_.registerService(QStringLiteral("org.gnome.OnlineAccounts"));
}

QString FakeGoaService::filesUriOf(const QString& serverUri) {
    QString uri = serverUri;
    if (uri.startsWith(QLatin1String("https://"))) uri.replace(0, 5, QStringLiteral("davs"));
    else if (uri.startsWith(QLatin1String("http://"))) uri.replace(0, 4, QStringLiteral("dav"));
    return uri + QStringLiteral("remote.php/webdav/");
}

QString FakeGoaService::pathOf(const QString& id) { return root + QStringLiteral("/Accounts/") + id; }

// Builds what the bus shows of an account, keyed by interface name. PresentationIdentity takes
// only the host of the address, without scheme, port or path; with an empty address it ends in a
// bare "@".
QMap<QString, QVariantMap> FakeGoaService::interfacesOf(const Account& account) {
    Interfaces interfaces;
    interfaces.insert(QStringLiteral("org.gnome.OnlineAccounts.Account"),
                      QVariantMap{{QStringLiteral("Id"), account.id},
                                  {QStringLiteral("ProviderType"), account.providerType},
                                  {QStringLiteral("ProviderName"), QStringLiteral("Nextcloud")},
                                  {QStringLiteral("Identity"), account.identity},
                                  {QStringLiteral("PresentationIdentity"), account.identity + u'@' + QUrl(account.serverUri).host()},
                                  {QStringLiteral("IsLocked"), false},
                                  {QStringLiteral("IsTemporary"), false},
                                  {QStringLiteral("AttentionNeeded"), account.attentionNeeded},
                                  {QStringLiteral("CalendarDisabled"), true},
                                  {QStringLiteral("ContactsDisabled"), true},
                                  {QStringLiteral("FilesDisabled"), account.filesDisabled}});
    if (!account.serverUri.isEmpty()) {
        interfaces.insert(QStringLiteral("org.gnome.OnlineAccounts.Files"),
                          QVariantMap{{QStringLiteral("Uri"), filesUriOf(account.serverUri)}, {QStringLiteral("AcceptSslErrors"), false}});
    }
    interfaces.insert(QStringLiteral("org.gnome.OnlineAccounts.PasswordBased"), QVariantMap{});
    return interfaces;
}

void FakeGoaService::put(const Account& account) {
    // Must be read before the insert, after which the id is always present.
    const bool known = accounts_.contains(account.id);
    accounts_.insert(account.id, account);
    if (!known) {
        QDBusMessage added = QDBusMessage::createSignal(root, objectManager, QStringLiteral("InterfacesAdded"));
        added << QVariant::fromValue(QDBusObjectPath(pathOf(account.id))) << QVariant::fromValue(interfacesOf(account));
        bus_.send(added);
        return;
    }
    // Comes from the account's own path, not from root, and carries AttentionNeeded alone. A
    // replaced identity, address or filesDisabled is seen only by asking GetManagedObjects again.
    QDBusMessage changed = QDBusMessage::createSignal(pathOf(account.id), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("org.gnome.OnlineAccounts.Account")
            << QVariantMap{{QStringLiteral("AttentionNeeded"), account.attentionNeeded}} << QStringList{};
    bus_.send(changed);
}

void FakeGoaService::remove(const QString& id) {
    // An unknown id sends no signal.
    if (accounts_.remove(id) == 0) return;
    QDBusMessage removed = QDBusMessage::createSignal(root, objectManager, QStringLiteral("InterfacesRemoved"));
    removed << QVariant::fromValue(QDBusObjectPath(pathOf(id)))
            << QStringList{QStringLiteral("org.gnome.OnlineAccounts.Account"), QStringLiteral("org.gnome.OnlineAccounts.Files")};
    bus_.send(removed);
}

bool FakeGoaService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // False tells QtDBus that the message was not handled here; the branches below return true
    // once they have sent a reply.
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    if (message.path() == root && message.interface() == objectManager && message.member() == QLatin1String("GetManagedObjects")) {
        Objects objects;
        for (const Account& account : std::as_const(accounts_)) objects.insert(QDBusObjectPath(pathOf(account.id)), interfacesOf(account));
        connection.send(message.createReply(QVariant::fromValue(objects)));
        return true;
    }
    if (message.interface() == QLatin1String("org.gnome.OnlineAccounts.PasswordBased") && message.member() == QLatin1String("GetPassword")) {
        // Counted before the account is looked up, so a request that ends in an error counts too.
        ++passwordRequests_;
        for (const Account& account : std::as_const(accounts_)) {
            // The call names its account only by object path, so each id is turned into its path
            // to compare.
            if (pathOf(account.id) != message.path()) continue;
            connection.send(message.createReply(account.password));
            return true;
        }
        connection.send(message.createErrorReply(QStringLiteral("org.gnome.OnlineAccounts.Error.Failed"), QStringLiteral("no such account")));
        return true;
    }
    // Get and GetAll on the Properties interface end here too, so a client has to take properties
    // from GetManagedObjects and the signals.
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not in this stand-in")));
    return true;
}

QString FakeGoaService::introspect(const QString&) const { return {}; }

}  // namespace brim::test
