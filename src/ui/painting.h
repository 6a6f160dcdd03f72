#pragma once
// Painting helpers for drawn icons that work in the device's own pixels, so that a drawn image
// stays sharp at any scale.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>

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

// Runs `draw`, which paints inside `area` (the painter's coordinates), once for each band of
// `rows` device rows, clipped to it. Qt's raster engine hands a fill or an image drawing of more
// than 96 spans at once (a span is a run of pixels on one row; an image drawn transformed, with
// opacity or through a clip that is not a rectangle has one or two a row, an antialiased shape up
// to about seven) in pieces to its global thread pool and waits for them; for the sizes here,
// waking the pool costs more than the drawing. Drawn in bands, the work stays on this thread;
// the pixels come out as drawn whole, within a level of 255 where Qt's blending rounds otherwise.
constexpr int imageBandRows = 32;
constexpr int shapeBandRows = 12;
void drawInBands(QPainter& painter, const QRectF& area, const std::function<void()>& draw, int rows = imageBandRows);

// Draws `image` with its top-left corner on the device pixel `origin`, pixel for pixel, whatever
// the painter's transform. The painter's clip and opacity still apply.
void drawAtDevicePixel(QPainter& painter, QPoint origin, QImage image);

// A shadow rendered in device pixels, to be drawn with drawAtDevicePixel at `origin`.
struct ShadowImage {
    QImage image;
    QPoint origin;
};

// The shadow that `path`, drawn through `device` (a painter's device transform), casts: the path
// filled with the shadow's colour, moved by its offset and blurred. Empty for an empty path.
ShadowImage renderShadow(const QPainterPath& path, const QTransform& device, const DropShadow& shadow);

// A rectangle with rounded corners, continuous (continuousRoundedRect) or circular (quarter
// circles, the radius reduced to half the shorter side at most).
struct RoundedRect {
    QRectF rect;
    qreal radius = 0;
    bool continuous = true;

    QPainterPath path() const;
    // How far each corner reaches along its edges: beyond it the edges are straight.
    qreal cornerReach() const;
    friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

// The shadow of `shape`, as renderShadow(shape.path(), ...) makes it, at a cost that does not
// grow with the size of the rectangle: the shadow of a smaller copy, whose straight middle rows
// and columns (all alike) are repeated to the full size. Made whole where that cannot be done
// (a rotation, a shape with little straight edge).
ShadowImage renderRoundedRectShadow(const RoundedRect& shape, const QTransform& device, const DropShadow& shadow);

// Fills `path` with `fill`, casting `shadow` behind it.
void fillPathWithShadow(QPainter& painter, const QPainterPath& path, const QColor& fill, const DropShadow& shadow);

// A rectangle with continuous corners: each corner eases out of its straight edges over about
// 1.53 x `radius` instead of meeting them at a circle's tangent point, which reads softer than a
// plain rounded rectangle of the same radius. The radius is reduced as far as needed for two
// corners to fit along the shorter side; zero or less gives the plain rectangle.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// Blurs an ARGB32 premultiplied image in place with a Gaussian of standard deviation `sigma`
// pixels; a sigma of zero or less leaves it as it is. Wide blurs take three box passes, which
// cost the same whatever the sigma and differ from the true Gaussian by a few percent.
void gaussianBlur(QImage& image, qreal sigma);

}  // namespace brim
