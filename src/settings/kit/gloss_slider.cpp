/*
 * Shows a bound number as a knob on a track and writes it back from pointer, keys and assistive
 * tools. These inputs meet in setValueFromUser(), which snaps, compares with the binding, writes
 * and renders at once. The tracked render carries the binding's value into value_, from which the
 * knob, fill, shadows and accessibility are worked out. Two animated values, drag_ and hover_,
 * drive the knob's scale and call refresh() as they move. A SliderAccessible, made by a factory
 * installed with the first slider, exposes value and range to screen readers.
 */
#include "settings/kit/gloss_slider.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "settings/kit/kit_keyboard.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "ui/painting.h"

namespace brim {

namespace {

constexpr qreal trackThickness = 6;

class SliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(GlossSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the caller gets a void pointer, and the value interface is a second
        // base at its own address within the object.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return slider()->accessibleValueText().isEmpty() ? QString::number(shownValue())
                                                             : slider()->accessibleValueText();
        }
        // The bridge to the desktop's screen readers carries no spoken value: the description does.
        if (t == QAccessible::Description && !slider()->accessibleValueText().isEmpty()) return slider()->accessibleValueText();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return shownValue(); }
    void setCurrentValue(const QVariant& value) override { slider()->setValueFromUser(value.toDouble()); }
    QVariant maximumValue() const override { return slider()->upper(); }
    QVariant minimumValue() const override { return slider()->lower(); }
    QVariant minimumStepSize() const override {
        return slider()->step() > 0 ? slider()->step() : (slider()->upper() - slider()->lower()) / 20;
    }

private:
    GlossSlider* slider() const { return static_cast<GlossSlider*>(widget()); }
    // The value without the binary noise of a stepped value (0.95, not 0.9500000000000001).
    double shownValue() const { return QString::number(slider()->value(), 'g', 12).toDouble(); }
};

QAccessibleInterface* sliderFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(GlossSlider::staticMetaObject.className())) {
        if (auto* slider = qobject_cast<GlossSlider*>(object)) return new SliderAccessible(slider);
    }
    return nullptr;
}

}  // namespace

GlossSlider::GlossSlider(KitEnvironment& environment, Binding<double> value, double lower, double upper, double step,
                         const GlossTint& tint, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      binding_(std::move(value)),
      lower_(lower),
      upper_(upper),
      step_(step),
      tint_(tint),
      drag_(environment.frames(), 0, [this] { refresh(); }),
      hover_(environment.frames(), 0, [this] { refresh(); }),
      caster_(*this),
      render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          const double current = binding_ ? binding_.get() : lower_;
          // A render caused by the colour scheme alone leaves the value as it is and must not be
          // announced. value_ is set before the event because SliderAccessible reads it from the
          // slider.
          if (current != value_) {
              value_ = current;
              QAccessibleValueChangeEvent event(this, value_);
              QAccessible::updateAccessibility(&event);
          }
          refresh();
      }) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(sliderFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fully grown by a drag, the knob is 18 * 1.18 = 21.24 wide and reaches 1.62 past the frame at
    // either end of the track; the outsets take that in.
    setKitOutsets(*this, QMargins(3, 3, 3, 3));
    // Seeded before the first render, so that the initial value is not announced as a change.
    value_ = withoutObservationTracking([this] { return binding_ ? binding_.get() : lower_; });
    render_.renderNow();
}

// Steps are counted from 0, not from lower: with step 0.05, 0.93 becomes round(18.6) * 0.05 =
// 0.95. Clamping comes last, so a bound that is not a multiple of the step can be returned: with
// lower 1 and step 4, raw 1 rounds to 0 and is raised to 1.
double GlossSlider::snapped(double raw, double lower, double upper, double step) {
    double result = step > 0 ? std::round(raw / step) * step : raw;
    if (result < lower) result = lower;
    if (result > upper) result = upper;
    return result;
}

double GlossSlider::fractionOf(double value, double lower, double upper) {
    const double span = upper - lower;
    // An empty or reversed range has no fraction; 0 puts the knob at the left end and avoids
    // dividing by zero.
    if (span <= 0) return 0;
    return std::clamp((value - lower) / span, 0.0, 1.0);
}

// The knob's centre travels from knob / 2 to width - knob / 2, so the pointer is mapped onto that
// stretch. In a width of 218, 200 is usable, and x = 59 gives (59 - 9) / 200 = 0.25 of the range.
// The floor of 1 on usable guards the division in a slider no wider than its knob.
double GlossSlider::valueAt(qreal x, qreal width, double lower, double upper, double step) {
    const double span = upper - lower;
    const double usable = std::max<qreal>(1, width - knob);
    double t = (x - knob / 2) / usable;
    if (t <= 0) t = 0;
    if (t > 1) t = 1;
    return snapped(lower + span * t, lower, upper, step);
}

void GlossSlider::setValueFromUser(double value) {
    if (!binding_) return;
    const double result = snapped(value, lower_, upper_, step_);
    // Compared with the binding rather than value_, which can lag until the next render.
    const double current = withoutObservationTracking([this] { return binding_.get(); });
    if (result == current) return;
    withoutObservationTracking([&] { binding_.set(result); });
    // Rendering now brings value_ up to date before the call returns, so a following key press
    // steps from the new value. It takes what the binding reports, even if that differs from
    // result.
    render_.renderNow();
}

void GlossSlider::setAccessibleValueText(const QString& text) {
    if (text == valueText_) return;
    valueText_ = text;
    QAccessibleValueChangeEvent event(this, value_);
    QAccessible::updateAccessibility(&event);
}

