#include "settings/kit/aurora_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <numbers>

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

// exp(-x) I0(x): the modified Bessel function of order 0, scaled so that it does not overflow.
double scaledBesselI0(double x) {
    if (x < 500) return std::exp(-x) * std::cyl_bessel_i(0.0, x);
    return 1 / std::sqrt(2 * std::numbers::pi * x) * (1 + 1 / (8 * x));
}

// How much of a disc of `radius` a Gaussian blur of `sigma` leaves at distance `r` from its
// centre (1 deep inside a large disc, 0 far outside): the integral over the disc of the Gaussian
// centred at r, in polar coordinates.
double blurredDisc(double r, double radius, double sigma) {
    constexpr int steps = 240;  // even, for Simpson's rule
    const double h = radius / steps;
    const double s2 = sigma * sigma;
    auto integrand = [&](double rho) {
        return rho / s2 * std::exp(-(r - rho) * (r - rho) / (2 * s2)) * scaledBesselI0(r * rho / s2);
    };
    double sum = integrand(0) + integrand(radius);
    for (int i = 1; i < steps; ++i) sum += integrand(i * h) * (i % 2 ? 4 : 2);
    return std::clamp(sum * h / 3, 0.0, 1.0);
}

constexpr int profileSamples = 48;
using Profile = std::array<double, profileSamples + 1>;

// How much of a blob is left at each of evenly spaced distances from its centre, out to three
// blurs beyond its edge. Computed once per blob.
const Profile& profileOf(std::size_t index) {
    static const std::array<Profile, 4> profiles = [] {
        std::array<Profile, 4> all{};
        for (std::size_t b = 0; b < all.size(); ++b) {
            const qreal radius = blobs()[b].diameter / 2;
            for (int i = 0; i <= profileSamples; ++i)
                all[b][i] = blurredDisc(qreal(i) / profileSamples * (radius + 3 * blobBlur), radius, blobBlur);
        }
        return all;
    }();
    return profiles[index];
}

// The blurred blob as a radial gradient through its profile.
QRadialGradient blobGradient(std::size_t index, QPointF center, qreal opacity) {
    const Blob& blob = blobs()[index];
    QRadialGradient gradient(center, blob.diameter / 2 + 3 * blobBlur);
    const Profile& profile = profileOf(index);
    for (int i = 0; i <= profileSamples; ++i) gradient.setColorAt(qreal(i) / profileSamples, faded(blob.color, opacity * profile[i]));
    return gradient;
}

}  // namespace

AuroraBackground::AuroraBackground(KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          setPalette(kitPalette(scheme_));
          update();
      }) {
    makeShadowHost(*this);
    render_.renderNow();
}

QImage AuroraBackground::backdrop(QSize size, qreal scale, ColorScheme scheme) {
    if (size.isEmpty() || scale <= 0) return {};
    const bool dark = scheme == ColorScheme::dark;
    QImage image(QSize(std::lround(size.width() * scale), std::lround(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size.width(), size.height());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, dark ? verticalGradient(QColor::fromRgbF(0.07f, 0.08f, 0.19f), QColor::fromRgbF(0.10f, 0.07f, 0.21f))
                                  : verticalGradient(QColor::fromRgbF(0.94f, 0.95f, 1.00f), QColor::fromRgbF(0.98f, 0.95f, 0.99f)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const qreal w = size.width();
    const qreal h = size.height();
    for (std::size_t i = 0; i < blobs().size(); ++i) {
        const Blob& blob = blobs()[i];
        const QPointF center(w * (0.5 + blob.fx) + 0.5 * blob.dx, h * (0.5 + blob.fy) + 0.5 * blob.dy);
        painter.fillRect(bounds, blobGradient(i, center, dark ? blob.darkOpacity : blob.lightOpacity));
    }
    return image;
}

void AuroraBackground::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const QSize expected(std::lround(width() * scale), std::lround(height() * scale));
    if (image_.isNull() || image_.size() != expected || image_.devicePixelRatio() != scale || imageScheme_ != scheme_) {
        image_ = backdrop(size(), scale, scheme_);
        imageScheme_ = scheme_;
        ++renderCount_;
    }
    painter.setClipRegion(event->region());
    painter.drawImage(QPointF(), image_);
}

}  // namespace brim
