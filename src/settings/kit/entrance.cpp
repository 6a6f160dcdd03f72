#include "settings/kit/entrance.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace brim {

namespace {

class EntranceEffect final : public QGraphicsEffect, public ShiftingEffect {
public:
    explicit EntranceEffect(const EntranceModifier& modifier) : modifier_(modifier) {}

    qreal drawnOpacity() const override { return modifier_.opacity(); }
    QPointF drawnOffset() const override { return {0, modifier_.offset()}; }

    QRectF boundingRectFor(const QRectF& rect) const override {
        return rect.adjusted(0, 0, 0, EntranceModifier::hiddenOffset + 1);
    }

protected:
    void draw(QPainter* painter) override {
        const qreal opacity = modifier_.opacity();
        if (opacity <= 0) return;
        QPoint origin;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        const QPointF center = bounds.center();
        const qreal scale = modifier_.scale();
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(center.x(), center.y() + modifier_.offset());
        painter->scale(scale, scale);
        painter->translate(-center);
        painter->drawPixmap(origin, pixmap);
        painter->restore();
    }

private:
    const EntranceModifier& modifier_;
};

}  // namespace

EntranceModifier::EntranceModifier(KitEnvironment& environment, QWidget& target, int index, bool isVisible)
    : QObject(&target),
      environment_(environment),
      target_(target),
      index_(index),
      isVisible_(isVisible),
      progress_(environment.frames(), isVisible ? 1 : 0, [this] { changed(); }),
      render_(environment.loop(), [this] {
          const bool reduce = environment_.reduceMotion();
          if (reduce == reduceMotion_) return;
          reduceMotion_ = reduce;
          changed();
      }) {
    reduceMotion_ = withoutObservationTracking([&] { return environment.reduceMotion(); });
    render_.renderNow();
    changed();
}

EntranceModifier::~EntranceModifier() {
    if (effect_ && target_.graphicsEffect() == effect_) target_.setGraphicsEffect(nullptr);
}

void EntranceModifier::setIsVisible(bool visible) {
    if (visible == isVisible_) return;
    isVisible_ = visible;
    progress_.setTarget(visible ? 1 : 0, animation(index_));
}

qreal EntranceModifier::opacity() const { return std::clamp(progress_.value(), 0.0, 1.0); }

qreal EntranceModifier::offset() const { return reduceMotion_ ? 0 : hiddenOffset * (1 - progress_.value()); }

qreal EntranceModifier::scale() const { return reduceMotion_ ? 1 : hiddenScale + (1 - hiddenScale) * progress_.value(); }

void EntranceModifier::changed() {
    const bool atRest = !progress_.isMoving() && progress_.value() == 1;
    if (atRest) {
        if (effect_ && target_.graphicsEffect() == effect_) target_.setGraphicsEffect(nullptr);
    } else if (!effect_) {
        effect_ = new EntranceEffect(*this);
        target_.setGraphicsEffect(effect_);
    } else {
        effect_->update();
    }
    // Shadows cast from inside the view onto a host outside it move and fade with it.
    for (ShadowCaster* caster : target_.findChildren<ShadowCaster*>()) caster->repaintHost();
}

EntranceModifier* entrance(KitEnvironment& environment, QWidget& target, int index, bool isVisible) {
    return new EntranceModifier(environment, target, index, isVisible);
}

}  // namespace brim
