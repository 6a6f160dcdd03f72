#include "ui/painting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace brim {

void drawAtDevicePixel(QPainter& painter, QPoint origin, QImage image) {
    const qreal ratio = painter.device()->devicePixelRatio();
    image.setDevicePixelRatio(ratio);
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(origin) / ratio, image);
    painter.restore();
}

void fillPathWithShadow(QPainter& painter, const QPainterPath& path, const QColor& fill, const DropShadow& shadow) {
    const QTransform device = painter.deviceTransform();
    const qreal scale = std::sqrt(std::abs(device.determinant()));
    const qreal sigma = shadow.blurRadius * scale / 2;
    const QPointF offset = device.map(shadow.offset) - device.map(QPointF());
    const QPainterPath shadowPath = device.map(path).translated(offset);

    const int margin = static_cast<int>(std::ceil(3 * sigma)) + 1;
    const QRect box = shadowPath.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (!box.isEmpty()) {
        QImage shade(box.size(), QImage::Format_ARGB32_Premultiplied);
        shade.fill(Qt::transparent);
        {
            QPainter shadePainter(&shade);
            shadePainter.setRenderHint(QPainter::Antialiasing);
            shadePainter.translate(-box.topLeft());
            QColor color = shadow.color;
            color.setAlphaF(color.alphaF() * fill.alphaF());
            shadePainter.fillPath(shadowPath, color);
        }
        gaussianBlur(shade, sigma);
        drawAtDevicePixel(painter, box.topLeft(), std::move(shade));
    }
    painter.fillPath(path, fill);
}

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    // The corner as offsets from its vertex along the two edges that meet there, in units of the
    // radius: from the point where the corner leaves the first edge to where it joins the second.
    constexpr qreal reach = 1.52866483;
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

void gaussianBlur(QImage& image, qreal sigma) {
    if (sigma <= 0 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    float total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        total += kernel[i + radius];
    }
    for (float& weight : kernel) weight /= total;

    using Pixel = std::array<float, 4>;
    const int width = image.width();
    const int height = image.height();
    std::vector<Pixel> source(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            source[y * width + x] = {float(qRed(p)), float(qGreen(p)), float(qBlue(p)), float(qAlpha(p))};
        }
    }

    // One pass along x (step 1) or y (step width); pixels outside the image are transparent.
    auto pass = [&](const std::vector<Pixel>& in, bool horizontal) {
        std::vector<Pixel> out(in.size(), Pixel{});
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                Pixel sum{};
                for (int k = -radius; k <= radius; ++k) {
                    const int sx = horizontal ? x + k : x;
                    const int sy = horizontal ? y : y + k;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                    const Pixel& p = in[sy * width + sx];
                    const float weight = kernel[k + radius];
                    for (int c = 0; c < 4; ++c) sum[c] += p[c] * weight;
                }
                out[y * width + x] = sum;
            }
        }
        return out;
    };
    const std::vector<Pixel> blurred = pass(pass(source, true), false);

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
