#include "platform/qt/logind_sleep_monitor.h"

namespace brim {

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection bus, QObject* parent) : SystemSleepPort(parent) {
    if (!bus.isConnected()) return;
    // Naming the service makes the bus deliver its owner's signals only.
    listening_ = bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void LogindSleepMonitor::prepareForSleep(bool starting) {
    if (!starting) Q_EMIT didWake();
}

}  // namespace brim
