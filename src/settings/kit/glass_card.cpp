/*
 * Draws a glass surface behind its child views and hands its shadows to a ShadowCaster. The
 * tracked render reads the colour scheme, then refreshes the shadows and asks for a repaint; a
 * resize refreshes the shadows too. paintEvent() copies a cached picture of the layers, redrawing
 * it through the static paint() when size, scale or scheme differ.
 */
#include "settings/kit/glass_card.h"

#include <QPainter>

#include <cmath>
#include <QVBoxLayout>

#include "settings/kit/kit_painting.h"
#include "ui/painting.h"

namespace brim {

GlassCard::GlassCard(KitEnvironment& environment, qreal cornerRadius, std::optional<QColor> highlight, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      cornerRadius_(cornerRadius),
      highlight_(std::move(highlight)),
      caster_(*this),
      render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          updateShadows();
          update();
      }) {
    makeShadowHost(*this);
    render_.renderNow();
}

void GlassCard::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, const std::optional<QColor>& highlight,
                      ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    const QPainterPath shape = continuousRoundedRect(rect, cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, ultraThinMaterial(scheme));
    painter.fillPath(shape, white(dark ? 0.06 : 0.62));
    fillSheen(painter, shape, dark ? 0.07 : 0.55);
    if (highlight) {
        strokeInside(painter, KitShape::continuous(cornerRadius), rect, faded(*highlight, 0.8), 1.6);
    } else {
        strokeInside(painter, KitShape::continuous(cornerRadius), rect,
                     verticalGradient(white(dark ? 0.22 : 0.95), white(dark ? 0.04 : 0.30)), 1);
    }
    painter.restore();
}

QList<KitShadow> GlassCard::shadows(const QRectF& rect, qreal cornerRadius, const std::optional<QColor>& highlight,
                                    ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    const QPainterPath shape = continuousRoundedRect(rect, cornerRadius);
    return {
        highlight ? KitShadow(shape, faded(*highlight, 0.3), 12, {0, 6}) : KitShadow(shape, black(dark ? 0.4 : 0.09), 14, {0, 6}),
        KitShadow(shape, black(dark ? 0.25 : 0.04), 1.5, {0, 1}),
    };
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The determinant gives the area scale, so its root is the linear one: at 2x it is 4, giving
    // 2. abs keeps a mirrored transform from making it negative.
    const qreal scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const QSize pixels(std::lround(width() * scale), std::lround(height() * scale));
    // Corner radius and highlight are left out of the test because nothing changes them after
    // construction; a setter for either would have to discard face_.
    if (face_.isNull() || face_.size() != pixels || face_.devicePixelRatio() != scale || faceScheme_ != scheme_) {
        face_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        face_.setDevicePixelRatio(scale);
        // A new QImage holds undefined pixels, and those outside the rounded corners are not
        // painted, so they must start transparent.
        face_.fill(Qt::transparent);
        QPainter facePainter(&face_);
        paint(facePainter, QRectF(rect()), cornerRadius_, highlight_, scheme_);
        faceScheme_ = scheme_;
    }
    painter.drawImage(QPointF(0, 0), face_);
}

void GlassCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShadows();
}

void GlassCard::updateShadows() { caster_.setShadows(shadows(QRectF(rect()), cornerRadius_, highlight_, scheme_)); }

GlassCard* glassCard(KitEnvironment& environment, QWidget* content, qreal cornerRadius, std::optional<QColor> highlight) {
    auto* card = new GlassCard(environment, cornerRadius, std::move(highlight));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // addWidget makes the card the parent of content; the card itself has no parent yet, so the
    // caller has to give it an owner.
    layout->addWidget(content);
    return card;
}

}  // namespace brim
