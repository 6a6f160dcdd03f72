/*
 * Supplies the colours, gradients, shapes and symbols from which the kit's views are painted.
 * Gradients are given in the unit square of what they fill, so one gradient suits any size;
 * symbols translate them to their own rectangle before filling. Strokes and focus rings share one
 * way of growing or shrinking a shape. Soft shadows are made in two ways: a symbol's by blurring
 * an image in device pixels, a disc's by computing its profile once and replaying it as a radial
 * gradient.
 */
#include "settings/kit/kit_painting.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/painting.h"

namespace brim {

// Moves the centre to the origin, scales, rotates and moves back; in another order the centre
// itself would shift. With centre (10, 10) and scale 2, the point (15, 10) goes to (5, 0), (10, 0)
// and then (20, 10).
QTransform aboutCenter(QPointF center, qreal scale, qreal degrees) {
    QTransform transform = QTransform::fromTranslate(-center.x(), -center.y());
    transform *= QTransform::fromScale(scale, scale);
    if (degrees != 0) transform *= QTransform().rotate(degrees);
    transform *= QTransform::fromTranslate(center.x(), center.y());
    return transform;
}

QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }
QColor black(qreal opacity) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity)); }

QColor grey(qreal level, qreal opacity) {
    const auto l = static_cast<float>(level);
    return QColor::fromRgbF(l, l, l, static_cast<float>(opacity));
}

// Multiplies the alpha the colour has already: 0.5 faded by 0.5 gives 0.25.
QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

// Mixes the encoded channels and the alpha separately, without premultiplying, so mixing towards a
// transparent colour also moves the hue towards that colour's own.
QColor mixed(const QColor& from, const QColor& to, qreal fraction) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto f = static_cast<float>(std::clamp(fraction, 0.0, 1.0));
    auto mix = [f](float x, float y) { return x + (y - x) * f; };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

QColor ultraThinMaterial(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.14f, 0.14f, 0.18f, 0.38f) : QColor::fromRgbF(1, 1, 1, 0.32f);
}

