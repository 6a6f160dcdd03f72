#pragma once
// The kit's slider: a thin track with a tinted fill up to a white knob, continuous or stepped.
// It takes the width it is offered and is 22 points high. A press anywhere jumps the value there
// and a drag follows the pointer; past either end the value pins to the bound. Values snap to the
// step (halves away from zero) and stay in the range, and the binding is written only when the
// snapped value changes, so observers see one change per step. Under the pointer the knob grows
// a little, and more while dragging.
//
// For screen readers it is a slider with its value, range and step; its spoken value can be set
// (for example the text of the badge beside it). The arrow keys move it by one step (a twentieth
// of the range when continuous), Page Up and Page Down by ten, Home and End to the bounds.

#include <QWidget>

#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/binding.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

namespace brim {

class GlossSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal height = 22;
    static constexpr qreal knob = 18;

    // `step` <= 0: continuous.
    GlossSlider(KitEnvironment& environment, Binding<double> value, double lower, double upper, double step,
                const GlossTint& tint, QWidget* parent = nullptr);

    double value() const { return value_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    double step() const { return step_; }

    // What screen readers say for the value; the number itself when empty.
    void setAccessibleValueText(const QString& text);
    const QString& accessibleValueText() const { return valueText_; }

    bool isDragging() const { return dragging_; }
    bool isHovering() const { return hovering_; }
    qreal knobScale() const;
    bool isAnimating() const { return drag_.isMoving() || hover_.isMoving(); }
    // The knob's frame, in the slider's coordinates.
    QRectF knobRect() const;

    // `raw` snapped to the step (halves away from zero) and kept in the range.
    static double snapped(double raw, double lower, double upper, double step);
    // The value for a pointer at `x` in a slider `width` wide: snapped and kept in the range.
    static double valueAt(qreal x, qreal width, double lower, double upper, double step);
    // The fraction of the range that `value` stands at, 0 to 1.
    static double fractionOf(double value, double lower, double upper);

    // Writes `value`, snapped and kept in the range, when it differs from the current one.
    void setValueFromUser(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void dragTo(qreal x);
    void setDragging(bool dragging);
    void updateShadows();
    void refresh();
    QRectF track() const;
    QRectF fill() const;

    KitEnvironment& environment_;
    Binding<double> binding_;
    double lower_;
    double upper_;
    double step_;
    GlossTint tint_;
    double value_ = 0;
    QString valueText_;
    bool dragging_ = false;
    bool hovering_ = false;
    ColorScheme scheme_ = ColorScheme::light;
    AnimatedValue drag_;
    AnimatedValue hover_;
    ShadowCaster caster_;
    TrackedRender render_;
};

}  // namespace brim
