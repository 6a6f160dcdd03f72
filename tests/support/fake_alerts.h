#pragma once
// Alerts without a display: every alert run is recorded, and the answers come from a script.
// An alert that finds the script empty is answered as if the user pressed Escape.

#include <QList>
#include <functional>

#include "platform/alerts.h"

namespace brim::test {

class FakeAlerts final : public AlertsPort {
public:
    QList<int> answers;  // taken from the front, one per alert
    QList<Alert> shown;  // every alert run, oldest first
    // Another modal window of the application is up.
    bool otherModalWindowUp = false;
    // Runs while an alert is up, before it is answered: what the rest of the application sees then.
    std::function<void(const Alert&)> whileShown;

    int runModal(const Alert& alert) override;
    bool isModalWindowUp() const override { return otherModalWindowUp || running_ > 0; }

private:
    int running_ = 0;
};

}  // namespace brim::test
