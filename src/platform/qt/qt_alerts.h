#pragma once
// Alerts as QMessageBox dialogs. The first button has the accept role (destructive when it is the
// destructive one), the cancel button the reject role, any other button the action role; the
// answer comes from the button pressed, so the desktop's button order does not matter. The
// dialog stays on top of every window, the floating notes included, and is activated when shown.
// Asked from one of the application's windows (the settings window), it is transient for that
// window, which gets the keyboard back once it is answered (see dialog_owner.h).

#include "platform/alerts.h"

namespace brim {

class QtAlerts final : public AlertsPort {
public:
    int runModal(const Alert& alert) override;
    bool isModalWindowUp() const override;

private:
    int running_ = 0;  // alerts of this port now up (one may open from inside another)
};

}  // namespace brim
