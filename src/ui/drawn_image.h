#pragma once
// An image made of a drawing routine rather than pixels: it is drawn afresh, sharp, at whatever
// size and device pixel ratio it is shown at.

#include <QIcon>
#include <QImage>
#include <QSizeF>

#include <functional>

class QPainter;

namespace brim {

class DrawnImage {
public:
    // Draws the image into `bounds`, the rectangle (0, 0, size) in the image's own points, with a
    // top-left origin. The painter is already scaled to the target.
    using Handler = std::function<void(QPainter& painter, const QRectF& bounds)>;

    DrawnImage(QSizeF size, Handler handler);

    QSizeF size() const { return size_; }

    // Draws the image stretched into `target` (in the painter's current coordinates).
    void draw(QPainter& painter, const QRectF& target) const;

    // The image rendered on a transparent background at `scale` device pixels per point; the
    // result has that device pixel ratio, so its logical size is size().
    QImage toImage(qreal scale = 1.0) const;

    // An icon that runs the drawing routine for each size it is asked for. A disabled icon is
    // drawn at reduced opacity.
    QIcon toIcon() const;

private:
    QSizeF size_;
    Handler handler_;
};

}  // namespace brim
