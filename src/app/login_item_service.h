#pragma once
// Opening the application at login. The service turns the login item on and off through the
// login-item port and mirrors its state in three observed flags, which the settings bind to.
// The flags follow the system only when refresh() runs and after each change.

#include "platform/log.h"
#include "platform/login_item.h"
#include "platform/observation.h"

namespace brim {

class LoginItemService {
public:
    // All flags start false; call refresh() to read the current state. `port` is not owned.
    explicit LoginItemService(LoginItemPort& port, LogSink* log = nullptr);

    LoginItemService(const LoginItemService&) = delete;
    LoginItemService& operator=(const LoginItemService&) = delete;

    // Tracked reads of the flags.
    // The login item is on.
    bool isEnabled() const { return isEnabled_.get(); }
    // The login item is registered, but the user still has to allow it in the system settings.
    bool requiresApproval() const { return requiresApproval_.get(); }
    // The last attempt to turn it on or off failed; cleared by the next one that succeeds.
    bool lastChangeFailed() const { return lastChangeFailed_.get(); }

    // Reads the current state into isEnabled and requiresApproval.
    void refresh();

    // Turns the login item on or off, logs a failure under "login", then refreshes.
    void setEnabled(bool enabled);

private:
    LoginItemPort& port_;
    Logger log_;
    Observable<bool> isEnabled_{false};
    Observable<bool> requiresApproval_{false};
    Observable<bool> lastChangeFailed_{false};
};

}  // namespace brim
