/*
 * Draws and drives an on/off capsule whose checked state may be tied to an outside boolean. A
 * change of the checked state, by click or by program, reaches valueChanged through the toggled
 * signal; that starts the slide and, unless the binding caused the change, writes the value back.
 * The opposite way runs through readBinding, which a tracked render calls. Each step of the slide
 * renews the shadow and asks for a repaint, and both work from the same progress values.
 */
#include "settings/kit/gloss_switch.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "ui/painting.h"

namespace brim {

GlossSwitch::GlossSwitch(KitEnvironment& environment, GlossToggleStyle style, const QString& title, QWidget* parent)
    : KitButton(environment, Animation::spring(0.25, 0.7), parent),
      style_(std::move(style)),
      on_(environment.frames(), 0, [this] {
          appearanceChanged();
          update();
      }),
      caster_(*this),
      bindingRender_(environment.loop(), [this] { readBinding(); }) {
    setCheckable(true);
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setKitOutsets(*this, QMargins(3, 3, 3, 3));
    connect(this, &QAbstractButton::toggled, this, &GlossSwitch::valueChanged);
    // While the base constructor ran its first render, the virtual call stopped at KitButton's
    // empty version, so the shadow is set up here.
    appearanceChanged();
}

void GlossSwitch::setBinding(Binding<bool> binding) {
    binding_ = std::move(binding);
    // The first value is shown as it is, without sliding.
    const bool value = withoutObservationTracking([this] { return binding_.get(); });
    // setChecked emits toggled before it returns, so the flag must be up around it: otherwise
    // valueChanged would write the value just read back to the binding.
    applyingBinding_ = true;
    setChecked(value);
    applyingBinding_ = false;
    // Ends the slide that setChecked may just have started.
    on_.jump(value ? 1 : 0);
    bindingRender_.renderNow();
}

void GlossSwitch::readBinding() {
    if (!binding_) return;
    const bool value = binding_.get();
    applyingBinding_ = true;
    setChecked(value);
    applyingBinding_ = false;
}

void GlossSwitch::valueChanged(bool on) {
    on_.setTarget(on ? 1 : 0, valueAnimation());
    // If the owner refuses a change to on, the render below reads false and calls
    // setChecked(false). That enters valueChanged again with the flag up: the knob turns back, and
    // nothing is written a second time.
    if (applyingBinding_ || !binding_) return;
    withoutObservationTracking([&] { binding_.set(on); });
    // The owner may refuse or change the value: show what it holds now.
    bindingRender_.renderNow();
}

qreal GlossSwitch::faceScale() const { return isEnabled() ? 1 + 0.06 * hoverProgress() : 1; }

QSize GlossSwitch::sizeHint() const {
    const QMargins m = kitOutsets(*this);
    return {static_cast<int>(trackWidth) + m.left() + m.right(), static_cast<int>(trackHeight) + m.top() + m.bottom()};
}

bool GlossSwitch::hitButton(const QPoint& position) const { return capsulePath(kitFrame(*this)).contains(QPointF(position)); }

void GlossSwitch::appearanceChanged() {
    const QRectF frame = kitFrame(*this);
    const qreal on = std::clamp(onProgress(), 0.0, 1.0);
    const qreal h = hoverProgress();
    const qreal opacity = isEnabled() ? 1 : 0.4;
    KitShadow shadow(capsulePath(frame), faded(style_.tint.deep, lerp(0.38, 0.6, h) * on * opacity), lerp(5, 8, h), {0, 2});
    shadow.transform = aboutCenter(frame.center(), faceScale());
    caster_.setShadows(on > 0 ? QList<KitShadow>{shadow} : QList<KitShadow>{});
}

void GlossSwitch::paintEvent(QPaintEvent*) {
    const QRectF frame = kitFrame(*this);
    const bool dark = scheme() == ColorScheme::dark;
    // Kept unclamped for the knob, so that the spring's overshoot shows; the opacities and blends
    // below need the clamped value.
    const qreal travel = onProgress();
    const qreal on = std::clamp(travel, 0.0, 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsFocusRing()) drawFocusRing(painter, KitShape::capsule(), frame);
    painter.setOpacity(isEnabled() ? 1 : 0.4);
    painter.setTransform(aboutCenter(frame.center(), faceScale()), true);

    const QPainterPath track = capsulePath(frame);
    if (on < 1) painter.fillPath(track, KitColor::primary(dark ? 0.2 : 0.13).resolve(scheme()));
    if (on > 0) {
        painter.save();
        // setOpacity replaces the current value, so the disabled fade is multiplied in: halfway
        // through the slide, 0.4 * 0.5 gives 0.2.
        painter.setOpacity(painter.opacity() * on);
        painter.fillPath(track, diagonalGradient(style_.tint.light, style_.tint.deep));
        painter.restore();
    }
    fillSheen(painter, track, lerp(0.12, 0.38, on));
    strokeInside(painter, KitShape::capsule(), frame, black(lerp(0.08, 0.05, on)), 0.5);

    // The knob is 20 wide and moves 42 - 24 = 18: its left edge goes from 2 to 20, which leaves a
    // gap of 2 at either end.
    const QRectF knob(frame.left() + 2 + travel * (trackWidth - trackHeight), frame.top() + 2, trackHeight - 4, trackHeight - 4);
    const QPainterPath circle = circlePath(knob);
    ShadowImage shade = renderShadow(circle, painter.deviceTransform(), DropShadow{black(0.22), 2 * 2, QPointF(0, 1)});
    if (!shade.image.isNull()) drawAtDevicePixel(painter, shade.origin, std::move(shade.image));
    painter.fillPath(circle, verticalGradient(white(), grey(0.93)));
    strokeInside(painter, KitShape::circle(), knob, white(0.9), 0.5);
}

}  // namespace brim
