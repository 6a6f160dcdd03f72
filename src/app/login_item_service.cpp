/*
 * Passes the on/off wish to the port, then reads the port's status back, so the flags show what
 * the system reports rather than what was asked.
 */
#include "app/login_item_service.h"

namespace brim {

LoginItemService::LoginItemService(LoginItemPort& port, LogSink* log)
    : port_(port), log_(QStringLiteral("login"), log) {}

void LoginItemService::refresh() {
    const LoginItemStatus status = port_.status();
    // Both flags derive from one status value, so at most one ends up true.
    isEnabled_.set(status == LoginItemStatus::enabled);
    requiresApproval_.set(status == LoginItemStatus::requiresApproval);
}

void LoginItemService::setEnabled(bool enabled) {
    const Result<Ok, LoginItemError> result = enabled ? port_.registerLoginItem() : port_.unregisterLoginItem();
    if (result) {
        lastChangeFailed_.set(false);
    } else {
        log_.error(QStringLiteral("Ouverture à la connexion : échec (%1)").arg(result.error().description));
        lastChangeFailed_.set(true);
    }
    refresh();
}

}  // namespace brim
