/*
 * Three animated values drive all the drawing: one for appearing, one for the pointer and one for
 * the band of light. Show, enter and leave events only set their targets. As the first two move,
 * `refresh` rebuilds the shadow from the current scale, tilt and opacity and asks for a repaint,
 * while the band only asks for a repaint. `paintEvent` then draws a cached image of the icon with
 * its light through the same transform the shadow uses, so the two stay aligned.
 */
#include "settings/kit/app_icon_badge.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "ui/drawn_image.h"
#include "ui/menu_icons.h"
#include "ui/painting.h"

namespace brim {

namespace {

const QColor& glow() {
    static const QColor color = QColor::fromRgbF(0.98f, 0.78f, 0.20f);
    return color;
}

}  // namespace

AppIconBadge::AppIconBadge(KitEnvironment& environment, qreal size, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      size_(size),
      appear_(environment.frames(), 0, [this] { refresh(); }),
      hover_(environment.frames(), 0, [this] { refresh(); }),
      sweep_(environment.frames(), -1, [this] { update(); }),
      caster_(*this) {
    hideFromAccessibility(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Room for the tilt, the growth under the pointer and the spring's overshoot.
    const int outset = static_cast<int>(std::ceil(0.08 * size_)) + 1;
    // For a size of 64 this gives ceil(5.12) + 1 = 7 points on each side, so `sizeHint` returns 78
    // by 78.
    setKitOutsets(*this, QMargins(outset, outset, outset, outset));
}

QSize AppIconBadge::sizeHint() const {
    const QMargins m = kitOutsets(*this);
    const int side = static_cast<int>(std::ceil(size_));
    return {side + m.left() + m.right(), side + m.top() + m.bottom()};
}

QImage AppIconBadge::applicationIcon(qreal side, qreal scale) {
    const QSize pixels(std::lround(side * scale), std::lround(side * scale));
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) {
        // The pixmap may come in another size than asked for, so it is scaled to the wanted
        // pixels. A source that is not square keeps its proportions and ends up shorter on one
        // side.
        QImage image = icon.pixmap(pixels).toImage().scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(scale);
        return image;
    }
    const DrawnImage glyph(QSizeF(MenuIcons::statusGlyphSide, MenuIcons::statusGlyphSide),
                           [](QPainter& painter, const QRectF&) { MenuIcons::statusGlyph(painter, true); });
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before the glyph is blended
    // onto it.
    image.fill(Qt::transparent);
    // Set before the painter opens, so that the glyph is drawn in points and not in pixels.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    glyph.draw(painter, QRectF(0, 0, side, side));
    return image;
}

// 0.6 before appearing, 1 at rest and 1.06 under the pointer; a spring that overshoots goes
// briefly past these.
qreal AppIconBadge::badgeScale() const { return 0.6 + 0.4 * appear_.value() + 0.06 * hover_.value(); }
// The spring can pass 1, which is no valid opacity, hence the clamp.
qreal AppIconBadge::badgeOpacity() const { return std::clamp(appear_.value(), 0.0, 1.0); }
qreal AppIconBadge::rotation() const { return -3 * hover_.value(); }

QTransform AppIconBadge::badgeTransform() const {
    return aboutCenter(kitFrame(*this).center(), badgeScale(), rotation());
}

void AppIconBadge::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns; they start nothing. Other shows each start a sweep, but the growth runs only the
    // first time.
    if (event->spontaneous()) return;
    if (!appeared_) {
        appeared_ = true;
        appear_.setTarget(1, Animation::spring(0.6, 0.62));
    }
    if (!withoutObservationTracking([this] { return environment_.reduceMotion(); })) startSweep(appearSweepDelay);
}

void AppIconBadge::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    hover_.setTarget(1, Animation::spring(0.35, 0.6));
    if (!withoutObservationTracking([this] { return environment_.reduceMotion(); })) startSweep(0);
}

void AppIconBadge::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    hover_.setTarget(0, Animation::spring(0.35, 0.6));
}

