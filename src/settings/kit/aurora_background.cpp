/*
 * Keeps one rendered image of the backdrop and copies it on each repaint. A tracked render reads
 * the colour scheme, hands the matching palette to the content and asks for a repaint.
 * `paintEvent` compares the kept image with the current size, scale and scheme, and calls
 * `backdrop` for a new one only when one of them differs. The blurred discs are shared by all
 * instances and both schemes, since only position, colour and opacity vary between uses.
 */
#include "settings/kit/aurora_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <array>
#include <cmath>

#include "settings/kit/kit_painting.h"
#include "settings/kit/shadows.h"

namespace brim {

namespace {

// The blur of the blobs, as a standard deviation in points.
constexpr qreal blobBlur = 80;

struct Blob {
    QColor color;
    qreal lightOpacity;
    qreal darkOpacity;
    qreal diameter;
    qreal fx, fy;  // centre, as a fraction of the size from the middle
    qreal dx, dy;  // and a further shift in points, half of which applies
};

const std::array<Blob, 4>& blobs() {
    static const std::array<Blob, 4> list{{
        {QColor::fromRgbF(1.00f, 0.82f, 0.30f), 0.34, 0.16, 360, -0.32, -0.30, 40, 24},
        {QColor::fromRgbF(0.55f, 0.40f, 1.00f), 0.24, 0.34, 380, 0.36, -0.22, -36, 30},
        {QColor::fromRgbF(0.25f, 0.62f, 1.00f), 0.20, 0.26, 340, -0.20, 0.36, 30, -26},
        {QColor::fromRgbF(1.00f, 0.45f, 0.68f), 0.16, 0.18, 320, 0.34, 0.40, -24, -30},
    }};
    return list;
}

// Each blob's blurred disc, made once.
const BlurredDisc& discOf(std::size_t index) {
    // In the order of `blobs()`, because the same index selects the colour and the disc. The first
    // has a radius of 360 / 2 = 180 points.
    static const std::array<BlurredDisc, 4> discs{
        BlurredDisc(blobs()[0].diameter / 2, blobBlur), BlurredDisc(blobs()[1].diameter / 2, blobBlur),
        BlurredDisc(blobs()[2].diameter / 2, blobBlur), BlurredDisc(blobs()[3].diameter / 2, blobBlur)};
    return discs[index];
}

}  // namespace

AuroraBackground::AuroraBackground(KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          setPalette(kitPalette(scheme_));
          update();
      }) {
    makeShadowHost(*this);
    // The backdrop covers all of it: Qt need not clear the window under it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Runs the render at once, so that the scheme and palette are set before the first paint.
    render_.renderNow();
}

// Returns a null image for an empty size or a scale that is not positive. Needs no widget, so it
// can be called on its own.
QImage AuroraBackground::backdrop(QSize size, qreal scale, ColorScheme scheme) {
    if (size.isEmpty() || scale <= 0) return {};
    const bool dark = scheme == ColorScheme::dark;
    QImage image(QSize(std::lround(size.width() * scale), std::lround(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size.width(), size.height());
    // Source mode overwrites the new image's undefined pixels instead of blending with them; the
    // blobs afterwards need SourceOver to mix with the gradient and with each other.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, dark ? verticalGradient(QColor::fromRgbF(0.07f, 0.08f, 0.19f), QColor::fromRgbF(0.10f, 0.07f, 0.21f))
                                  : verticalGradient(QColor::fromRgbF(0.94f, 0.95f, 1.00f), QColor::fromRgbF(0.98f, 0.95f, 0.99f)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const qreal w = size.width();
    const qreal h = size.height();
    for (std::size_t i = 0; i < blobs().size(); ++i) {
        const Blob& blob = blobs()[i];
        // In a backdrop of 800 by 600 the first blob is centred at 800 * 0.18 + 20 = 164 across
        // and 600 * 0.20 + 12 = 132 down.
        const QPointF center(w * (0.5 + blob.fx) + 0.5 * blob.dx, h * (0.5 + blob.fy) + 0.5 * blob.dy);
        painter.fillRect(bounds, discOf(i).gradient(center, faded(blob.color, dark ? blob.darkOpacity : blob.lightOpacity)));
    }
    return image;
}

void AuroraBackground::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    // Must round exactly as `backdrop` does. If the two differed by a pixel, the size check below
    // would fail each time and every repaint would draw the image anew.
    const QSize expected(std::lround(width() * scale), std::lround(height() * scale));
    if (image_.isNull() || image_.size() != expected || image_.devicePixelRatio() != scale || imageScheme_ != scheme_) {
        // Opaque, in the window's own format: a repaint copies it instead of blending it.
        image_ = backdrop(size(), scale, scheme_).convertToFormat(QImage::Format_RGB32);
        imageScheme_ = scheme_;
        ++renderCount_;
    }
    // The bounding rectangle can be larger than the region that needs painting, so the clip limits
    // the copy to the region itself.
    painter.setClipRegion(event->region());
    drawInBands(painter, event->region().boundingRect(), [&] { painter.drawImage(QPointF(), image_); });
}

}  // namespace brim
