#include "settings/kit/kit_contrast.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brim {

namespace {

double toLinear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double toEncoded(double channel) {
    channel = std::clamp(channel, 0.0, 1.0);
    return channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1 / 2.4) - 0.055;
}

using Linear = std::array<double, 3>;

Linear linearOf(const QColor& color) {
    const QColor rgb = color.toRgb();
    return {toLinear(rgb.redF()), toLinear(rgb.greenF()), toLinear(rgb.blueF())};
}

QColor colorOf(const Linear& linear) {
    return QColor::fromRgbF(static_cast<float>(toEncoded(linear[0])), static_cast<float>(toEncoded(linear[1])),
                            static_cast<float>(toEncoded(linear[2])));
}

bool isDarkBackground(const QColor& background) { return relativeLuminance(background) < 0.18; }

// The smallest step of `shift` (0 to 1) at which `reaches` holds; 1 when it never does.
template <typename Reaches>
double firstReaching(Reaches reaches) {
    if (reaches(0)) return 0;
    double low = 0, high = 1;
    for (int i = 0; i < 24; ++i) {
        const double middle = (low + high) / 2;
        (reaches(middle) ? high : low) = middle;
    }
    return high;
}

}  // namespace

double relativeLuminance(const QColor& color) {
    const Linear c = linearOf(color);
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composited(const QColor& top, const QColor& bottom) {
    const QColor t = top.toRgb(), b = bottom.toRgb();
    const float a = t.alphaF();
    return QColor::fromRgbF(t.redF() * a + b.redF() * (1 - a), t.greenF() * a + b.greenF() * (1 - a),
                            t.blueF() * a + b.blueF() * (1 - a));
}

QColor worstTextBackground(ColorScheme scheme) {
    // Measured on the backdrops of both windows, the small About window being the densest; a test
    // renders them and holds these as the extremes.
    return scheme == ColorScheme::dark ? QColor(0x58, 0x4c, 0x88) : QColor(0xd0, 0xc2, 0xe0);
}

QColor readableOn(const QColor& color, const QColor& background, double ratio) {
    const QColor base = background.toRgb();
    QColor text = color.toRgb();
    const auto reaches = [&](const QColor& candidate) { return contrastRatio(composited(candidate, base), base) >= ratio; };
    if (text.alphaF() < 1) {
        // More opaque first: a translucent grey stays the same grey.
        const double opacity = firstReaching([&](double step) {
            QColor candidate = text;
            candidate.setAlphaF(static_cast<float>(text.alphaF() + (1 - text.alphaF()) * step));
            return reaches(candidate);
        });
        text.setAlphaF(static_cast<float>(text.alphaF() + (1 - text.alphaF()) * opacity));
        if (reaches(text)) return text;
        text = composited(text, base);
    }
    if (reaches(text)) return text;
    // Darker or lighter in linear light: scaling towards black, or mixing with white, keeps the hue.
    const Linear linear = linearOf(text);
    const bool lighten = isDarkBackground(base);
    const auto shifted = [&](double step) {
        Linear c = linear;
        for (double& channel : c) channel = lighten ? channel + (1 - channel) * step : channel * (1 - step);
        return colorOf(c);
    };
    return shifted(firstReaching([&](double step) { return reaches(shifted(step)); }));
}

}  // namespace brim