QLinearGradient diagonalGradient(const QColor& from, const QColor& to) {
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// `end` is a fraction of the height; below it the colour stays at `to`.
QLinearGradient verticalGradient(const QColor& from, const QColor& to, qreal end) {
    QLinearGradient gradient(0, 0, 0, end);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QPainterPath capsulePath(const QRectF& rect) {
    QPainterPath path;
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath circlePath(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

QPainterPath KitShape::path(const QRectF& rect) const {
    switch (kind) {
    case Kind::continuousRect: return continuousRoundedRect(rect, radius);
    case Kind::capsule: return capsulePath(rect);
    case Kind::circle: return circlePath(rect);
    }
    // Reached only if `kind` holds none of the named values; an empty path draws nothing.
    return {};
}

// The corner radius grows with the rectangle so that both outlines stay concentric: radius 10
// grown by 2 gets 12. A negative amount shrinks the shape, with the radius stopping at 0. Capsules
// and circles take their rounding from the grown rectangle.
QPainterPath KitShape::outset(const QRectF& rect, qreal amount) const {
    const QRectF grown = rect.adjusted(-amount, -amount, amount, amount);
    if (kind == Kind::continuousRect) return continuousRoundedRect(grown, std::max(0.0, radius + amount));
    return path(grown);
}

void strokeInside(QPainter& painter, const KitShape& shape, const QRectF& rect, const QBrush& brush, qreal width) {
    // Qt draws a pen of width 0 as a line one pixel wide, so no stroke has to mean no drawing.
    if (width <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(brush, width));
    // A pen is centred on its path, so the path moves in by half the width and the stroke's outer
    // edge lands on `rect`.
    painter.drawPath(shape.outset(rect, -width / 2));
    painter.restore();
}

void fillSheen(QPainter& painter, const QPainterPath& shape, qreal opacity) {
    painter.fillPath(shape, verticalGradient(white(opacity), white(0), 0.5));
}

void drawFocusRing(QPainter& painter, const KitShape& shape, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0.16f, 0.48f, 1.0f, 0.75f), 2));
    // The pen is 2 wide and centred 2 outside, so the ring covers 1 to 3 beyond the frame. The
    // widget's outsets need at least that much or the ring is cut off.
    painter.drawPath(shape.outset(rect, 2));
    painter.restore();
}

QRectF symbolRect(QPointF center, qreal pointSize) {
    const QSizeF size = systemSymbolSize(pointSize);
    return {center - QPointF(size.width() / 2, size.height() / 2), size};
}

void drawSymbol(QPainter& painter, QPointF center, qreal pointSize, const QString& name, const QBrush& brush,
                SymbolWeight weight) {
    const QRectF rect = symbolRect(center, pointSize);
    QBrush placed = brush;
    // Gradients of the kit are given in the unit square of what they fill: here, the symbol.
    if (const QGradient* gradient = brush.gradient(); gradient && gradient->type() == QGradient::LinearGradient &&
                                                     gradient->coordinateMode() == QGradient::ObjectMode) {
        // Works on a copy, leaving the caller's brush as it was. Changing the mode does not
        // convert the points, so both ends are mapped by hand: (0, 0) becomes the symbol's top
        // left and (1, 1) its bottom right.
        QLinearGradient logical = *static_cast<const QLinearGradient*>(gradient);
        logical.setCoordinateMode(QGradient::LogicalMode);
        logical.setStart(rect.topLeft() + QPointF(logical.start().x() * rect.width(), logical.start().y() * rect.height()));
        logical.setFinalStop(rect.topLeft() +
                             QPointF(logical.finalStop().x() * rect.width(), logical.finalStop().y() * rect.height()));
        placed = QBrush(logical);
    }
    fillSystemSymbol(painter, rect, name, placed, weight);
}

void drawSymbolWithShadow(QPainter& painter, QPointF center, qreal pointSize, const QString& name, const QBrush& brush,
                          SymbolWeight weight, const QColor& shadowColor, qreal shadowRadius, QPointF shadowOffset) {
    const QTransform device = painter.deviceTransform();
    // The blur works in pixels, so the radius is scaled by the square root of the area factor: at
    // twice the size the determinant is 4, and a radius of 3 becomes 6.
    const qreal sigma = shadowRadius * std::sqrt(std::abs(device.determinant()));
    // Beyond three sigma a Gaussian is almost nothing, so this margin keeps the blur from being
    // cut at the image's edge: a sigma of 6 gives 19 pixels.
    const int margin = static_cast<int>(std::ceil(3 * sigma)) + 1;
    const QRect box = device.mapRect(symbolRect(center + shadowOffset, pointSize)).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (!box.isEmpty()) {
        QImage shade(box.size(), QImage::Format_ARGB32_Premultiplied);
        shade.fill(Qt::transparent);
        {
            // Scoped so that this painter has finished with the image before the blur changes it.
            QPainter shadePainter(&shade);
            shadePainter.setRenderHint(QPainter::Antialiasing);
            // The shift comes after the device transform, so it is in pixels and puts the box's
            // corner at the image's origin.
            shadePainter.setTransform(device * QTransform::fromTranslate(-box.left(), -box.top()));
            drawSymbol(shadePainter, center + shadowOffset, pointSize, name, shadowColor, weight);
        }
        gaussianBlur(shade, sigma);
        drawAtDevicePixel(painter, box.topLeft(), std::move(shade));
    }
    // Last, so that the symbol lies over its shadow.
    drawSymbol(painter, center, pointSize, name, brush, weight);
}

namespace {

// exp(-x) I0(x): the modified Bessel function of order 0, scaled so that it does not overflow.
double scaledBesselI0(double x) {
    // Up to here I0 still fits in a double. Above, the first two terms of its expansion for large
    // x are used; at 500 the second adds just 1/4000.
    if (x < 500) return std::exp(-x) * std::cyl_bessel_i(0.0, x);
    return 1 / std::sqrt(2 * std::numbers::pi * x) * (1 + 1 / (8 * x));
}

// How much of a disc of `radius` a Gaussian blur of `sigma` leaves at distance `r` from its
// centre (1 deep inside a large disc, 0 far outside): the integral over the disc of the Gaussian
// centred at r, in polar coordinates.
double blurredDisc(double r, double radius, double sigma) {
    constexpr int steps = 240;  // even, for Simpson's rule
    const double h = radius / steps;
    const double s2 = sigma * sigma;
    auto integrand = [&](double rho) {
        // The plain form is exp(-(r² + rho²) / 2s2) times I0(r rho / s2). Moving exp(-r rho / s2)
        // into the Bessel factor completes the square, so neither factor overflows when the disc
        // is large against `sigma`. `sigma` has to be above 0.
        return rho / s2 * std::exp(-(r - rho) * (r - rho) / (2 * s2)) * scaledBesselI0(r * rho / s2);
    };
    double sum = integrand(0) + integrand(radius);
    // Simpson's weights: 1 at both ends, 4 at odd steps and 2 at even ones.
    for (int i = 1; i < steps; ++i) sum += integrand(i * h) * (i % 2 ? 4 : 2);
    // The numeric sum can miss the range by a little, and the result is used as an opacity.
    return std::clamp(sum * h / 3, 0.0, 1.0);
}

}  // namespace

// Each sample takes 241 evaluations of the integrand, so the profile is computed once here and
// serves any centre and colour.
BlurredDisc::BlurredDisc(qreal radius, qreal sigma) : radius_(radius), sigma_(sigma) {
    for (int i = 0; i <= samples; ++i) profile_[i] = blurredDisc(qreal(i) / samples * reach(), radius_, sigma_);
}

QRadialGradient BlurredDisc::gradient(QPointF center, const QColor& color) const {
    QRadialGradient gradient(center, reach());
    // The stops have to use the same fractions of reach() as the samples in the constructor; Qt
    // interpolates between them.
    for (int i = 0; i <= samples; ++i) gradient.setColorAt(qreal(i) / samples, faded(color, profile_[i]));
    return gradient;
}

}  // namespace brim
