#pragma once
// Conversion between Qt's global coordinates (origin at the top left of the virtual desktop,
// y downwards) and desktop coordinates (origin at the bottom left of the main screen, y upwards).
// `mainScreen` is the main screen's geometry in Qt's coordinates.

#include <QPointF>
#include <QRect>
#include <QRectF>

#include "platform/geometry.h"

namespace brim {

inline Point toDesktopPoint(const QPointF& p, const QRect& mainScreen) {
    return {p.x() - mainScreen.x(), double(mainScreen.y()) + mainScreen.height() - p.y()};
}

inline QPointF toQtPoint(const Point& p, const QRect& mainScreen) {
    return {p.x + mainScreen.x(), double(mainScreen.y()) + mainScreen.height() - p.y};
}

inline Rect toDesktopRect(const QRectF& r, const QRect& mainScreen) {
    const Point bottomLeft = toDesktopPoint(QPointF(r.x(), r.y() + r.height()), mainScreen);
    return {bottomLeft.x, bottomLeft.y, r.width(), r.height()};
}

inline QRectF toQtRect(const Rect& r, const QRect& mainScreen) {
    const QPointF topLeft = toQtPoint(Point{r.minX(), r.maxY()}, mainScreen);
    return {topLeft.x(), topLeft.y(), r.width, r.height};
}

}  // namespace brim
