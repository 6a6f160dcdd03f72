#pragma once
// Tells when the computer has woken from sleep. The real backend is LogindSleepMonitor
// (platform/qt); tests emit didWake() on a plain SystemSleepPort.

#include <QObject>

namespace brim {

class SystemSleepPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The system has resumed from sleep (or hibernation).
    void didWake();
};

}  // namespace brim
