#pragma once
// A D-Bus daemon of the test's own, without service activation, so that no real desktop service
// starts or answers. connect() opens a named connection to it; every connection is closed, and
// the daemon stopped, when the bus goes.

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace brim::test {

class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon; false (with the reason in `error`) when it cannot run here.
    bool start();
    QString error() const { return error_; }

    // A connection to the bus under `name`, unique within the test.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
    QString error_;
};

}  // namespace brim::test
