// The global shortcuts through a stand-in of the desktop's shortcut portal on a private bus: the
// application's shortcut service over PortalHotKeys, whose key grabs are a fake. Every portal
// call answers in a later turn of the event loop, as the real portal does; the tests wait for the
// bus, never for the application's own timers.
#include <gmock/gmock.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include "app/hot_key_service.h"
#include "platform/qt/portal_hot_keys.h"
#include "platform/qt/qt_main_loop.h"
#include "support/fake_hot_keys.h"
#include "support/hot_key_service_printers.h"
#include "support/private_bus.h"
#include "support/qstring_printer.h"

namespace brim {
namespace {

using Action = HotKeyService::Action;
using Result = HotKeyService::RegistrationResult;
using ::testing::ElementsAre;

constexpr quint32 keyK = 40;
constexpr quint32 keyN = 45;
constexpr quint32 controlOption = hotKeyModifier::control | hotKeyModifier::option;

// A session of the stand-in: records that it was closed.
class StandInSession final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    bool closed = false;

public Q_SLOTS:
    void Close() { closed = true; }
};

// The desktop's side: opens sessions and binds what it is given, answering through request
// objects. `bindResponse` is how the user answers (0 bound, 1 declined, 2 failed) and
// `leftWithoutKeys` the shortcuts the user binds without keys.
class StandInShortcutsPortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit StandInShortcutsPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    uint bindResponse = 0;
    QStringList leftWithoutKeys;
    QList<QList<PortalShortcut>> binds;  // what each BindShortcuts asked for, in order
    QStringList sessions;                // the sessions opened, in order

    uint version() const { return 1; }
    bool isClosed(const QString& session) const {
        for (const auto& s : sessionObjects_)
            if (s.first == session) return s.second->closed;
        return false;
    }

    // The user presses the shortcut `id` of `session`.
    void press(const QString& session, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(PortalHotKeys::path),
                                                         QString::fromLatin1(PortalHotKeys::interface),
                                                         QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << QVariant::fromValue(qulonglong(1234))
               << QVariantMap();
        bus_.send(signal);
    }
    // The user changes the keys in the desktop's settings.
    void changeShortcuts(const QString& session, const QList<PortalShortcut>& shortcuts) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(PortalHotKeys::path),
                                                         QString::fromLatin1(PortalHotKeys::interface),
                                                         QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
        bus_.send(signal);
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options) {
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                    .arg(senderElement(), options.value(QStringLiteral("session_handle_token")).toString());
        auto object = std::make_unique<StandInSession>();
        bus_.registerObject(session, object.get(), QDBusConnection::ExportAllSlots);
        sessionObjects_.emplace_back(session, std::move(object));
        sessions.append(session);
        return answerLater(options, 0, {{QStringLiteral("session_handle"), session}});
    }

    // Spelled out in full: the bus finds the slot by the name the type was registered under.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const QList<brim::PortalShortcut>& shortcuts,
                                  const QString& /*parentWindow*/, const QVariantMap& options) {
        Q_UNUSED(session);
        binds.append(shortcuts);
        QList<PortalShortcut> bound;
        for (const PortalShortcut& s : shortcuts) {
            const QString trigger = leftWithoutKeys.contains(s.id)
                                        ? QString()
                                        : s.properties.value(QStringLiteral("preferred_trigger")).toString();
            bound.append({s.id, {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                                 {QStringLiteral("trigger_description"), trigger}}});
        }
        return answerLater(options, bindResponse,
                           bindResponse == 0 ? QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}}
                                             : QVariantMap());
    }

private:
    QString senderElement() const {
        QString sender = message().service();
        sender.remove(0, 1);
        return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The request's handle now, its Response in a later turn of the loop.
    QDBusObjectPath answerLater(const QVariantMap& options, uint response, const QVariantMap& results) {
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(senderElement(), options.value(QStringLiteral("handle_token")).toString());
        QTimer::singleShot(0, this, [this, request, response, results] {
            QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << response << results;
            bus_.send(signal);
        });
        return QDBusObjectPath(request);
    }

    QDBusConnection bus_;
    std::vector<std::pair<QString, std::unique_ptr<StandInSession>>> sessionObjects_;
};

// The portal's notation for the few keys used here.
QString triggerOf(quint32 keyCode, quint32 modifiers) {
    const QString key = keyCode == keyN ? QStringLiteral("n") : keyCode == keyK ? QStringLiteral("k") : QStringLiteral("p");
    return (modifiers & hotKeyModifier::shift ? QStringLiteral("CTRL+ALT+SHIFT+") : QStringLiteral("CTRL+ALT+")) + key;
}

QStringList idsOf(const QList<PortalShortcut>& shortcuts) {
    QStringList ids;
    for (const PortalShortcut& s : shortcuts) ids << s.id;
    return ids;
}

class PortalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        if (!bus_.start()) GTEST_SKIP() << bus_.error().toStdString();
        client_ = bus_.connect(QStringLiteral("brim-shortcuts-client"));
        desktop_ = bus_.connect(QStringLiteral("brim-shortcuts-portal"));
        ASSERT_TRUE(client_.isConnected() && desktop_.isConnected());
    }

    void startPortal() {
        portal = std::make_unique<StandInShortcutsPortal>(desktop_);
        ASSERT_TRUE(desktop_.registerObject(QString::fromLatin1(PortalHotKeys::path), portal.get(),
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(desktop_.registerService(QString::fromLatin1(PortalHotKeys::service)));
    }

    // The application side: the shortcut service over the portal, with fake key grabs.
    void startService() {
        service.reset();
        port.reset();
        auto grabs = std::make_unique<test::FakeHotKeys>();
        keyGrabs = grabs.get();
        port = std::make_unique<PortalHotKeys>(std::move(grabs), &triggerOf, client_);
        service = std::make_unique<HotKeyService>(*port, loop);
        service->onAction = [this](Action a) { actions.append(a); };
        service->onRegistrationChange = [this](Action a, Result r) { changes.append({a, r}); };
    }
    void registerDefaults() {
        ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultToggleAll(), Action::toggleAll), Result::registered());
        ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    }
    // Waits for the bus; the limit only keeps a failing test from hanging.
    template <typename Condition>
    static bool eventually(Condition condition) {
        return QTest::qWaitFor(condition, 10000);
    }
    // Lets the bus deliver what was sent so far: a round trip to the stand-in.
    void settleBus() {
        QDBusMessage ping = QDBusMessage::createMethodCall(QString::fromLatin1(PortalHotKeys::service),
                                                           QString::fromLatin1(PortalHotKeys::path),
                                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        client_.call(ping);
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

    test::PrivateBus bus_;
    QDBusConnection client_{QString()};
    QDBusConnection desktop_{QString()};
    std::unique_ptr<StandInShortcutsPortal> portal;
    QtMainLoop loop;
    test::FakeHotKeys* keyGrabs = nullptr;
    std::unique_ptr<PortalHotKeys> port;
    std::unique_ptr<HotKeyService> service;
    QList<Action> actions;
    QList<std::pair<Action, Result>> changes;
};

TEST_F(PortalHotKeysTest, RegisteringBindsBothShortcutsInFrenchAndAPressRunsItsAction) {
    startPortal();
    startService();
    // Registered before the bus has answered: the key grabs serve until the portal is known.
    registerDefaults();
    EXPECT_EQ(keyGrabs->registrations.size(), 2);

    ASSERT_TRUE(eventually([&] { return portal->binds.size() == 1; }));
    EXPECT_EQ(port->route(), PortalHotKeys::Route::portal);
    EXPECT_TRUE(keyGrabs->registrations.isEmpty()) << "the desktop holds the keys now";
    ASSERT_EQ(portal->sessions.size(), 1);
    const QList<PortalShortcut>& bound = portal->binds[0];
    ASSERT_THAT(idsOf(bound), ElementsAre(QStringLiteral("BRML-1"), QStringLiteral("BRML-2")));
    EXPECT_EQ(bound[0].properties.value(QStringLiteral("description")).toString(),
              QStringLiteral("Afficher ou masquer toutes les notes"));
    EXPECT_EQ(bound[0].properties.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+p"));
    EXPECT_EQ(bound[1].properties.value(QStringLiteral("description")).toString(), QStringLiteral("Créer une note"));
    EXPECT_EQ(bound[1].properties.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+n"));

    // Presses of another session or of a shortcut not ours do nothing; ours run their actions, in
    // the order pressed.
    const QString session = portal->sessions[0];
    portal->press(QStringLiteral("/org/freedesktop/portal/desktop/session/other/x"), QStringLiteral("BRML-2"));
    portal->press(session, QStringLiteral("BRML-9"));
    portal->press(session, QStringLiteral("BRML-2"));
    portal->press(session, QStringLiteral("BRML-1"));
    ASSERT_TRUE(eventually([&] { return actions.size() == 2; }));
    EXPECT_THAT(actions, ElementsAre(Action::newNote, Action::toggleAll));
    settleBus();
    EXPECT_TRUE(changes.isEmpty()) << "both bound as asked: nothing to correct";
}

TEST_F(PortalHotKeysTest, TheDesktopsAnswerBecomesTheRegistrationResult) {
    struct Case {
        const char* name;
        uint response;
        QStringList leftWithoutKeys;
        QList<std::pair<Action, Result>> changes;
    };
    const Result declined = Result::unavailable(hotKeyStatus::declinedByDesktop);
    const Result failed = Result::unavailable(hotKeyStatus::internalError);
    const Case cases[] = {
        {"the user declines", 1, {}, {{Action::toggleAll, declined}, {Action::newNote, declined}}},
        {"the desktop fails", 2, {}, {{Action::toggleAll, failed}, {Action::newNote, failed}}},
        {"one left without keys", 0, {QStringLiteral("BRML-2")}, {{Action::newNote, declined}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_.unregisterService(QString::fromLatin1(PortalHotKeys::service));
        desktop_.unregisterObject(QString::fromLatin1(PortalHotKeys::path));
        startPortal();
        portal->bindResponse = c.response;
        portal->leftWithoutKeys = c.leftWithoutKeys;
        changes.clear();
        startService();
        ASSERT_TRUE(eventually([&] { return port->route() == PortalHotKeys::Route::portal; }));
        registerDefaults();
        ASSERT_TRUE(eventually([&] { return changes.size() == c.changes.size(); }));
        settleBus();
        EXPECT_EQ(changes, c.changes);
    }

    // The user gives the shortcut keys later, in the desktop's settings.
    changes.clear();
    portal->changeShortcuts(portal->sessions[0], {{QStringLiteral("BRML-1"), {{QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+P")}}},
                                                  {QStringLiteral("BRML-2"), {{QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+N")}}}});
    ASSERT_TRUE(eventually([&] { return changes.size() == 1; }));
    EXPECT_THAT(changes, ElementsAre(std::pair{Action::newNote, Result::registered()}));
}

// Opening the shortcut recorder unregisters both shortcuts and registers them again afterwards:
// the desktop is asked again only when something it was asked changed.
TEST_F(PortalHotKeysTest, TheDesktopIsAskedAgainOnlyForShortcutsItDoesNotHold) {
    startPortal();
    startService();
    ASSERT_TRUE(eventually([&] { return port->route() == PortalHotKeys::Route::portal; }));
    registerDefaults();
    ASSERT_TRUE(eventually([&] { return portal->binds.size() == 1; }));
    const QString first = portal->sessions[0];

    // Unregistered, the shortcuts stay bound, and their presses are dropped.
    service->unregisterAll();
    portal->press(first, QStringLiteral("BRML-2"));
    settleBus();
    EXPECT_TRUE(actions.isEmpty());

    registerDefaults();
    settleBus();
    EXPECT_EQ(portal->binds.size(), 1) << "the same shortcuts: nothing to ask";
    portal->press(first, QStringLiteral("BRML-2"));
    ASSERT_TRUE(eventually([&] { return actions.size() == 1; }));

    // Another combination for the new note: a new session, the old one closed.
    ASSERT_EQ(service->registerHotKey(HotKeyCombo{keyK, controlOption, QStringLiteral("K")}, Action::newNote),
              Result::registered());
    ASSERT_TRUE(eventually([&] { return portal->binds.size() == 2; }));
    EXPECT_TRUE(portal->isClosed(first));
    ASSERT_EQ(portal->sessions.size(), 2);
    EXPECT_EQ(portal->binds[1][1].properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("CTRL+ALT+k"));
    actions.clear();
    portal->press(first, QStringLiteral("BRML-2"));
    portal->press(portal->sessions[1], QStringLiteral("BRML-2"));
    ASSERT_TRUE(eventually([&] { return !actions.isEmpty(); }));
    settleBus();
    EXPECT_THAT(actions, ElementsAre(Action::newNote)) << "only the open session's press counts";
}

TEST_F(PortalHotKeysTest, WithoutThePortalTheKeyGrabsServe) {
    startService();
    ASSERT_TRUE(eventually([&] { return port->route() == PortalHotKeys::Route::keyGrabs; }));
    registerDefaults();
    ASSERT_EQ(keyGrabs->registrations.size(), 2);
    EXPECT_EQ(keyGrabs->press(keyN, controlOption), hotKeyStatus::ok);
    ASSERT_TRUE(eventually([&] { return actions.size() == 1; }));
    EXPECT_THAT(actions, ElementsAre(Action::newNote));

    // A combination the key grabs refuse is refused at once, as without the portal.
    keyGrabs->refuseNextRegistration(hotKeyStatus::alreadyTaken);
    EXPECT_EQ(service->registerHotKey(HotKeyCombo{keyK, controlOption, QStringLiteral("K")}, Action::newNote),
              Result::unavailable(hotKeyStatus::alreadyTaken));

    // No bus at all: the key grabs from the start.
    PortalHotKeys withoutBus(std::make_unique<test::FakeHotKeys>(), &triggerOf,
                             QDBusConnection(QStringLiteral("brim-no-such-bus")));
    EXPECT_EQ(withoutBus.route(), PortalHotKeys::Route::keyGrabs);
}

}  // namespace
}  // namespace brim

#include "portal_hot_keys_test.moc"
