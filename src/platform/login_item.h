#pragma once
// Opening the application at login. The port registers or unregisters the application itself
// and reports the current state; the real backend keeps an XDG autostart entry, tests use
// test::FakeLoginItem.

#include <QString>

#include "platform/result.h"

namespace brim {

enum class LoginItemStatus {
    notRegistered,
    enabled,
    requiresApproval,  // registered, but the user still has to allow it in the system settings
    notFound,          // the application itself cannot be found to be registered
};

struct LoginItemError {
    QString description;  // human-readable, for the log
    friend bool operator==(const LoginItemError&, const LoginItemError&) = default;
};

class LoginItemPort {
public:
    virtual ~LoginItemPort() = default;

    // Read afresh on each call: changes made outside the application show up at once.
    virtual LoginItemStatus status() const = 0;
    virtual Result<Ok, LoginItemError> registerLoginItem() = 0;
    virtual Result<Ok, LoginItemError> unregisterLoginItem() = 0;
};

}  // namespace brim