// Waits `delay` seconds, puts the band back on the left, waits `sweepReset` and then lets it
// cross. After a first show the crossing thus starts at about 450 + 30 = 480 ms and ends 1.1 s
// later. The timers are detached, so the lifetime guard is what ties their callbacks to this
// badge.
void AppIconBadge::startSweep(double delay) {
    // Nothing keeps these steps: a second sweep started meanwhile simply overlaps this one.
    MainLoop& loop = environment_.loop();
    auto cross = lifetime_.guard([this, &loop] {
        // An earlier sweep leaves the value at 1, where a new target of 1 would move nothing.
        sweep_.jump(-1);
        loop.after(sweepReset, lifetime_.guard([this] { sweep_.setTarget(1, Animation::easeInOut(sweepDuration)); })).detach();
    });
    loop.after(std::chrono::milliseconds(std::llround(delay * 1000)), std::move(cross)).detach();
}

void AppIconBadge::refresh() {
    const QRectF frame = kitFrame(*this);
    const qreal h = hover_.value();
    // The mask is made once, at two pixels per point, and kept for later frames.
    if (icon_.isNull()) icon_ = applicationIcon(size_, 2);
    KitShadow shadow;
    shadow.mask = icon_;
    shadow.maskRect = frame;
    shadow.transform = badgeTransform();
    // The glow strengthens from 0.35 to 0.55 under the pointer and fades in together with the
    // icon.
    shadow.color = faded(glow(), lerp(0.35, 0.55, h) * badgeOpacity());
    shadow.radius = lerp(0.18, 0.24, h) * size_;
    shadow.offset = {0, 0.06 * size_};
    caster_.setShadows(badgeOpacity() > 0 ? QList<KitShadow>{shadow} : QList<KitShadow>{});
    update();
}

void AppIconBadge::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The shadow is placed by the badge's frame, so it must be rebuilt when the geometry changes.
    refresh();
}

void AppIconBadge::paintEvent(QPaintEvent*) {
    const qreal opacity = badgeOpacity();
    if (opacity <= 0) return;
    QPainter painter(this);
    // The root of the determinant is the device scale: a ratio of 2 gives a determinant of 4 and
    // so 2. Growth beyond 1 adds pixels (2 * 1.06 = 2.12) to keep the icon sharp, while a badge
    // still below full size uses the plain device scale, so the layer is not recomposed as it
    // grows in.
    const qreal scale = std::sqrt(std::abs(painter.deviceTransform().determinant())) * std::max<qreal>(1, badgeScale());

    // The icon with the band of light over its inner 80 %, composed apart and then drawn; kept
    // while the band stays where it is (the window repaints the badge under the cards' shadows).
    if (layer_.isNull() || layerScale_ != scale || layerSweep_ != sweep()) {
        layer_ = composedLayer(scale);
        layerScale_ = scale;
        layerSweep_ = sweep();
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    painter.setTransform(badgeTransform(), true);
    painter.drawImage(kitFrame(*this), layer_);
}

QImage AppIconBadge::composedLayer(qreal scale) const {
    const qreal s = size_;
    QImage layer = applicationIcon(s, scale);
    {
        QPainter band(&layer);
        band.setRenderHint(QPainter::Antialiasing);
        const QRectF inner((s - 0.8 * s) / 2, (s - 0.8 * s) / 2, 0.8 * s, 0.8 * s);
        // Clipping comes before the translation and rotation, so the clip stays fixed to the icon
        // while the band moves beneath it.
        band.setClipPath(continuousRoundedRect(inner, 0.18 * s));
        // A sweep of -1 puts the band's centre at -0.25 s and 1 puts it at 1.25 s. Tilted, the
        // strip reaches about 0.3 s to either side, so at both ends it lies outside the clip,
        // which spans 0.1 s to 0.9 s, and no light shows.
        band.translate(s / 2 + sweep() * s * 0.75, s / 2);
        band.rotate(22);
        const QRectF strip(-0.16 * s, -0.4 * s, 0.32 * s, 0.8 * s);
        QLinearGradient light(0, 0, 1, 1);
        light.setCoordinateMode(QGradient::ObjectMode);
        light.setColorAt(0, white(0));
        light.setColorAt(0.5, white(0.6));
        light.setColorAt(1, white(0));
        // Plus adds the light to the icon's colours instead of covering them.
        band.setCompositionMode(QPainter::CompositionMode_Plus);
        band.fillPath(continuousRoundedRect(strip, 0.18 * s), light);
    }
    return layer;
}

}  // namespace brim
