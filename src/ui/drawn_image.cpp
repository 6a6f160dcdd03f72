/*
 * Turns a drawing routine into painted output, images and icons. DrawnImage::draw maps the
 * routine's own points onto a target rectangle, and both toImage and the icon engine go through
 * it, so the scaling is done in one place. The engine holds its own copy of the image, so an icon
 * can outlive the DrawnImage it came from.
 */
#include "ui/drawn_image.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <utility>

namespace brim {

namespace {

// Opacity of a drawn icon shown for a disabled action.
constexpr qreal disabledOpacity = 0.4;

// A transparent canvas of `size` points at `scale` device pixels per point.
QImage blankCanvas(QSizeF size, qreal scale) {
    // Sides round to whole pixels: 15 points at scale 1.5 make 22.5, which becomes 23.
    QImage canvas(QSize(std::lround(size.width() * scale), std::lround(size.height() * scale)),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    return canvas;
}

class DrawnIconEngine final : public QIconEngine {
public:
    explicit DrawnIconEngine(DrawnImage image) : image_(std::move(image)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        // Multiplied, so an opacity the caller has set still counts: 0.5 becomes 0.2.
        if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * disabledOpacity);
        image_.draw(*painter, fitted(rect.size(), rect.topLeft()));
        painter->restore();
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return fitted(size, QPoint()).size().toSize();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& requested, QIcon::Mode mode, QIcon::State state, qreal scale) override {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
        // Before Qt 6.8, QIcon asks for the size in device pixels.
        const QSize size = scale > 0 ? (QSizeF(requested) / scale).toSize() : requested;
#else
        const QSize& size = requested;
#endif
        // The pixmap takes the fitted size, not the requested one, so it carries no empty margin:
        // a square image asked for at 40 by 20 gives 20 by 20.
        const QSize actual = actualSize(size, mode, state);
        if (actual.isEmpty() || scale <= 0) return {};
        QImage canvas = blankCanvas(actual, scale);
        {
            // The inner scope ends the painter before the canvas is moved out.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(&painter, QRect(QPoint(), actual), mode, state);
        }
        return QPixmap::fromImage(std::move(canvas));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {image_.size().toSize()};
    }

    QString key() const override { return QStringLiteral("brim.drawn"); }
    QIconEngine* clone() const override { return new DrawnIconEngine(image_); }
    bool isNull() override { return image_.size().isEmpty(); }

private:
    // The largest rectangle of the image's proportions that fits `size`, centred on it.
    QRectF fitted(const QSize& size, const QPoint& origin) const {
        QSizeF scaled = image_.size().scaled(QSizeF(size), Qt::KeepAspectRatio);
        // Half the spare room goes on either side: 20 by 20 within 40 by 20 shifts right by 10.
        const QPointF offset((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2);
        return QRectF(QPointF(origin) + offset, scaled);
    }

    DrawnImage image_;
};

}  // namespace

DrawnImage::DrawnImage(QSizeF size, Handler handler) : size_(size), handler_(std::move(handler)) {}

void DrawnImage::draw(QPainter& painter, const QRectF& target) const {
    // An empty size would divide by zero in the scale below, and calling an empty handler would
    // throw.
    if (size_.isEmpty() || target.isEmpty() || !handler_) return;
    painter.save();
    painter.translate(target.topLeft());
    // The axes scale separately: 16 by 16 into 32 by 16 doubles the widths alone. A caller that
    // wants the proportions kept fits the target first, as the icon engine does.
    painter.scale(target.width() / size_.width(), target.height() / size_.height());
    handler_(painter, QRectF(QPointF(), size_));
    painter.restore();
}

QImage DrawnImage::toImage(qreal scale) const {
    if (size_.isEmpty() || scale <= 0) return {};
    QImage canvas = blankCanvas(size_, scale);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, QRectF(QPointF(), size_));
    }
    return canvas;
}

QIcon DrawnImage::toIcon() const {
    return QIcon(new DrawnIconEngine(*this));
}

}  // namespace brim
