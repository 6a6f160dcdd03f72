/*
 * Reads accounts from the service's object tree and asks for their passwords, with asynchronous
 * D-Bus calls answered through callbacks. A lookup sends GetManagedObjects, decodes the answer
 * into interfaces by path, filters each object through candidateOf and picks one account in
 * lookupOf, which also refills paths_. A password request needs the object path from that map and
 * runs a lookup first when the account is not in it. Change signals pass no details on: they just
 * call the handler, so its owner has to look up again to learn what changed.
 */
#include "platform/qt/goa_online_accounts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QRegularExpression>
#include <QVariantMap>

#include <map>

namespace brim {

namespace {

using Interfaces = QMap<QString, QVariantMap>;

const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");

bool isFilesServer(const QString& providerType) {
    return providerType == QLatin1String("nextcloud") || providerType == QLatin1String("owncloud");
}

// The service's objects, by path, from GetManagedObjects's answer; nothing when it has another form.
std::optional<std::map<QString, Interfaces>> readObjects(const QDBusMessage& message) {
    // The signature is checked before decoding because the loop below reads exactly this shape:
    // object path, then interface name, then property name and value.
    if (message.type() != QDBusMessage::ReplyMessage || message.signature() != QLatin1String("a{oa{sa{sv}}}")) return std::nullopt;
    const QDBusArgument argument = message.arguments().value(0).value<QDBusArgument>();
    std::map<QString, Interfaces> objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        Interfaces interfaces;
        argument.beginMapEntry();
        argument >> path >> interfaces;
        argument.endMapEntry();
        objects[path.path()] = interfaces;
    }
    argument.endMap();
    return objects;
}

}  // namespace

std::optional<QUrl> GoaOnlineAccounts::filesAddressOf(const QString& uri) {
    // The daemon adds "remote.php/webdav/" to the server's address as it was typed: without a
    // final slash, the port runs into the path ("dav://host:8080remote.php/webdav/").
    static const QRegularExpression portRunIn(QStringLiteral("\\A([A-Za-z]+://[^/@]*:[0-9]+)(remote\\.php/)"));
    QString text = uri;
    // Puts the slash back between port and path. An address that already has it shows no digit
    // right before "remote.php", so it does not match and stays as it is.
    text.replace(portRunIn, QStringLiteral("\\1/\\2"));
    QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || address.isRelative() || address.host().isEmpty()) return std::nullopt;
    // Credentials never come from an address.
    address.setUserInfo(QString());
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("davs") || scheme == QLatin1String("https")) address.setScheme(QStringLiteral("https"));
    else if (scheme == QLatin1String("dav") || scheme == QLatin1String("http")) address.setScheme(QStringLiteral("http"));
    else return std::nullopt;
    return address;
}

namespace {

// An account that passed the filters of candidateOf, with the object path its password is asked at
// and the flag that ranks it in lookupOf.
struct Candidate {
    QString path;
    OnlineAccount account;
    bool needsAttention = false;
};

// A missing property reads as an empty string or false, so an absent FilesDisabled leaves the
// account in, while an absent Id or Uri drops it.
std::optional<Candidate> candidateOf(const QString& path, const Interfaces& interfaces) {
    const auto account = interfaces.constFind(QString::fromLatin1(GoaOnlineAccounts::accountInterface));
    const auto files = interfaces.constFind(QString::fromLatin1(GoaOnlineAccounts::filesInterface));
    if (account == interfaces.constEnd() || files == interfaces.constEnd()) return std::nullopt;
    if (!isFilesServer(account->value(QStringLiteral("ProviderType")).toString())) return std::nullopt;
    if (account->value(QStringLiteral("FilesDisabled")).toBool()) return std::nullopt;
    const QString id = account->value(QStringLiteral("Id")).toString();
    const auto address = GoaOnlineAccounts::filesAddressOf(files->value(QStringLiteral("Uri")).toString());
    if (id.isEmpty() || !address) return std::nullopt;
    return Candidate{path, OnlineAccount{id, *address, account->value(QStringLiteral("Identity")).toString()},
                     account->value(QStringLiteral("AttentionNeeded")).toBool()};
}

// The usable account among the service's objects; `paths` learns where each account lives.
OnlineAccountLookup lookupOf(const std::map<QString, Interfaces>& objects, std::map<QString, QString>& paths) {
    std::optional<Candidate> needingAttention;
    // Starting afresh drops the paths of accounts that have been removed since the last lookup.
    paths.clear();
    // The map iterates in ascending path order, so the same set of accounts gives the same choice
    // each time.
    for (const auto& [path, interfaces] : objects) {
        const auto candidate = candidateOf(path, interfaces);
        if (!candidate) continue;
        // Recorded before the choice, so an account passed over for needing attention can still be
        // asked for its password. With one needing attention followed by two usable ones, the
        // second is returned and paths holds the first two; the loop does not reach the third.
        paths[candidate->account.id] = path;
        if (!candidate->needsAttention) return OnlineAccountLookup{OnlineAccountLookup::State::available, candidate->account};
        if (!needingAttention) needingAttention = candidate;
    }
    if (needingAttention) return OnlineAccountLookup{OnlineAccountLookup::State::needsAttention, std::nullopt};
    return OnlineAccountLookup{};
}

}  // namespace

