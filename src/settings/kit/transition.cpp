#include "settings/kit/transition.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "ui/painting.h"

namespace brim {

namespace {

class TransitionEffect final : public SnapshotEffect, public ShiftingEffect {
public:
    TransitionEffect(const KitTransition& transition, qreal reachBelow)
        : SnapshotEffect(transition.target()), transition_(transition), reachBelow_(reachBelow) {}

    qreal drawnOpacity() const override { return transition_.opacity(); }
    QPointF drawnOffset() const override { return {0, transition_.offset()}; }

    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(0, 0, 0, reachBelow_); }

protected:
    void draw(QPainter* painter) override {
        if (isMakingSnapshot()) {
            drawSource(painter);
            return;
        }
        if (isLeftOut()) {
            // The snapshot around draws this one as a layer: only bring this one's own up to date.
            QPoint origin;
            snapshot(&origin);
            return;
        }
        drawLayer(*painter);
    }

    bool isLayer() const override { return transition_.isAnimating(); }

    void drawLayer(QPainter& painter) override {
        const qreal opacity = transition_.opacity();
        if (opacity <= 0) return;
        QPoint origin;
        const QPixmap& pixmap = snapshot(&origin);
        const QPointF center = QRectF(transition_.target().rect()).center();
        const qreal scale = transition_.scale();
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(center.x(), center.y() + transition_.offset());
        painter.scale(scale, scale);
        painter.translate(-center);
        drawInBands(painter, QRectF(origin, pixmap.deviceIndependentSize()), [&] { painter.drawPixmap(origin, pixmap); });
        drawLayers(painter);
        painter.restore();
    }

private:
    const KitTransition& transition_;
    qreal reachBelow_;
};

}  // namespace

SnapshotEffect::SnapshotEffect(QWidget& widget, QObject* parent) : QGraphicsEffect(parent), widget_(widget) {}

void SnapshotEffect::invalidateSnapshot() {
    stale_ = true;
    update();
}

bool SnapshotEffect::hasLayer(const QWidget& widget) const {
    return std::any_of(layers_.begin(), layers_.end(), [&](const QPointer<QWidget>& layer) { return layer == &widget; });
}

const QPixmap& SnapshotEffect::snapshot(QPoint* origin) {
    if (stale_ || snapshot_.isNull()) {
        layers_.clear();
        collectLayers(widget_);
        // The layers' effects make their own snapshots while the widget is drawn, and draw nothing.
        for (const QPointer<QWidget>& layer : std::as_const(layers_))
            static_cast<SnapshotEffect*>(layer->graphicsEffect())->leftOut_ = true;
        making_ = true;
        if (outsideDrawRatio_ > 0) {
            // Drawn as a layer by the snapshot around, which holds: Qt has no drawing of this
            // widget under way to take it from, so it is drawn here, through this effect.
            QPixmap pixmap(widget_.size() * outsideDrawRatio_);
            pixmap.setDevicePixelRatio(outsideDrawRatio_);
            pixmap.fill(Qt::transparent);
            widget_.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
            snapshot_ = std::move(pixmap);
            origin_ = {};
        } else {
            snapshot_ = sourcePixmap(Qt::LogicalCoordinates, &origin_, QGraphicsEffect::NoPad);
        }
        making_ = false;
        for (const QPointer<QWidget>& layer : std::as_const(layers_))
            if (layer) static_cast<SnapshotEffect*>(layer->graphicsEffect())->leftOut_ = false;
        stale_ = false;
    }
    *origin = origin_;
    return snapshot_;
}

void SnapshotEffect::collectLayers(QWidget& parent) {
    for (QObject* object : parent.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isHidden() || child->isWindow()) continue;
        auto* effect = qobject_cast<SnapshotEffect*>(child->graphicsEffect());
        if (!effect) {
            if (!child->graphicsEffect()) collectLayers(*child);
            continue;
        }
        if (!effect->isLayer()) continue;
        // Shadows cast from inside the layer onto a surface in this widget would stay where the
        // snapshot has them.
        const auto casters = ShadowCaster::castersIn(*child);
        const bool shadowsInside = std::any_of(casters.begin(), casters.end(), [&](ShadowCaster* caster) {
            QWidget* host = caster->host();
            return host && host != child && !child->isAncestorOf(host) && (host == &widget_ || widget_.isAncestorOf(host));
        });
        if (!shadowsInside) layers_.append(child);
    }
}

void SnapshotEffect::drawLayers(QPainter& painter) {
    for (const QPointer<QWidget>& layer : std::as_const(layers_)) {
        if (!layer || layer->isHidden()) continue;
        auto* effect = qobject_cast<SnapshotEffect*>(layer->graphicsEffect());
        if (!effect) continue;
        painter.save();
        // Clipped as the widgets between this one and the layer clip it.
        for (QWidget* w = layer->parentWidget(); w && w != &widget_; w = w->parentWidget())
            painter.setClipRect(QRect(w->mapTo(&widget_, QPoint()), w->size()), Qt::IntersectClip);
        painter.translate(layer->mapTo(&widget_, QPoint()));
        effect->outsideDrawRatio_ = painter.device()->devicePixelRatioF();
        effect->drawLayer(painter);
        effect->outsideDrawRatio_ = 0;
        painter.restore();
    }
}

void SnapshotEffect::sourceChanged(ChangeFlags) { stale_ = true; }

void invalidateSnapshotsAround(QWidget& widget, bool asLayer) {
    const QWidget* changed = &widget;
    for (QWidget* w = widget.parentWidget(); w; w = w->parentWidget()) {
        auto* effect = qobject_cast<SnapshotEffect*>(w->graphicsEffect());
        if (!effect) continue;
        if (!(asLayer && effect->hasLayer(*changed))) effect->invalidateSnapshot();
        // The snapshots around see this one's through it where they draw it as a layer (a frame of
        // its own transition, or its snapshot made anew): theirs leave it out and hold.
        changed = w;
        asLayer = true;
    }
}

SnapshotOpacityEffect::SnapshotOpacityEffect(QWidget& widget) : SnapshotEffect(widget, &widget) {}

void SnapshotOpacityEffect::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void SnapshotOpacityEffect::draw(QPainter* painter) {
    if (isMakingSnapshot()) {
        drawSource(painter);
        return;
    }
    if (opacity_ <= 0) return;
    QPoint origin;
    const QPixmap& pixmap = snapshot(&origin);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    drawInBands(*painter, QRectF(origin, pixmap.deviceIndependentSize()), [&] { painter->drawPixmap(origin, pixmap); });
    drawLayers(*painter);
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
    // A transition around this one draws its snapshot anew, unless it draws this one as a layer
    // and this one goes on moving.
    invalidateSnapshotsAround(target_, moving && wasMoving_);
    wasMoving_ = moving;
    // Shadows cast from inside the view onto a host outside it move and fade with it. Those that
    // fall inside it are drawn into what the effect shows: repainting their host would make the
    // effect draw the whole view again at every frame.
    for (ShadowCaster* caster : ShadowCaster::castersIn(target_)) {
        QWidget* host = caster->host();
        if (host && host != &target_ && !target_.isAncestorOf(host)) caster->repaintHost();
    }
}

}  // namespace brim
