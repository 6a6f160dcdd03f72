#pragma once
// Painting helpers for drawn icons that work in the device's own pixels, so that a drawn image
// stays sharp at any scale.

#include <QColor>
#include <QImage>
#include <QPointF>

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

// Blurs an ARGB32 premultiplied image in place with a Gaussian of standard deviation `sigma`
// pixels; a sigma of zero or less leaves it as it is.
void gaussianBlur(QImage& image, qreal sigma);

}  // namespace brim
