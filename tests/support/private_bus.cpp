/*
 * Runs dbus-daemon as a child process that listens in a temporary folder. start() writes the
 * configuration, launches the daemon and reads its address, which connect() needs, so start() must
 * have succeeded first. connect() notes each name for the destructor to close.
 */
#include "support/private_bus.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace brim::test {

PrivateBus::~PrivateBus() {
    // Qt keeps named connections in a list of its own, where they would outlive this object; they
    // are closed while the daemon still runs.
    for (const QString& name : std::as_const(names_)) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished();
    }
}

bool PrivateBus::start() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // With `unix:dir=` the daemon picks the socket's name inside the folder, so the address is
    // known only once the daemon prints it.
    file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                              "<allow receive_sender=\"*\"/></policy></busconfig>")
                   .arg(dir_.path())
                   .toUtf8());
    file.close();
    // Without forking, the daemon stays the process that QProcess started, so terminate() reaches
    // it; descriptor 1 sends the address to the output read below.
    daemon_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // The limit only keeps a broken daemon from hanging the test.
    if (!daemon_.waitForStarted() || !QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 10000)) {
        error_ = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // The line read includes its line break, which is not part of the address.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return true;
}

QDBusConnection PrivateBus::connect(const QString& name) {
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace brim::test
