/*
 * Answers from plain fields and logs each call, failed ones too. Taking a planned failure clears
 * it, so it hits a single call, and the early return leaves currentStatus as it was.
 */
#include "support/fake_login_item.h"

#include <utility>

namespace brim::test {

LoginItemStatus FakeLoginItem::status() const {
    calls << QStringLiteral("status");
    return currentStatus;
}

Result<Ok, LoginItemError> FakeLoginItem::registerLoginItem() {
    calls << QStringLiteral("register");
    if (auto failure = std::exchange(registrationFailure, std::nullopt)) return *failure;
    currentStatus = statusAfterRegistration;
    return Ok{};
}

Result<Ok, LoginItemError> FakeLoginItem::unregisterLoginItem() {
    calls << QStringLiteral("unregister");
    if (auto failure = std::exchange(unregistrationFailure, std::nullopt)) return *failure;
    currentStatus = LoginItemStatus::notRegistered;
    return Ok{};
}

}  // namespace brim::test
