/*
 * Records the alert, runs whileShown while isModalWindowUp() is true, and picks the answer only
 * afterwards.
 */
#include "support/fake_alerts.h"

namespace brim::test {

int FakeAlerts::runModal(const Alert& alert) {
    shown.append(alert);
    ++running_;
    if (whileShown) whileShown(alert);
    --running_;
    return answers.isEmpty() ? responseForButton(cancelButtonIndex(alert)) : answers.takeFirst();
}

}  // namespace brim::test
