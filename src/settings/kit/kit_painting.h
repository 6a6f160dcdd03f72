#pragma once
// Drawing vocabulary shared by the kit's views: colours, gradients across a shape, capsules,
// borders drawn inside a shape, sheens and symbols.
//
// Gradients are in the filled shape's own unit square (QGradient::ObjectMode), so "from the
// top-leading to the bottom-trailing corner" stretches with the shape as the design means it.

#include <QBrush>
#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <array>

#include "platform/desktop_appearance.h"
#include "ui/system_symbols.h"

class QPainter;

namespace brim {

// The value `t` of the way from `from` to `to` (springs may take t a little past 1).
inline qreal lerp(qreal from, qreal to, qreal t) { return from + (to - from) * t; }

// Scaling by `scale` about `center`, then turning by `degrees` about it.
QTransform aboutCenter(QPointF center, qreal scale, qreal degrees = 0);

QColor white(qreal opacity = 1);
QColor black(qreal opacity = 1);
// A grey of the given white level (0 black, 1 white).
QColor grey(qreal level, qreal opacity = 1);
// `color` with its alpha multiplied by `opacity`.
QColor faded(QColor color, qreal opacity);
// The colour `fraction` of the way from `from` to `to`, alpha included.
QColor mixed(const QColor& from, const QColor& to, qreal fraction);

// The ultra-thin material of surfaces: a thin wash of the scheme's own colour. The backdrop behind
// the kit's surfaces is already a smooth blur, so the material needs no blur of its own.
QColor ultraThinMaterial(ColorScheme scheme);

// From `from` at the top-leading corner to `to` at the bottom-trailing corner.
QLinearGradient diagonalGradient(const QColor& from, const QColor& to);
// From `from` at the top to `to` at `end` of the height (1: the bottom, 0.5: the centre).
QLinearGradient verticalGradient(const QColor& from, const QColor& to, qreal end = 1);

// A disc of `radius` blurred by a Gaussian of standard deviation `sigma`, as a radial gradient
// through its exact profile. Making one costs a few milliseconds: make it once and keep it.
class BlurredDisc {
public:
    BlurredDisc(qreal radius, qreal sigma);

    qreal radius() const { return radius_; }
    qreal sigma() const { return sigma_; }
    // How far from its centre the blurred disc still shows: three blurs beyond its edge.
    qreal reach() const { return radius_ + 3 * sigma_; }
    // The blurred disc centred on `center`, `color` where the disc is whole.
    QRadialGradient gradient(QPointF center, const QColor& color) const;

private:
    static constexpr int samples = 48;
    qreal radius_;
    qreal sigma_;
    std::array<double, samples + 1> profile_{};  // what is left of the disc at evenly spaced distances
};

// A capsule filling `rect`: its shorter side is a full half circle at each end.
QPainterPath capsulePath(const QRectF& rect);
QPainterPath circlePath(const QRectF& rect);

// The shapes of the kit, for drawing a border inside them or a focus ring around them.
struct KitShape {
    enum class Kind { continuousRect, capsule, circle };
    Kind kind = Kind::capsule;
    qreal radius = 0;  // continuousRect only

    static KitShape continuous(qreal radius) { return {Kind::continuousRect, radius}; }
    static KitShape capsule() { return {Kind::capsule, 0}; }
    static KitShape circle() { return {Kind::circle, 0}; }

    QPainterPath path(const QRectF& rect) const;
    // The shape grown (or shrunk, for a negative amount) by `amount` on every side.
    QPainterPath outset(const QRectF& rect, qreal amount) const;
};

// A border of `width` that lies inside the shape's edge.
void strokeInside(QPainter& painter, const KitShape& shape, const QRectF& rect, const QBrush& brush, qreal width);

// A sheen: white at `opacity` at the top of the shape fading to nothing at its centre.
void fillSheen(QPainter& painter, const QPainterPath& shape, qreal opacity);

// The keyboard focus ring around a control's shape.
void drawFocusRing(QPainter& painter, const KitShape& shape, const QRectF& rect);

// The rectangle of a symbol of `pointSize` centred on `center`.
QRectF symbolRect(QPointF center, qreal pointSize);

// A symbol of `pointSize` centred on `center`, filled with `brush`.
void drawSymbol(QPainter& painter, QPointF center, qreal pointSize, const QString& name, const QBrush& brush,
                SymbolWeight weight);

// The same symbol, casting a shadow of `shadowColor` blurred by `shadowRadius` points and moved
// by `shadowOffset`.
void drawSymbolWithShadow(QPainter& painter, QPointF center, qreal pointSize, const QString& name, const QBrush& brush,
                          SymbolWeight weight, const QColor& shadowColor, qreal shadowRadius, QPointF shadowOffset);

}  // namespace brim
