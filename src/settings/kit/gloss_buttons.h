#pragma once
// The kit's buttons.
//
// GlossCircleButton: a round icon button in a tint; under the pointer (only while enabled) it
// grows, its border brightens and its shadow widens. Its label is its tooltip and what screen
// readers say.
//
// GlossButton: an ordinary push button drawn in GlossButtonStyle: its label (and an optional
// symbol) in white on a tinted capsule, which brightens and grows under the pointer and shrinks
// while pressed. Disabled, the whole button is faded and grey, in both schemes.

#include <QString>

#include <functional>

#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_button.h"
#include "settings/kit/shadows.h"

namespace brim {

class GlossCircleButton : public KitButton {
    Q_OBJECT
public:
    GlossCircleButton(KitEnvironment& environment, const QString& symbol, const GlossTint& tint, qreal size,
                      bool isEnabled, const QString& label, std::function<void()> action, QWidget* parent = nullptr);

    qreal buttonSize() const { return size_; }
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The scale of the face as drawn now.
    qreal faceScale() const;

protected:
    bool hoversWhenEntered() const override { return isEnabled(); }
    void appearanceChanged() override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QString symbol_;
    GlossTint tint_;
    qreal size_;
    std::function<void()> action_;
    ShadowCaster caster_;
};

struct GlossButtonStyle {
    GlossTint tint;

    // A colour of the capsule as drawn under the white label: the tint's colour, darker (same hue)
    // where needed for the label to read at 4.5:1.
    static QColor surface(const QColor& color);
};

class GlossButton : public KitButton {
    Q_OBJECT
public:
    GlossButton(KitEnvironment& environment, const QString& text, GlossButtonStyle style,
                const QString& symbol = QString(), QWidget* parent = nullptr);

    const GlossButtonStyle& style() const { return style_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    qreal faceScale() const;

protected:
    void appearanceChanged() override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QSizeF faceSize() const;

    GlossButtonStyle style_;
    QString symbol_;
    ShadowCaster caster_;
};

}  // namespace brim