QSize GlossSlider::sizeHint() const {
    const QMargins m = kitOutsets(*this);
    return {160 + m.left() + m.right(), static_cast<int>(height) + m.top() + m.bottom()};
}

QSize GlossSlider::minimumSizeHint() const {
    const QMargins m = kitOutsets(*this);
    return {static_cast<int>(knob) + m.left() + m.right(), static_cast<int>(height) + m.top() + m.bottom()};
}

qreal GlossSlider::knobScale() const { return lerp(1 + 0.08 * hover_.value(), 1.18, drag_.value()); }

QRectF GlossSlider::track() const {
    const QRectF frame = kitFrame(*this);
    return {frame.left(), frame.center().y() - trackThickness / 2, frame.width(), trackThickness};
}

QRectF GlossSlider::knobRect() const {
    const QRectF frame = kitFrame(*this);
    const qreal usable = std::max<qreal>(1, frame.width() - knob);
    // The inverse of valueAt: at fraction 0.25 in a frame 218 wide, the knob's left edge is at 50
    // and its centre at 59.
    const qreal x = fractionOf(value_, lower_, upper_) * usable;
    return {frame.left() + x, frame.center().y() - knob / 2, knob, knob};
}

QRectF GlossSlider::fill() const {
    const QRectF knobFrame = knobRect();
    const QRectF line = track();
    // Ends under the knob's centre, so the knob covers the fill's rounded end.
    return {line.left(), line.top(), knobFrame.left() - line.left() + knob / 2, line.height()};
}

void GlossSlider::updateShadows() {
    const qreal d = drag_.value();
    const QRectF knobFrame = knobRect();
    KitShadow knobShadow(circlePath(knobFrame), mixed(black(0.25), faded(tint_.deep, 0.45), d), lerp(2, 5, d), {0, 1});
    knobShadow.transform = aboutCenter(knobFrame.center(), knobScale());
    // The knob's shadow has to stay last: paintEvent() takes it from the end of the list.
    caster_.setShadows({{capsulePath(fill()), faded(tint_.deep, 0.45), 3, {0, 1}}, knobShadow});
}

void GlossSlider::refresh() {
    updateShadows();
    update();
}

void GlossSlider::paintEvent(QPaintEvent*) {
    const bool dark = scheme_ == ColorScheme::dark;
    const qreal d = drag_.value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsulePath(track()), KitColor::primary(dark ? 0.2 : 0.12).resolve(scheme_));
    const QPainterPath fillShape = capsulePath(fill());
    painter.fillPath(fillShape, diagonalGradient(tint_.light, tint_.deep));

    const QRectF knobFrame = knobRect();
    if (showsKeyboardFocus(*this)) drawFocusRing(painter, KitShape::circle(), knobFrame);
    painter.setTransform(aboutCenter(knobFrame.center(), knobScale()), true);
    const QPainterPath knobShape = circlePath(knobFrame);
    // The host draws the knob's shadow under the slider; where the opaque fill covers it, the
    // slider draws it again.
    {
        const KitShadow& shadow = caster_.shadows().last();
        ShadowImage shade = renderShadow(knobShape, painter.deviceTransform(), DropShadow{shadow.color, 2 * shadow.radius, shadow.offset});
        if (!shade.image.isNull()) {
            painter.save();
            painter.setClipPath(fillShape.subtracted(knobShape));
            drawAtDevicePixel(painter, shade.origin, std::move(shade.image));
            painter.restore();
        }
    }
    painter.fillPath(knobShape, verticalGradient(white(), grey(0.92)));
    strokeInside(painter, KitShape::circle(), knobFrame, faded(tint_.deep, lerp(0.18, 0.7, d)), lerp(1, 1.5, d));
}

void GlossSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the press, which lets it pass on to the parent.
        QWidget::mousePressEvent(event);
        return;
    }
    setDragging(true);
    dragTo(event->position().x());
}

void GlossSlider::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) dragTo(event->position().x());
}

void GlossSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragTo(event->position().x());
        setDragging(false);
    }
}

void GlossSlider::dragTo(qreal x) {
    const QRectF frame = kitFrame(*this);
    // The pointer is in widget coordinates; subtracting frame.left() takes off the outset, which
    // valueAt does not know about.
    setValueFromUser(valueAt(x - frame.left(), frame.width(), lower_, upper_, step_));
}

void GlossSlider::setDragging(bool dragging) {
    dragging_ = dragging;
    drag_.setTarget(dragging ? 1 : 0, Animation::spring(0.25, 0.7));
}

void GlossSlider::keyPressEvent(QKeyEvent* event) {
    // In a continuous slider from 0 to 1 the unit is 0.05, so a page key moves by 0.5.
    const double unit = step_ > 0 ? step_ : (upper_ - lower_) / 20;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: setValueFromUser(value_ - unit); break;
    case Qt::Key_Right:
    case Qt::Key_Up: setValueFromUser(value_ + unit); break;
    case Qt::Key_PageDown: setValueFromUser(value_ - 10 * unit); break;
    case Qt::Key_PageUp: setValueFromUser(value_ + 10 * unit); break;
    case Qt::Key_Home: setValueFromUser(lower_); break;
    case Qt::Key_End: setValueFromUser(upper_); break;
    default: QWidget::keyPressEvent(event); return;
    }
}

void GlossSlider::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    hover_.setTarget(1, Animation::spring(0.25, 0.7));
}

void GlossSlider::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    hover_.setTarget(0, Animation::spring(0.25, 0.7));
}

void GlossSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void GlossSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void GlossSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Knob and fill positions depend on the width. Qt repaints after a resize by itself, so
    // update() is not needed here.
    updateShadows();
}

}  // namespace brim
