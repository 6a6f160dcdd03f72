/*
 * Serves global shortcuts through key grabs or through the desktop's portal, and passes presses
 * and later outcomes to two handlers. The constructor probes the bus, and portalAnswered fixes the
 * route once from the reply. On the portal route a registration is only recorded; a queued
 * bindIfNeeded compares what is wanted with what the session was asked for and opens a new session
 * when something is lacking. Opening chains two requests, CreateSession then BindShortcuts, whose
 * callbacks wait in pendingRequests_ for the Response signal. The desktop's answer becomes bound_,
 * from which settleFromBinding derives the status of each registration it covers.
 */
#include "platform/qt/portal_hot_keys.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace brim {

namespace {

constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
// Codes of the Response signal. responseFailed is also produced locally, when a call fails or a
// Response has no arguments, so callbacks have a single failure path.
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;
constexpr uint responseFailed = 2;

// The portal puts its request objects under the caller's unique bus name, ":1.42" written "1_42".
QString requestPath(const QDBusConnection& bus, const QString& token) {
    // The result must equal the path the portal builds, or the Response is not heard there. From
    // ":1.42" and token "t1" comes ".../request/1_42/t1": the leading colon goes and dots become
    // underscores.
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// A list straight from the bus is still marshalled in a QDBusArgument and has to go through
// operator>>; one already unpacked is taken as it is. A missing value gives an empty list.
QList<PortalShortcut> shortcutsIn(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QList<PortalShortcut>>(value.value<QDBusArgument>());
    return value.value<QList<PortalShortcut>>();
}

// What the desktop bound: shortcut id -> whether it has keys. A shortcut returned without a
// description of its trigger counts as having keys: the desktop did not say otherwise.
QMap<QString, bool> boundIn(const QList<PortalShortcut>& shortcuts) {
    QMap<QString, bool> bound;
    for (const PortalShortcut& s : shortcuts) {
        const auto trigger = s.properties.constFind(QStringLiteral("trigger_description"));
        // A trigger_description of "Ctrl+Alt+N" gives true, one of only blanks gives false, an
        // absent one gives true. If an id comes twice, the later entry wins.
        bound.insert(s.id, trigger == s.properties.cend() || !trigger->toString().trimmed().isEmpty());
    }
    return bound;
}

// The session's handle among CreateSession's results: a string by the portal's documentation,
// an object path in some implementations.
QString sessionHandleIn(const QVariantMap& results) {
    // A missing handle ends as an empty string, which openSessionAndBind treats as a failed
    // request.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>()) return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

QString objectPathArgument(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

// The order of the fields is the wire format and must stay the same in both operators: id first,
// then the dictionary.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalHotKeys::PortalHotKeys(std::unique_ptr<HotKeyPort> keyGrabs, TriggerNamer namer, QDBusConnection bus,
                             QObject* parent)
    : QObject(parent), keyGrabs_(std::move(keyGrabs)), namer_(std::move(namer)), bus_(std::move(bus)) {
    // QtDBus can only marshal custom types it has been told about, so both must be registered
    // before BindShortcuts is called. The list needs its own registration besides the element's.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Returning before the probe makes this route final, since portalAnswered is then not called.
    if (!bus_.isConnected()) {
        route_ = Route::keyGrabs;
        return;
    }
    // A desktop without the portal, or whose portal has no shortcut backend, has no such interface.
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // Reading the version is only a probe: any normal reply means the interface exists, an error
    // means it does not. The number itself is not looked at.
    get << QString::fromLatin1(interface) << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        portalAnswered(w->reply().type() == QDBusMessage::ReplyMessage);
    });
}

PortalHotKeys::~PortalHotKeys() = default;

QString PortalHotKeys::shortcutId(HotKeyID id) {
    // The highest byte comes first: signature 0x42524D4C with id 2 gives "BRML-2". The array has
    // no terminating zero, hence the explicit length of 4 below.
    const char letters[] = {char(id.signature >> 24), char(id.signature >> 16), char(id.signature >> 8),
                            char(id.signature)};
    return QStringLiteral("%1-%2").arg(QString::fromLatin1(letters, 4)).arg(id.id);
}

HotKeyStatus PortalHotKeys::installEventHandler(HotKeyEventHandler handler) {
    handler_ = handler;
    // Both routes need the handler: presses on key grabs reach it through keyGrabs_, presses from
    // the portal through activated().
    const HotKeyStatus grabs = keyGrabs_->installEventHandler(std::move(handler));
    // While the portal may still answer, presses can come from it.
    return route_ == Route::keyGrabs ? grabs : hotKeyStatus::ok;
}

bool PortalHotKeys::isEventHandlerInstalled() const { return bool(handler_); }

HotKeyRegistration PortalHotKeys::registerHotKey(HotKeyID id, quint32 keyCode, quint32 carbonModifiers) {
    // The status starts at ok because that is what the caller is told below; tell() then reports
    // only departures from it.
    Registration r{id, keyCode, carbonModifiers & hotKeyModifier::all, std::nullopt, hotKeyStatus::ok};
    if (route_ != Route::portal) {
        const HotKeyRegistration grab = keyGrabs_->registerHotKey(id, keyCode, carbonModifiers);
        // A refused grab goes straight back to the caller and leaves no registration behind.
        if (grab.status != hotKeyStatus::ok || !grab.reference) return grab;
        r.grab = grab.reference;
    }
    // References are numbered here, apart from the grab's own, so the caller's reference stays
    // valid when the grab is given up for the portal.
    const quint64 reference = nextReference_++;
    registrations_.insert(reference, r);
    scheduleBinding();
    return {hotKeyStatus::ok, HotKeyRef{reference}};
}

HotKeyStatus PortalHotKeys::unregisterHotKey(HotKeyRef reference) {
    const auto it = registrations_.find(reference.value);
    if (it == registrations_.end()) return hotKeyStatus::unknownHotKey;
    if (it->grab) keyGrabs_->unregisterHotKey(*it->grab);
    // The desktop keeps the shortcut: its presses find no registration and are dropped.
    registrations_.erase(it);
    return hotKeyStatus::ok;
}

QList<SystemHotKey> PortalHotKeys::systemHotKeys() const {
    return route_ == Route::portal ? QList<SystemHotKey>{} : keyGrabs_->systemHotKeys();
}

void PortalHotKeys::setDescription(HotKeyID id, const QString& description) {
    // Keyed by shortcut id, so a description can be set before its registration exists. A changed
    // one makes the shortcut differ from what the session holds, so the next binding pass opens a
    // new session; this call does not start that pass.
    descriptions_.insert(shortcutId(id), description);
    keyGrabs_->setDescription(id, description);
}

void PortalHotKeys::setStatusHandler(HotKeyStatusHandler handler) { statusHandler_ = std::move(handler); }

void PortalHotKeys::portalAnswered(bool available) {
    if (route_ != Route::asking) return;
    if (!available) {
        route_ = Route::keyGrabs;
        return;
    }
    // Has to be set before scheduleBinding, which does nothing on the other routes.
    route_ = Route::portal;
    const QString portalService = QString::fromLatin1(service);
    const QString portalPath = QString::fromLatin1(path);
    const QString portalInterface = QString::fromLatin1(interface);
    // The signals are connected before a session can exist, so its first press or change is not
    // missed.
    bus_.connect(portalService, portalPath, portalInterface, QStringLiteral("Activated"), this,
                 SLOT(activated(QDBusMessage)));
    bus_.connect(portalService, portalPath, portalInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(shortcutsChanged(QDBusMessage)));
    // The desktop takes over the keys.
    for (Registration& r : registrations_)
        if (const auto grab = std::exchange(r.grab, std::nullopt)) keyGrabs_->unregisterHotKey(*grab);
    // Binds the registrations carried over from the key grabs in one pass; with none, no session
    // is opened.
    scheduleBinding();
}

QList<PortalShortcut> PortalHotKeys::wantedShortcuts() const {
    QList<PortalShortcut> shortcuts;
    for (const Registration& r : registrations_) {
        const QString id = shortcutId(r.id);
        // Without a description the id itself is shown. The trigger below is left out when the
        // namer has none, rather than sent empty.
        QVariantMap properties{{QStringLiteral("description"), descriptions_.value(id, id)}};
        if (const QString trigger = namer_ ? namer_(r.keyCode, r.carbonModifiers) : QString(); !trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), trigger);
        shortcuts.append(PortalShortcut{id, properties});
    }
    // Sorting by id makes the same set give the same list, whatever the order of registration.
    std::sort(shortcuts.begin(), shortcuts.end(),
              [](const PortalShortcut& a, const PortalShortcut& b) { return a.id < b.id; });
    return shortcuts;
}

