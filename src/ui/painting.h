#pragma once
// Painting helpers for drawn icons that work in the device's own pixels, so that a drawn image
// stays sharp at any scale.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;
class QPainterPath;

namespace brim {

// A soft drop shadow. The offset and blur radius are in the painter's current units and follow
// its scale; the blur radius is twice the standard deviation of the Gaussian blur.
struct DropShadow {
    QColor color;
    qreal blurRadius;
    QPointF offset;
};

// Draws `image` with its top-left corner on the device pixel `origin`, pixel for pixel, whatever
// the painter's transform. The painter's clip and opacity still apply.
void drawAtDevicePixel(QPainter& painter, QPoint origin, QImage image);

// Fills `path` with `fill`, casting `shadow` behind it.
void fillPathWithShadow(QPainter& painter, const QPainterPath& path, const QColor& fill, const DropShadow& shadow);

// A rectangle with continuous corners: each corner eases out of its straight edges over about
// 1.53 x `radius` instead of meeting them at a circle's tangent point, which reads softer than a
// plain rounded rectangle of the same radius. The radius is reduced as far as needed for two
// corners to fit along the shorter side; zero or less gives the plain rectangle.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// Blurs an ARGB32 premultiplied image in place with a Gaussian of standard deviation `sigma`
// pixels; a sigma of zero or less leaves it as it is.
void gaussianBlur(QImage& image, qreal sigma);

}  // namespace brim
