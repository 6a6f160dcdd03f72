#pragma once
// Opening at login without a desktop: the status is a field, and a registration or an
// unregistration can be made to fail with a given description.

#include <QStringList>

#include <optional>

#include "platform/login_item.h"

namespace brim::test {

class FakeLoginItem final : public LoginItemPort {
public:
    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    // What a successful registration leaves, e.g. requiresApproval.
    LoginItemStatus statusAfterRegistration = LoginItemStatus::enabled;
    // The next call of each kind fails with this error and leaves the status alone.
    std::optional<LoginItemError> registrationFailure;
    std::optional<LoginItemError> unregistrationFailure;
    mutable QStringList calls;  // "status", "register", "unregister"

    LoginItemStatus status() const override;
    Result<Ok, LoginItemError> registerLoginItem() override;
    Result<Ok, LoginItemError> unregisterLoginItem() override;
};

}  // namespace brim::test