void PortalHotKeys::scheduleBinding() {
    if (route_ != Route::portal || bindingScheduled_) return;
    bindingScheduled_ = true;
    // Registrations made together (both shortcuts, one after the other) are bound together.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the pass runs, so that a registration made from a status handler
            // during it can queue another.
            bindingScheduled_ = false;
            bindIfNeeded();
        },
        Qt::QueuedConnection);
}

void PortalHotKeys::bindIfNeeded() {
    if (binding_) return;  // looked at again once the desktop has answered
    const QList<PortalShortcut> wanted = wantedShortcuts();
    if (wanted.isEmpty()) return;
    // Id and properties must both match, but the session may hold more than is wanted. After A and
    // B were bound and B was unregistered, {A} is held; registering B again with the same keys is
    // held too; adding C is not, and takes a new session.
    const bool held = !session_.isEmpty() && std::all_of(wanted.cbegin(), wanted.cend(), [&](const PortalShortcut& s) {
        return sessionShortcuts_.contains(s);
    });
    if (held) {
        // A registration starts at ok although the session may hold its shortcut without keys; the
        // stored answer corrects that without asking the desktop.
        settleFromBinding();
        return;
    }
    openSessionAndBind(wanted);
}

void PortalHotKeys::openSessionAndBind(QList<PortalShortcut> shortcuts) {
    // Keeps bindIfNeeded from starting a second session. Each way the request chain can end has to
    // clear it again, or no later registration would be bound.
    binding_ = true;
    closeSession();
    // The list is captured by value: both steps work on the shortcuts wanted now, and later
    // registrations wait for the pass that bindAnswered schedules.
    callWithRequest(
        QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), newToken()}},
        [this, shortcuts](uint response, const QVariantMap& results) {
            const QString handle = sessionHandleIn(results);
            if (response != responseSuccess || handle.isEmpty()) {
                binding_ = false;
                settleAll(hotKeyStatus::internalError);
                return;
            }
            session_ = handle;
            // Recorded before the desktop answers, because bindAnswered tells by this list whether
            // its session is still open.
            sessionShortcuts_ = shortcuts;
            bound_.clear();
            bus_.connect(QString::fromLatin1(service), session_, QString::fromLatin1(sessionInterface),
                         QStringLiteral("Closed"), this, SLOT(sessionClosed()));
            // No parent window: the notes are not windows the desktop can name.
            callWithRequest(QStringLiteral("BindShortcuts"),
                            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()},
                            {}, [this, shortcuts](uint bindResponse, const QVariantMap& bindResults) {
                                bindAnswered(shortcuts, bindResponse, bindResults);
                            });
        });
}

