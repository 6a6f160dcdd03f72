// Waking from sleep through logind's signal, on a private bus with a stand-in for logind.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include "platform/qt/logind_sleep_monitor.h"
#include "support/private_bus.h"

namespace brim {
namespace {

QDBusMessage prepareForSleep(bool starting) {
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(LogindSleepMonitor::path),
                                                     QString::fromLatin1(LogindSleepMonitor::interface),
                                                     QStringLiteral("PrepareForSleep"));
    signal << starting;
    return signal;
}

// Answers a call on the monitor's connection: once it has, every signal sent before the call has
// been handled there too.
class PingTarget : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "test.brimoleta.Ping")
public:
    bool pinged = false;
public Q_SLOTS:
    void Ping() { pinged = true; }
};

class LogindOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.start()) GTEST_SKIP() << bus_.error().toStdString();
        logind_ = bus_.connect("brim-logind");
        impostor_ = bus_.connect("brim-impostor");
        client_ = bus_.connect("brim-sleep-client");
        ASSERT_TRUE(logind_.isConnected() && impostor_.isConnected() && client_.isConnected());
        ASSERT_TRUE(logind_.registerService(QString::fromLatin1(LogindSleepMonitor::service)));
    }

    test::PrivateBus bus_;
    QDBusConnection logind_{QString()};
    QDBusConnection impostor_{QString()};
    QDBusConnection client_{QString()};
};

TEST_F(LogindOnTheBus, OnlyLogindsSignalThatSleepEndedIsAWake) {
    LogindSleepMonitor monitor(client_);
    ASSERT_TRUE(monitor.isListening());
    int wakes = 0;
    QObject::connect(&monitor, &SystemSleepPort::didWake, [&] { ++wakes; });
    PingTarget ping;
    ASSERT_TRUE(client_.registerObject(QStringLiteral("/ping"), &ping, QDBusConnection::ExportAllSlots));

    // Another client sends the same signal first (the round trip puts it on the bus before the rest).
    ASSERT_TRUE(impostor_.send(prepareForSleep(false)));
    impostor_.interface()->isServiceRegistered(QString::fromLatin1(LogindSleepMonitor::service));
    ASSERT_TRUE(logind_.send(prepareForSleep(true)));
    ASSERT_TRUE(logind_.send(prepareForSleep(false)));
    logind_.asyncCall(QDBusMessage::createMethodCall(client_.baseService(), QStringLiteral("/ping"),
                                                     QStringLiteral("test.brimoleta.Ping"), QStringLiteral("Ping")));
    // The limit only keeps a failing test from hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ping.pinged; }, 10000));
    EXPECT_EQ(wakes, 1);
}

TEST(LogindSleepMonitor, WithoutABusItNeverReportsAWake) {
    LogindSleepMonitor monitor(QDBusConnection(QStringLiteral("brim-no-such-bus")));
    EXPECT_FALSE(monitor.isListening());
}

}  // namespace
}  // namespace brim

#include "logind_sleep_monitor_test.moc"