GoaOnlineAccounts::GoaOnlineAccounts(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    const QString name = QString::fromLatin1(service);
    bus_.connect(name, QString::fromLatin1(rootPath), objectManager, QStringLiteral("InterfacesAdded"), this,
                 SLOT(somethingChanged(QDBusMessage)));
    bus_.connect(name, QString::fromLatin1(rootPath), objectManager, QStringLiteral("InterfacesRemoved"), this,
                 SLOT(somethingChanged(QDBusMessage)));
    // The empty path subscribes to every object of the service, since accounts live below the root
    // at paths not known in advance; somethingChanged then filters by path.
    bus_.connect(name, QString(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                 SLOT(somethingChanged(QDBusMessage)));
}

GoaOnlineAccounts::~GoaOnlineAccounts() = default;

void GoaOnlineAccounts::somethingChanged(const QDBusMessage& message) {
    if (!message.path().startsWith(QString::fromLatin1(rootPath))) return;
    if (handler_) handler_();
}

void GoaOnlineAccounts::managedObjects(std::function<void(std::optional<QDBusMessage>)> then) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(rootPath), objectManager,
                                                       QStringLiteral("GetManagedObjects"));
    // A lookup does not start the daemon: when it is not running the call fails and the caller
    // gets nothing.
    call.setAutoStartService(false);
    // The call gives up after 10,000 ms, so a hung service still leads to an answer. The watcher
    // is a child of this object: destroying the object ends the wait without calling then.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) then(std::nullopt);
        else then(reply);
    });
}

void GoaOnlineAccounts::lookUp(std::function<void(OnlineAccountLookup)> reply) {
    managedObjects(lifetime_.guard([this, reply = std::move(reply)](std::optional<QDBusMessage> message) {
        // A failed call and an answer of another form both report unknown, and both leave paths_
        // as the last good lookup filled it.
        if (!message) {
            reply(OnlineAccountLookup{OnlineAccountLookup::State::unknown, std::nullopt});
            return;
        }
        const auto objects = readObjects(*message);
        if (!objects) {
            reply(OnlineAccountLookup{OnlineAccountLookup::State::unknown, std::nullopt});
            return;
        }
        reply(lookupOf(*objects, paths_));
    }));
}

// Takes the path from paths_ or, failing that, from a single lookup. An unknown account, a failed
// call and an empty password all give the same empty reply, so the caller cannot tell them apart.
void GoaOnlineAccounts::password(const QString& accountID, std::function<void(std::optional<QString>)> reply) {
    const auto ask = [this, accountID, reply](const QString& path) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), path, QString::fromLatin1(passwordInterface),
                                                           QStringLiteral("GetPassword"));
        call.setAutoStartService(false);
        call << QStringLiteral("password");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 10000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, reply] {
            watcher->deleteLater();
            // The typed reply also turns an answer that does not hold a string into an error.
            const QDBusPendingReply<QString> answer = *watcher;
            if (answer.isError() || answer.value().isEmpty()) reply(std::nullopt);
            else reply(answer.value());
        });
    };
    if (const auto it = paths_.find(accountID); it != paths_.end()) {
        ask(it->second);
        return;
    }
    // Not seen yet: find where the account lives first.
    lookUp(lifetime_.guard([this, accountID, ask, reply](OnlineAccountLookup) {
        // The lookup's result is ignored: what counts is paths_, which a successful lookup has
        // refilled before it replies.
        const auto it = paths_.find(accountID);
        if (it == paths_.end()) reply(std::nullopt);
        else ask(it->second);
    }));
}

}  // namespace brim
