/*
 * Shows a tinted tile with a white symbol and keeps the finished tile as an image, so that most
 * repaints are a copy. A new symbol or tint goes through changed, which drops the image and renews
 * the shadow; the next paint event then draws the tile again. Resizing renews the shadow alone,
 * because the tile keeps its size and only moves.
 */
#include "settings/kit/icon_chip.h"

#include <QPainter>

#include <cmath>

#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_painting.h"
#include "ui/painting.h"

namespace brim {

IconChip::IconChip(QString symbol, GlossTint tint, qreal size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(std::move(tint)), size_(size), caster_(*this) {
    hideFromAccessibility(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    changed();
}

void IconChip::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    changed();
}

void IconChip::setTint(const GlossTint& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    changed();
}

QSize IconChip::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void IconChip::paint(QPainter& painter, const QRectF& rect, const QString& symbol, const GlossTint& tint) {
    // Corner and symbol sizes come from the width alone: a tile of 28 gets a radius of 8.12 and a
    // symbol of 13.44.
    const qreal s = rect.width();
    const KitShape shape = KitShape::continuous(0.29 * s);
    const QPainterPath tile = shape.path(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(tile, diagonalGradient(tint.light, tint.deep));
    fillSheen(painter, tile, 0.5);
    drawSymbolWithShadow(painter, rect.center(), 0.48 * s, symbol, white(), SymbolWeight::semibold, black(0.2), 0.8,
                         {0, 0.6});
    strokeInside(painter, shape, rect, white(0.45), 0.8);
    painter.restore();
}

KitShadow IconChip::shadow(const QRectF& rect, const GlossTint& tint) {
    // The corner factor must match the one in paint, or the shadow's outline would part from the
    // tile's.
    const qreal s = rect.width();
    return {continuousRoundedRect(rect, 0.29 * s), faded(tint.deep, 0.45), 0.2 * s, {0, 0.09 * s}};
}

QRectF IconChip::tileRect() const {
    // Rounded to whole coordinates: a tile of 25 in a widget 40 wide starts at 8, not 7.5.
    return {QPointF(std::round((width() - size_) / 2), std::round((height() - size_) / 2)), QSizeF(size_, size_)};
}

void IconChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    caster_.setShadows({shadow(tileRect(), tint_)});
}

void IconChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF tile = tileRect();
    // The tile is drawn once for each scale and then copied: rows repaint it on every frame of
    // their hover animation.
    const QTransform device = painter.deviceTransform();
    // The square root of the area factor is the scale along one side: 2.25 gives 1.5, and a tile
    // of 28 takes 42 pixels.
    const qreal scale = std::sqrt(std::abs(device.determinant()));
    if (image_.isNull() || image_.devicePixelRatio() != scale) {
        image_ = QImage(QSize(std::lround(size_ * scale), std::lround(size_ * scale)), QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(scale);
        // A new QImage holds undefined pixels, which would show outside the rounded corners.
        image_.fill(Qt::transparent);
        QPainter tilePainter(&image_);
        paint(tilePainter, QRectF(0, 0, size_, size_), symbol_, tint_);
    }
    painter.drawImage(tile.topLeft(), image_);
}

void IconChip::changed() {
    image_ = QImage();
    caster_.setShadows({shadow(tileRect(), tint_)});
    update();
}

}  // namespace brim
