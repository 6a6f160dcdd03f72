#include "ui/painting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace brim {

void drawInBands(QPainter& painter, const QRectF& area, const std::function<void()>& draw, int bandRows) {
    const QTransform toDevice = painter.deviceTransform();
    const QRect rows = toDevice.mapRect(area).toAlignedRect();
    if (rows.height() <= bandRows || toDevice.type() > QTransform::TxScale || !toDevice.isInvertible()) {
        draw();
        return;
    }
    const QTransform toLogical = toDevice.inverted();
    for (int top = rows.top(); top <= rows.bottom(); top += bandRows) {
        const QRect band(rows.left(), top, rows.width(), std::min(bandRows, rows.bottom() + 1 - top));
        painter.save();
        painter.setClipRect(toLogical.mapRect(QRectF(band)), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        draw();
        painter.restore();
    }
}

void drawAtDevicePixel(QPainter& painter, QPoint origin, QImage image) {
    painter.save();
    painter.resetTransform();
    // What is left of the transform maps the painter's own coordinates onto the device: the
    // offset of a child widget inside the window it is drawn into, and the device pixel ratio of
    // the target (which may differ from the widget's own, as when rendering into an image).
    const QTransform toDevice = painter.deviceTransform();
    const QTransform toLogical = toDevice.inverted();
    image.setDevicePixelRatio(std::sqrt(std::abs(toDevice.determinant())));
    const QPointF at = toLogical.map(QPointF(origin));
    drawInBands(painter, toLogical.mapRect(QRectF(QRect(origin, image.size()))), [&] { painter.drawImage(at, image); });
    painter.restore();
}

ShadowImage renderShadow(const QPainterPath& path, const QTransform& device, const DropShadow& shadow) {
    const qreal scale = std::sqrt(std::abs(device.determinant()));
    const qreal sigma = shadow.blurRadius * scale / 2;
    const QPointF offset = device.map(shadow.offset) - device.map(QPointF());
    const QPainterPath shadowPath = device.map(path).translated(offset);
    if (shadowPath.isEmpty()) return {};

    const int margin = static_cast<int>(std::ceil(3 * sigma)) + 1;
    const QRect box = shadowPath.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (box.isEmpty()) return {};
    // A wide shadow has no detail finer than its blur: it is drawn and blurred at a lower
    // resolution, then scaled up, which costs a fraction of the time.
    constexpr qreal detailedSigma = 6;
    const qreal reduction = sigma > detailedSigma ? detailedSigma / sigma : 1;
    const QSize reduced(std::max(1, static_cast<int>(std::ceil(box.width() * reduction))),
                        std::max(1, static_cast<int>(std::ceil(box.height() * reduction))));
    QImage shade(reduced, QImage::Format_ARGB32_Premultiplied);
    shade.fill(Qt::transparent);
    {
        QPainter shadePainter(&shade);
        shadePainter.setRenderHint(QPainter::Antialiasing);
        shadePainter.scale(reduction, reduction);
        shadePainter.translate(-box.topLeft());
        drawInBands(shadePainter, shadowPath.boundingRect(), [&] { shadePainter.fillPath(shadowPath, shadow.color); },
                    shapeBandRows);
    }
    gaussianBlur(shade, sigma * reduction);
    if (reduction < 1) shade = shade.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {std::move(shade), box.topLeft()};
}

namespace {

constexpr qreal continuousCornerReach = 1.52866483;

// The pixels a shadow's blur carries colour across, with room for the scaling up of a shadow
// blurred at a lower resolution.
int blurReach(qreal sigma) {
    // Three box passes reach a few pixels further than three sigmas; a blur at a lower resolution
    // spreads by a low-resolution pixel or two more as it is scaled up.
    constexpr qreal detailedSigma = 6;
    const int lowResolution = sigma > detailedSigma ? static_cast<int>(std::ceil(2 * sigma / detailedSigma)) + 1 : 0;
    return static_cast<int>(std::ceil(3 * sigma)) + 4 + lowResolution;
}

// How many whole device pixels can go out of the straight middle of an edge from `start` to
// `end` (device pixels) while every pixel that a corner's blur reaches stays; none when too
// little is straight to be worth it.
int removablePixels(qreal start, qreal end, int reach) {
    const qreal straight = end - start - 2 * reach - 2;
    return straight >= 8 ? static_cast<int>(std::floor(straight)) : 0;
}

// `small` widened by `columns` and heightened by `rows` device pixels, repeating its column
// `column` and its row `row`.
QImage stretched(const QImage& small, int column, int columns, int row, int rows) {
    QImage image(small.width() + columns, small.height() + rows, small.format());
    const int right = small.width() - column - 1;  // columns of `small` after the repeated one
    for (int y = 0; y < image.height(); ++y) {
        const int from = y < row ? y : y <= row + rows ? row : y - rows;
        const auto* source = reinterpret_cast<const QRgb*>(small.constScanLine(from));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::copy_n(source, column, line);
        std::fill_n(line + column, columns + 1, source[column]);
        std::copy_n(source + column + 1, right, line + column + columns + 1);
    }
    return image;
}

// Rendered small copies of rounded rectangles' shadows (see renderRoundedRectShadow), shared by
// the shapes that differ only in the length of their straight middles or in their place by whole
// device pixels: the cards of a window share a few, and a card made again finds its copy made.
class SmallShadows {
public:
    static SmallShadows& shared() {
        static SmallShadows shadows;
        return shadows;
    }

    ShadowImage find(const RoundedRect& shape, const QTransform& device, const DropShadow& shadow) {
        // The shape moved by whole device pixels to the pixel at the origin.
        const QPointF at = device.map(shape.rect.topLeft());
        const QPoint whole(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
        RoundedRect placed = shape;
        placed.rect.translate(-whole.x() / device.m11(), -whole.y() / device.m22());
        const Key key{placed, device, quint64(shadow.color.rgba64()), shadow.blurRadius, shadow.offset};
        auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
        if (found == entries_.end()) {
            // A few shapes in a window; a shape that grows makes a new copy at each frame.
            constexpr std::size_t kept = 64;
            if (entries_.size() >= kept) entries_.erase(entries_.begin());
            entries_.push_back({key, renderShadow(placed.path(), device, shadow)});
            found = entries_.end() - 1;
        } else {
            std::rotate(found, found + 1, entries_.end());  // the most recent last
            found = entries_.end() - 1;
        }
        ShadowImage made = found->image;
        made.origin += whole;
        return made;
    }

private:
    struct Key {
        RoundedRect shape;
        QTransform device;
        quint64 color;
        qreal blur;
        QPointF offset;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        ShadowImage image;
    };
    std::vector<Entry> entries_;
};

}  // namespace

QPainterPath RoundedRect::path() const {
    if (continuous) return continuousRoundedRect(rect, radius);
    QPainterPath path;
    const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

qreal RoundedRect::cornerReach() const {
    const qreal shorter = std::min(rect.width(), rect.height());
    if (continuous) return std::max<qreal>(0, std::min(radius, shorter / (2 * continuousCornerReach))) * continuousCornerReach;
    return std::max<qreal>(0, std::min(radius, shorter / 2));
}

ShadowImage renderRoundedRectShadow(const RoundedRect& shape, const QTransform& device, const DropShadow& shadow) {
    // Only scales and moves keep the edges along the pixels' rows and columns.
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0 || shape.rect.isEmpty())
        return renderShadow(shape.path(), device, shadow);
    const qreal scale = std::sqrt(std::abs(device.determinant()));
    const int reach = blurReach(shadow.blurRadius * scale / 2);
    const qreal corner = shape.cornerReach();
    const QRectF placed = device.mapRect(shape.rect);
    const int columns = removablePixels(placed.left() + corner * device.m11(), placed.right() - corner * device.m11(), reach);
    const int rows = removablePixels(placed.top() + corner * device.m22(), placed.bottom() - corner * device.m22(), reach);
    if (columns == 0 && rows == 0) return renderShadow(shape.path(), device, shadow);

    // The same shape with whole pixels fewer across its straight middle: its corners, and so the
    // pixels at its edges, are where the full shape has them.
    RoundedRect small = shape;
    small.rect.setWidth(shape.rect.width() - columns / device.m11());
    small.rect.setHeight(shape.rect.height() - rows / device.m22());
    // Fixed, not reduced to fit as the narrower copy might have it.
    small.radius = shape.continuous ? corner / continuousCornerReach : corner;
    ShadowImage made = SmallShadows::shared().find(small, device, shadow);
    if (made.image.isNull()) return renderShadow(shape.path(), device, shadow);
    // The middle of the straight part of the shadow (moved by its offset), in the small shadow's
    // pixels.
    const QPointF offset = device.map(shadow.offset) - device.map(QPointF());
    const QPointF middle = device.map(small.rect.center()) + offset - QPointF(made.origin);
    const int column = columns ? static_cast<int>(std::floor(middle.x())) : 0;
    const int row = rows ? static_cast<int>(std::floor(middle.y())) : 0;
    made.image = stretched(made.image, column, columns, row, rows);
    return made;
}

void fillPathWithShadow(QPainter& painter, const QPainterPath& path, const QColor& fill, const DropShadow& shadow) {
    DropShadow faded = shadow;
    faded.color.setAlphaF(faded.color.alphaF() * fill.alphaF());
    ShadowImage image = renderShadow(path, painter.deviceTransform(), faded);
    if (!image.image.isNull()) drawAtDevicePixel(painter, image.origin, std::move(image.image));
    painter.fillPath(path, fill);
}

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    // The corner as offsets from its vertex along the two edges that meet there, in units of the
    // radius: from the point where the corner leaves the first edge to where it joins the second.
    constexpr qreal reach = continuousCornerReach;
    struct Step {
        QPointF control1, control2, end;
    };
    static constexpr std::array<Step, 3> corner{{
        {{1.08849323, 0}, {0.86840689, 0}, {0.63149399, 0.07491176}},
        {{0.37282392, 0.16905899}, {0.16905899, 0.37282392}, {0.07491176, 0.63149399}},
        {{0, 0.86840689}, {0, 1.08849323}, {0, reach}},
    }};

    QPainterPath path;
    const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / (2 * reach));
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner: its vertex, the unit step along the edge arriving at it (pointing back from the
    // vertex) and the unit step along the edge leaving it.
    struct Corner {
        QPointF vertex, along, across;
    };
    const std::array<Corner, 4> corners{{
        {rect.topRight(), {-1, 0}, {0, 1}},
        {rect.bottomRight(), {0, -1}, {-1, 0}},
        {rect.bottomLeft(), {1, 0}, {0, -1}},
        {rect.topLeft(), {0, 1}, {1, 0}},
    }};
    auto at = [r](const Corner& c, QPointF offset) {
        return c.vertex + r * (offset.x() * c.along + offset.y() * c.across);
    };
    path.moveTo(at(corners.back(), {0, reach}));
    for (const Corner& c : corners) {
        path.lineTo(at(c, {reach, 0}));
        for (const Step& step : corner) path.cubicTo(at(c, step.control1), at(c, step.control2), at(c, step.end));
    }
    path.closeSubpath();
    return path;
}

namespace {

using Pixel = std::array<float, 4>;

// Widths of three boxes whose successive passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxRadii(qreal sigma) {
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4);
    const int withLower = static_cast<int>(std::lround(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < passes; ++i) radii[i] = ((i < withLower ? lower : upper) - 1) / 2;
    return radii;
}

// One running-sum box pass of `radius` along x (`horizontal`) or y; outside the image is transparent.
void boxPass(Pixel* data, int width, int height, int radius, bool horizontal) {
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int stride = horizontal ? 1 : width;
    const float norm = 1.0f / static_cast<float>(2 * radius + 1);
    std::vector<Pixel> line(length);
    for (int l = 0; l < lines; ++l) {
        const int base = horizontal ? l * width : l;
        for (int i = 0; i < length; ++i) line[i] = data[base + i * stride];
        Pixel sum{};
        for (int i = 0; i <= std::min(radius, length - 1); ++i)
            for (int c = 0; c < 4; ++c) sum[c] += line[i][c];
        for (int i = 0; i < length; ++i) {
            Pixel& out = data[base + i * stride];
            for (int c = 0; c < 4; ++c) out[c] = sum[c] * norm;
            const int enter = i + radius + 1;
            const int leave = i - radius;
            if (enter < length)
                for (int c = 0; c < 4; ++c) sum[c] += line[enter][c];
            if (leave >= 0)
                for (int c = 0; c < 4; ++c) sum[c] -= line[leave][c];
        }
    }
}

// One pass of `kernel` (an odd number of weights) along x (`horizontal`) or y; outside the image is
// transparent. Each line is copied between transparent margins, so that the sums need no bounds.
void kernelPass(Pixel* data, int width, int height, const std::vector<float>& kernel, bool horizontal) {
    const int radius = static_cast<int>(kernel.size() / 2);
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int stride = horizontal ? 1 : width;
    std::vector<Pixel> line(static_cast<size_t>(length) + 2 * radius, Pixel{});
    for (int l = 0; l < lines; ++l) {
        const int base = horizontal ? l * width : l;
        for (int i = 0; i < length; ++i) line[i + radius] = data[base + i * stride];
        for (int i = 0; i < length; ++i) {
            Pixel sum{};
            const Pixel* window = &line[i];
            for (size_t k = 0; k < kernel.size(); ++k) {
                const float weight = kernel[k];
                for (int c = 0; c < 4; ++c) sum[c] += window[k][c] * weight;
            }
            data[base + i * stride] = sum;
        }
    }
}

}  // namespace

