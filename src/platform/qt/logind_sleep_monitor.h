#pragma once
// Waking from sleep, from logind on the system bus: the signal PrepareForSleep(false) of
// org.freedesktop.login1.Manager at /org/freedesktop/login1 says that the system has resumed.
// Only the signal sent by the owner of logind's bus name counts. Without a system bus, no wake is
// ever reported.

#include <QDBusConnection>

#include "platform/system_sleep.h"

namespace brim {

class LogindSleepMonitor final : public SystemSleepPort {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* path = "/org/freedesktop/login1";
    static constexpr const char* interface = "org.freedesktop.login1.Manager";

    explicit LogindSleepMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    // Whether the monitor listens (a bus was there and took the subscription).
    bool isListening() const { return listening_; }

private Q_SLOTS:
    void prepareForSleep(bool starting);

private:
    bool listening_ = false;
};

}  // namespace brim
