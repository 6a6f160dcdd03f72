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
    return std::any_of(layers_.begin(), layers_.end(), [&](const Layer& layer) { return layer.widget == &widget; });
}

const QPixmap& SnapshotEffect::snapshot(QPoint* origin) {
    if (stale_ || snapshot_.isNull() || baked_ != carried_) {
        layers_.clear();
        collectLayers(widget_);
        // The layers' effects make their own snapshots while the widget is drawn, and draw nothing;
        // the hosts leave out the shadows the layers carry.
        for (const Layer& layer : std::as_const(layers_)) {
            auto* effect = static_cast<SnapshotEffect*>(layer.widget->graphicsEffect());
            effect->leftOut_ = true;
            effect->carried_ = layer.shadows;
        }
        setShadowsCarried(true);
        making_ = true;
        if (outsideDrawRatio_ > 0 || !carried_.isEmpty()) {
            // Drawn as a layer by the snapshot around, which holds: Qt has no drawing of this
            // widget under way to take it from, so it is drawn here, through this effect; and
            // with the shadows it carries, which go beyond it.
            snapshot_ = drawnWithShadows(outsideDrawRatio_ > 0 ? outsideDrawRatio_ : widget_.devicePixelRatioF(), &origin_);
        } else {
            snapshot_ = sourcePixmap(Qt::LogicalCoordinates, &origin_, QGraphicsEffect::NoPad);
        }
        baked_ = carried_;
        making_ = false;
        setShadowsCarried(false);
        for (const Layer& layer : std::as_const(layers_)) {
            if (!layer.widget) continue;
            auto* effect = static_cast<SnapshotEffect*>(layer.widget->graphicsEffect());
            effect->leftOut_ = false;
            effect->carried_.clear();
        }
        stale_ = false;
    }
    *origin = origin_;
    return snapshot_;
}

QPixmap SnapshotEffect::drawnWithShadows(qreal deviceRatio, QPoint* origin) {
    QRect area(QPoint(), widget_.size());
    for (const QPointer<ShadowCaster>& caster : std::as_const(carried_))
        if (caster) area |= caster->reachIn(widget_);
    QPixmap pixmap(area.size() * deviceRatio);
    pixmap.setDevicePixelRatio(deviceRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.translate(-area.topLeft());
        for (const QPointer<ShadowCaster>& caster : std::as_const(carried_))
            if (caster) caster->paintInLayer(painter, widget_);
        painter.end();
    }
    widget_.render(&pixmap, -area.topLeft(), QRegion(), QWidget::DrawChildren);
    *origin = area.topLeft();
    return pixmap;
}

void SnapshotEffect::setShadowsCarried(bool carried) {
    for (const Layer& layer : std::as_const(layers_))
        for (const QPointer<ShadowCaster>& caster : layer.shadows)
            if (caster) caster->setCarried(carried);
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
        // snapshot has them: the layer carries them.
        Layer layer{child, {}};
        for (ShadowCaster* caster : ShadowCaster::castersIn(*child)) {
            QWidget* host = caster->host();
            if (host && host != child && !child->isAncestorOf(host) && (host == &widget_ || widget_.isAncestorOf(host)))
                layer.shadows.append(caster);
        }
        layers_.append(layer);
    }
}

void SnapshotEffect::drawLayers(QPainter& painter) {
    const qreal ratio = painter.device()->devicePixelRatioF();
    for (const Layer& layer : std::as_const(layers_)) {
        if (!layer.widget || layer.widget->isHidden()) continue;
        auto* effect = qobject_cast<SnapshotEffect*>(layer.widget->graphicsEffect());
        if (!effect) continue;
        painter.save();
        // Clipped as the widgets between this one and the layer clip it.
        for (QWidget* w = layer.widget->parentWidget(); w && w != &widget_; w = w->parentWidget())
            painter.setClipRect(QRect(w->mapTo(&widget_, QPoint()), w->size()), Qt::IntersectClip);
        painter.translate(layer.widget->mapTo(&widget_, QPoint()));
        effect->outsideDrawRatio_ = ratio;
        effect->carried_ = layer.shadows;
        effect->drawLayer(painter);
        effect->carried_.clear();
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
