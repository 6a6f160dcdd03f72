/*
 * Turns hover, press, scheme, size and enabled changes into a call of appearanceChanged followed
 * by a repaint, with changed as the common path. Hover and press are animated values that call it
 * as they move; a change of focus only repaints, as it leaves the shadow alone.
 */
#include "settings/kit/kit_button.h"

#include <QEvent>

#include "settings/kit/kit_keyboard.h"

namespace brim {

KitButton::KitButton(KitEnvironment& environment, Animation hoverAnimation, QWidget* parent)
    : QAbstractButton(parent),
      environment_(environment),
      hoverAnimation_(hoverAnimation),
      pressAnimation_(hoverAnimation),
      hover_(environment.frames(), 0, [this] { changed(); }),
      press_(environment.frames(), 0, [this] { changed(); }),
      render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          changed();
      }) {
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { press_.setTarget(1, pressAnimation_); });
    connect(this, &QAbstractButton::released, this, [this] { press_.setTarget(0, pressAnimation_); });
    // Reads the scheme before the first paint. The subclass is not built yet, so its
    // appearanceChanged is not reached from here and its constructor must do that work.
    render_.renderNow();
}

void KitButton::setHovering(bool hovering) {
    // A repeated call must not set the animation going again.
    if (hovering == hovering_) return;
    hovering_ = hovering;
    hover_.setTarget(hovering ? 1 : 0, hoverAnimation_);
}

void KitButton::dropHover() {
    // All three tests are needed: after the pointer left, hovering_ is already false while the
    // value may still be falling, say at 0.4, and that has to stop too.
    if (!hovering_ && !hover_.isMoving() && hover_.value() == 0) return;
    hovering_ = false;
    hover_.jump(0);
}

bool KitButton::showsFocusRing() const { return showsKeyboardFocus(*this); }

void KitButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (hoversWhenEntered()) setHovering(true);
}

void KitButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void KitButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // A subclass may let its answer depend on the enabled state, so it is asked again here.
        if (!hoversWhenEntered()) setHovering(false);
        changed();
    }
}

void KitButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    update();
}

void KitButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

void KitButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    changed();
}

void KitButton::changed() {
    appearanceChanged();
    update();
}

}  // namespace brim