void PortalHotKeys::bindAnswered(const QList<PortalShortcut>& shortcuts, uint response, const QVariantMap& results) {
    binding_ = false;
    // sessionClosed empties the stored list, and `shortcuts` is not empty since bindIfNeeded
    // returns early on an empty one, so the two then differ.
    if (sessionShortcuts_ != shortcuts) return;  // the desktop closed the session meanwhile: told then
    if (response != responseSuccess) {
        // Asked again at the next registration.
        closeSession();
        settleAll(response == responseCancelled ? hotKeyStatus::declinedByDesktop : hotKeyStatus::internalError);
        return;
    }
    // If the results lack the list, the map is empty and the shortcuts asked for count as
    // declined.
    bound_ = boundIn(shortcutsIn(results.value(QStringLiteral("shortcuts"))));
    settleFromBinding();
    // Registrations made while the desktop was being asked.
    scheduleBinding();
}

void PortalHotKeys::closeSession() {
    if (session_.isEmpty()) return;
    // Disconnected before Close is sent, so that closing our own session does not come back as
    // sessionClosed and fail the registrations.
    bus_.disconnect(QString::fromLatin1(service), session_, QString::fromLatin1(sessionInterface),
                    QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    bus_.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(service), session_,
                                                  QString::fromLatin1(sessionInterface), QStringLiteral("Close")));
    // These three describe one session and are emptied together; the calls above still need the
    // path.
    session_.clear();
    sessionShortcuts_.clear();
    bound_.clear();
}

void PortalHotKeys::sessionClosed() {
    // The desktop ended the session: nothing is bound any more until the next registration.
    bus_.disconnect(QString::fromLatin1(service), session_, QString::fromLatin1(sessionInterface),
                    QStringLiteral("Closed"), this, SLOT(sessionClosed()));
    session_.clear();
    sessionShortcuts_.clear();
    bound_.clear();
    settleAll(hotKeyStatus::internalError);
}

void PortalHotKeys::settleFromBinding() {
    const QList<PortalShortcut> wanted = wantedShortcuts();
    for (auto it = registrations_.cbegin(); it != registrations_.cend(); ++it) {
        const QString id = shortcutId(it->id);
        // A registration made while the desktop was being asked is not in sessionShortcuts_; it
        // keeps its status until a later pass binds it.
        const auto asked = std::find_if(wanted.cbegin(), wanted.cend(), [&](const PortalShortcut& s) { return s.id == id; });
        if (asked == wanted.cend() || !sessionShortcuts_.contains(*asked)) continue;  // not bound yet
        tell(it.key(), bound_.value(id, false) ? hotKeyStatus::ok : hotKeyStatus::declinedByDesktop);
    }
}

