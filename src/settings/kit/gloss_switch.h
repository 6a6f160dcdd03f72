#pragma once
// The kit's switch. A toggle in GlossToggleStyle is a GlossSwitch: a 42 x 24 capsule track, tinted
// when on and grey when off, with a white knob that slides to the trailing end when on. The value
// slides along a spring whether the user or the program changes it. Under the pointer the switch
// grows a little and its shadow deepens; disabled, it is faded and does nothing.
//
// For screen readers and the keyboard it is an ordinary check box named by its title (Space
// toggles it); the title itself is not drawn: callers place it beside the switch, usually as the
// title of a SettingsRow.
//
// The value lives in the switch (isChecked, setChecked, toggled) unless a binding is set: then the
// switch shows what the binding reads, redraws when an observed value behind it changes, and
// writes every change back through it.

#include "settings/kit/binding.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_button.h"
#include "settings/kit/shadows.h"

namespace brim {

struct GlossToggleStyle {
    GlossTint tint;
};

class GlossSwitch : public KitButton {
    Q_OBJECT
public:
    static constexpr qreal trackWidth = 42;
    static constexpr qreal trackHeight = 24;
    static Animation valueAnimation() { return Animation::spring(0.32, 0.68); }

    GlossSwitch(KitEnvironment& environment, GlossToggleStyle style, const QString& title, QWidget* parent = nullptr);

    void setBinding(Binding<bool> binding);
    const GlossToggleStyle& style() const { return style_; }

    // 0 off, 1 on, as drawn now.
    qreal onProgress() const { return on_.value(); }
    qreal faceScale() const;
    bool isAnimating() const { return KitButton::isAnimating() || on_.isMoving(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void appearanceChanged() override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void valueChanged(bool on);
    void readBinding();

    GlossToggleStyle style_;
    Binding<bool> binding_;
    bool applyingBinding_ = false;
    AnimatedValue on_;
    ShadowCaster caster_;
    TrackedRender bindingRender_;
};

}  // namespace brim