void gaussianBlur(QImage& image, qreal sigma) {
    if (sigma <= 0 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const int width = image.width();
    const int height = image.height();
    // One buffer per thread, kept between blurs: a new one for each would cost more to map in
    // than the blur itself.
    thread_local std::vector<Pixel> buffer;
    const size_t count = static_cast<size_t>(width) * height;
    if (buffer.size() < count) buffer.resize(count);
    Pixel* const blurred = buffer.data();
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            blurred[y * width + x] = {float(qRed(p)), float(qGreen(p)), float(qBlue(p)), float(qAlpha(p))};
        }
    }

    // Narrow blurs use the true kernel; wide ones three box passes, whose cost does not grow with
    // the sigma.
    constexpr qreal boxFrom = 2.5;
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    if (sigma < boxFrom) {
        float total = 0;
        for (int i = -radius; i <= radius; ++i) {
            kernel[i + radius] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
            total += kernel[i + radius];
        }
        for (float& weight : kernel) weight /= total;
    }

    if (sigma < boxFrom) {
        for (bool horizontal : {true, false}) kernelPass(blurred, width, height, kernel, horizontal);
    } else {
        for (bool horizontal : {true, false})
            for (int r : boxRadii(sigma)) boxPass(blurred, width, height, r, horizontal);
    }

    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const Pixel& p = blurred[y * width + x];
            auto channel = [](float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
            const int alpha = channel(p[3]);
            // Premultiplied colour never exceeds its alpha.
            line[x] = qRgba(std::min(channel(p[0]), alpha), std::min(channel(p[1]), alpha),
                            std::min(channel(p[2]), alpha), alpha);
        }
    }
}

}  // namespace brim
