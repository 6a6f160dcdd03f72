#include "settings/kit/transition.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace brim {

namespace {

class TransitionEffect final : public SnapshotEffect, public ShiftingEffect {
public:
    TransitionEffect(const KitTransition& transition, qreal reachBelow) : transition_(transition), reachBelow_(reachBelow) {}

    qreal drawnOpacity() const override { return transition_.opacity(); }
    QPointF drawnOffset() const override { return {0, transition_.offset()}; }

    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(0, 0, 0, reachBelow_); }

protected:
    void draw(QPainter* painter) override {
        const qreal opacity = transition_.opacity();
        if (opacity <= 0) return;
        QPoint origin;
        const QPixmap& pixmap = snapshot(&origin);
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        const QPointF center = bounds.center();
        const qreal scale = transition_.scale();
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(center.x(), center.y() + transition_.offset());
        painter->scale(scale, scale);
        painter->translate(-center);
        painter->drawPixmap(origin, pixmap);
        painter->restore();
    }

private:
    const KitTransition& transition_;
    qreal reachBelow_;
};

}  // namespace

void SnapshotEffect::invalidateSnapshot() {
    stale_ = true;
    update();
}

const QPixmap& SnapshotEffect::snapshot(QPoint* origin) {
    if (stale_ || snapshot_.isNull()) {
        snapshot_ = sourcePixmap(Qt::LogicalCoordinates, &origin_, QGraphicsEffect::NoPad);
        stale_ = false;
    }
    *origin = origin_;
    return snapshot_;
}

void SnapshotEffect::sourceChanged(ChangeFlags) { stale_ = true; }

void invalidateSnapshotsAround(QWidget& widget) {
    for (QWidget* w = widget.parentWidget(); w; w = w->parentWidget())
        if (auto* effect = qobject_cast<SnapshotEffect*>(w->graphicsEffect())) effect->invalidateSnapshot();
}

void SnapshotOpacityEffect::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void SnapshotOpacityEffect::draw(QPainter* painter) {
    if (opacity_ <= 0) return;
    QPoint origin;
    const QPixmap& pixmap = snapshot(&origin);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->drawPixmap(origin, pixmap);
    painter->restore();
}

KitTransition::KitTransition(KitEnvironment& environment, QWidget& target, Hidden hidden, Animation animation,
                             bool isVisible)
    : QObject(&target),
      environment_(environment),
      target_(target),
      hidden_(hidden),
      animation_(animation),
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

KitTransition::~KitTransition() {
    if (effect_ && target_.graphicsEffect() == effect_) target_.setGraphicsEffect(nullptr);
}

void KitTransition::setIsVisible(bool visible) {
    if (visible == isVisible_) return;
    isVisible_ = visible;
    if (visible && hidesTarget_) target_.show();
    progress_.setTarget(visible ? 1 : 0, animation_);
}

void KitTransition::setFadesOnlyWithReducedMotion(bool fadesOnly) {
    fadesOnly_ = fadesOnly;
    changed();
}

void KitTransition::setHidesTarget(bool hides) {
    hidesTarget_ = hides;
    changed();
}

qreal KitTransition::opacity() const { return std::clamp(progress_.value(), 0.0, 1.0); }

qreal KitTransition::offset() const { return motionReduced() ? 0 : hidden_.offset * (1 - progress_.value()); }

qreal KitTransition::scale() const {
    return motionReduced() ? 1 : hidden_.scale + (1 - hidden_.scale) * progress_.value();
}

void KitTransition::changed() {
    const bool moving = progress_.isMoving();
    const bool shown = !moving && progress_.value() == 1;
    if (shown) {
        if (effect_ && target_.graphicsEffect() == effect_) target_.setGraphicsEffect(nullptr);
    } else if (!effect_) {
        effect_ = new TransitionEffect(*this, std::max<qreal>(0, hidden_.offset) + 1);
        target_.setGraphicsEffect(effect_);
    } else {
        effect_->update();
    }
    if (hidesTarget_ && !moving && progress_.value() == 0 && !isVisible_) target_.hide();
    // A transition around this one draws its snapshot anew.
    invalidateSnapshotsAround(target_);
    // Shadows cast from inside the view onto a host outside it move and fade with it. Those that
    // fall inside it are drawn into what the effect shows: repainting their host would make the
    // effect draw the whole view again at every frame.
    for (ShadowCaster* caster : target_.findChildren<ShadowCaster*>()) {
        QWidget* host = caster->host();
        if (host && host != &target_ && !target_.isAncestorOf(host)) caster->repaintHost();
    }
}

}  // namespace brim
