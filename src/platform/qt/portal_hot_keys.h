#pragma once
// Global shortcuts through the desktop's shortcut portal (org.freedesktop.portal.GlobalShortcuts
// on the session bus), for Wayland sessions: there the compositor owns the keyboard, and key grabs
// on the X server only see keys while an X window has the focus.
//
// The portal binds shortcuts per session: the application opens a session, hands it its shortcuts
// (an id, a description, a preferred trigger), and the desktop binds them, often after asking the
// user, who may change the keys or decline. Every call answers later, through the Response signal
// of a request object; presses come as Activated signals naming the session and the shortcut.
//
// While the bus is asked whether the desktop has the portal, and for good when it has none,
// registrations go to the key grabs given at construction. Once the portal is there, live
// registrations move to it. A registration through the portal returns ok at once; the desktop's
// answer comes later through the status handler: ok for a shortcut it bound with keys,
// declinedByDesktop for one it left out or without keys (the user declined, or gave it none yet),
// internalError when the request failed or the desktop closed the session. Keys the user changes
// later in the desktop's settings come the same way.
//
// A session is bound once, so a new set of shortcuts takes a new session (the old one is closed)
// and the desktop asks again. Unregistering therefore does not unbind: the desktop keeps the
// shortcut, and its presses are dropped until it is registered again; registering shortcuts that
// the session already holds, with the same preferred keys, asks nothing.
//
// Main thread only.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "platform/hot_keys.h"

class QDBusMessage;

namespace brim {

// One shortcut as the portal passes it: its id and a dictionary ("description",
// "preferred_trigger" going out; "description", "trigger_description" coming back). D-Bus type
// (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
    friend bool operator==(const PortalShortcut&, const PortalShortcut&) = default;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

class PortalHotKeys final : public QObject, public HotKeyPort {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.GlobalShortcuts";

    // The preferred trigger of a combination in the portal's notation ("CTRL+ALT+n"); empty when
    // the combination has no name there.
    using TriggerNamer = std::function<QString(quint32 keyCode, quint32 carbonModifiers)>;

    // Where registrations go.
    enum class Route {
        asking,    // the bus is being asked about the portal: the key grabs serve meanwhile
        portal,    // the desktop binds the shortcuts
        keyGrabs,  // no portal: the key grabs for good
    };

    // Asks `bus` about the portal at once. Without a bus connection the key grabs serve from the
    // start.
    PortalHotKeys(std::unique_ptr<HotKeyPort> keyGrabs, TriggerNamer namer,
                  QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~PortalHotKeys() override;

    Route route() const { return route_; }
    // The id a registration has at the portal: the signature's four letters, a dash and the
    // number ("BRML-2").
    static QString shortcutId(HotKeyID id);

    HotKeyStatus installEventHandler(HotKeyEventHandler handler) override;
    bool isEventHandlerInstalled() const override;
    HotKeyRegistration registerHotKey(HotKeyID id, quint32 keyCode, quint32 carbonModifiers) override;
    HotKeyStatus unregisterHotKey(HotKeyRef reference) override;
    // The key grabs' list until the portal is there; the desktop decides for itself afterwards.
    QList<SystemHotKey> systemHotKeys() const override;
    void setDescription(HotKeyID id, const QString& description) override;
    void setStatusHandler(HotKeyStatusHandler handler) override;

private Q_SLOTS:
    void requestAnswered(const QDBusMessage& message);
    void activated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);
    void sessionClosed();

private:
    struct Registration {
        HotKeyID id;
        quint32 keyCode = 0;
        quint32 carbonModifiers = 0;
        std::optional<HotKeyRef> grab;   // its key grab, while the key grabs serve it
        HotKeyStatus status = hotKeyStatus::ok;  // the outcome last told
    };
    using RequestDone = std::function<void(uint response, const QVariantMap& results)>;

    void portalAnswered(bool available);
    QList<PortalShortcut> wantedShortcuts() const;
    void scheduleBinding();
    void bindIfNeeded();
    void openSessionAndBind(QList<PortalShortcut> shortcuts);
    void bindAnswered(const QList<PortalShortcut>& shortcuts, uint response, const QVariantMap& results);
    void closeSession();
    // The outcome of each live registration that the open session was asked to bind, from what
    // the desktop bound; or `failure` for all of them.
    void settleFromBinding();
    void settleAll(HotKeyStatus failure);
    void tell(quint64 reference, HotKeyStatus status);
    // Calls a portal method that answers through a request object; `done` gets the response
    // code (2 when the call itself failed) and the results.
    void callWithRequest(const QString& method, QList<QVariant> arguments, QVariantMap options, RequestDone done);
    void listen(const QString& requestPath, RequestDone done);
    RequestDone stopListening(const QString& requestPath);
    QString newToken();

    std::unique_ptr<HotKeyPort> keyGrabs_;
    TriggerNamer namer_;
    QDBusConnection bus_;
    Route route_ = Route::asking;
    HotKeyEventHandler handler_;
    HotKeyStatusHandler statusHandler_;
    QMap<quint64, Registration> registrations_;
    QMap<QString, QString> descriptions_;  // by shortcut id
    quint64 nextReference_ = 1;
    quint64 nextToken_ = 1;
    QMap<QString, RequestDone> pendingRequests_;  // by the request object's path

    QString session_;                 // the open session's object path; empty when none
    QList<PortalShortcut> sessionShortcuts_;  // what the open session was asked to bind
    QMap<QString, bool> bound_;       // what the desktop bound in it: shortcut id -> has keys
    bool binding_ = false;            // a session is being opened and bound
    bool bindingScheduled_ = false;
};

}  // namespace brim

Q_DECLARE_METATYPE(brim::PortalShortcut)