void PortalHotKeys::settleAll(HotKeyStatus failure) {
    for (auto it = registrations_.cbegin(); it != registrations_.cend(); ++it) tell(it.key(), failure);
}

void PortalHotKeys::tell(quint64 reference, HotKeyStatus status) {
    const auto it = registrations_.find(reference);
    // Only changes are told. A first successful binding is therefore silent, and ok is reported
    // only after a failure.
    if (it == registrations_.end() || it->status == status) return;
    it->status = status;
    if (statusHandler_) statusHandler_(HotKeyRef{reference}, status);
}

void PortalHotKeys::activated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // Presses from an earlier session, or after it closed, are dropped here.
    if (arguments.size() < 2 || session_.isEmpty() || objectPathArgument(arguments[0]) != session_) return;
    const QString id = arguments[1].toString();
    // If registrations share an id, the one with the lowest reference gets the press. An
    // unregistered id matches nothing.
    for (const Registration& r : std::as_const(registrations_)) {
        if (shortcutId(r.id) != id) continue;
        if (handler_) {
            // The handler may register or unregister: nothing of `r` is used after the call.
            const HotKeyEventHandler handler = handler_;
            handler(r.id);
        }
        return;
    }
}

void PortalHotKeys::shortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || session_.isEmpty() || objectPathArgument(arguments[0]) != session_) return;
    // The signal's list replaces the old map rather than adding to it, so a shortcut missing from
    // it becomes declined.
    bound_ = boundIn(shortcutsIn(arguments[1]));
    settleFromBinding();
}

void PortalHotKeys::callWithRequest(const QString& method, QList<QVariant> arguments, QVariantMap options,
                                    RequestDone done) {
    // The token lets the caller choose the last part of the request object's path, which is how
    // the path is known before the call.
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    // Listening before the call: the answer may come before the call returns.
    const QString expected = requestPath(bus_, token);
    listen(expected, std::move(done));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), method);
    // The options dictionary is the last argument of both methods called this way.
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, expected](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // stopListening returns an empty function if the Response was already handled, so
            // `done` runs at most once.
            if (RequestDone done = stopListening(expected)) done(responseFailed, {});
            return;
        }
        // Portals older than the token scheme put the request elsewhere.
        const QString handle = objectPathArgument(reply.arguments().constFirst());
        if (handle != expected && !handle.isEmpty())
            if (RequestDone done = stopListening(expected)) listen(handle, std::move(done));
    });
}

void PortalHotKeys::listen(const QString& requestPath, RequestDone done) {
    // Stored before connecting, so the slot finds the callback whenever the signal arrives.
    pendingRequests_.insert(requestPath, std::move(done));
    bus_.connect(QString::fromLatin1(service), requestPath, QString::fromLatin1(requestInterface),
                 QStringLiteral("Response"), this, SLOT(requestAnswered(QDBusMessage)));
}

PortalHotKeys::RequestDone PortalHotKeys::stopListening(const QString& requestPath) {
    const auto it = pendingRequests_.find(requestPath);
    if (it == pendingRequests_.end()) return {};
    // Moved out first, because erasing the entry would destroy the callback.
    RequestDone done = std::move(*it);
    pendingRequests_.erase(it);
    bus_.disconnect(QString::fromLatin1(service), requestPath, QString::fromLatin1(requestInterface),
                    QStringLiteral("Response"), this, SLOT(requestAnswered(QDBusMessage)));
    return done;
}

void PortalHotKeys::requestAnswered(const QDBusMessage& message) {
    // A signal's path is the object that sent it, here the request. The entry is removed before
    // the callback runs, since that callback may start the next request and change
    // pendingRequests_.
    RequestDone done = stopListening(message.path());
    if (!done) return;
    const QList<QVariant> arguments = message.arguments();
    const uint response = arguments.isEmpty() ? responseFailed : arguments[0].toUInt();
    const QVariantMap results = arguments.size() > 1 ? qdbus_cast<QVariantMap>(arguments[1]) : QVariantMap();
    done(response, results);
}

// The counter keeps tokens of this object distinct, and the random part keeps them apart from
// those of others on the same connection. Counter 1 and random value 42 give
// "brimoleta1_0000002a"; letters, digits and underscores are what an object path allows.
QString PortalHotKeys::newToken() {
    return QStringLiteral("brimoleta%1_%2")
        .arg(nextToken_++)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

}  // namespace brim
