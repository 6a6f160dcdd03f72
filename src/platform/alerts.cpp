/*
 * Turns an alert's button fields into valid indices, counting the implied OK button when the list
 * is empty.
 */
#include "platform/alerts.h"

namespace brim {

namespace {

qsizetype buttonCount(const Alert& alert) { return alert.buttons.isEmpty() ? 1 : alert.buttons.size(); }

bool isButton(const Alert& alert, int index) { return index >= 0 && index < buttonCount(alert); }

}  // namespace

int cancelButtonIndex(const Alert& alert) {
    // Out-of-range values count as -1 does: with three buttons, 7 gives 2.
    return isButton(alert, alert.cancelButton) ? alert.cancelButton : int(buttonCount(alert) - 1);
}

int defaultButtonIndex(const Alert& alert) {
    // An accidental Return must not destroy anything.
    return alert.destructiveButton == 0 && isButton(alert, 0) ? cancelButtonIndex(alert) : 0;
}

}  // namespace brim
