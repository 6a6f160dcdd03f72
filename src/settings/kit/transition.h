#pragma once
// A view that comes and goes: hidden, it is transparent, scaled about its centre and moved down;
// made visible, it returns to its place along an animation, and goes back the same way when hidden
// again. The entrance of the settings views is one (entrance.h); the faces of the shortcut
// recorder and its clear button are others.
//
//     auto* face = new KitTransition(environment, *widget, {0.9, 0}, Animation::spring(0.3, 0.75), false);
//     face->setHidesTarget(true);
//     face->setIsVisible(true);
//
// While it plays, or while the view rests hidden, the view is drawn through a graphics effect; at
// rest and visible, it is drawn directly. Shadows cast from inside the view fade and move with it.
//
// The effect draws a snapshot of the view (SnapshotEffect), made when it starts and again only
// when a transition inside the view moves, so that a frame of the animation costs a copy of the
// snapshot and not a drawing of everything in the view. Other changes inside the view (a control
// under the pointer) show once the transition has ended.

#include <QGraphicsEffect>
#include <QList>
#include <QObject>
#include <QPointer>

#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

class QWidget;

namespace brim {

// A graphics effect that draws its widget from a snapshot (Qt draws a widget's effect source again
// for every frame). The snapshot is made anew after invalidateSnapshot(), a change of the widget's
// size, or a transition inside the widget starting or ending (invalidateSnapshotsAround).
//
// Transitions under way inside the widget are left out of the snapshot and drawn over it as
// layers, each from its own snapshot: a frame of an entrance inside a sliding tab then costs
// copies, not a new snapshot of the whole tab. Shadows that a layer casts onto a surface inside
// the widget are left out with it and go into the layer's own snapshot: they move, fade and scale
// with it (a layer drawn over the one before it has its shadow over that one too, where the
// surface would have it under; their entrances are 55 ms apart).
class SnapshotEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit SnapshotEffect(QWidget& widget, QObject* parent = nullptr);
    void invalidateSnapshot();
    // Whether `widget` is drawn as a layer over the snapshot.
    bool hasLayer(const QWidget& widget) const;

protected:
    // The widget as it looks now, in logical coordinates, and where it goes.
    const QPixmap& snapshot(QPoint* origin);
    // Draws the layers over the snapshot, with the painter set for the snapshot.
    void drawLayers(QPainter& painter);
    void sourceChanged(ChangeFlags flags) override;
    // Whether the widget is drawn as a layer of the snapshot effects around it (a transition under
    // way), and how.
    virtual bool isLayer() const { return false; }
    virtual void drawLayer(QPainter&) {}
    // Inside a snapshot that draws the widget as a layer: only the widget's own snapshot is made.
    bool isLeftOut() const { return leftOut_; }
    // While the snapshot is made outside a repaint of the window (a layer whose size changed), Qt
    // draws the widget through its effect: the effect then draws the widget as it is.
    bool isMakingSnapshot() const { return making_; }

private:
    void collectLayers(QWidget& parent);
    void setShadowsCarried(bool carried);
    // The widget and the shadows it carries, drawn here.
    QPixmap drawnWithShadows(qreal deviceRatio, QPoint* origin);

    struct Layer {
        QPointer<QWidget> widget;
        // Casters inside the layer whose shadows fall inside the widget: drawn with the layer.
        QList<QPointer<ShadowCaster>> shadows;
    };
    QWidget& widget_;
    QPixmap snapshot_;
    QPoint origin_;
    bool stale_ = true;
    bool leftOut_ = false;
    bool making_ = false;
    // While the snapshot around draws this one as a layer: the pixel ratio of its device.
    qreal outsideDrawRatio_ = 0;
    QList<Layer> layers_;
    // While the snapshot around draws this one as a layer: the shadows it carries; and those in
    // this one's snapshot.
    QList<QPointer<ShadowCaster>> carried_;
    QList<QPointer<ShadowCaster>> baked_;
};

// Makes the snapshot effects of `widget`'s ancestors draw anew: something inside them moved. With
// `asLayer`, the change is a frame of `widget`'s own transition, which the snapshots that draw it
// as a layer show without being made anew. A snapshot that draws as a layer the effect made anew
// holds too.
void invalidateSnapshotsAround(QWidget& widget, bool asLayer = false);

// A snapshot effect that only fades: the settings window's tabs as they slide.
class SnapshotOpacityEffect final : public SnapshotEffect {
    Q_OBJECT
public:
    explicit SnapshotOpacityEffect(QWidget& widget);  // owned by `widget`
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 1;
};

class KitTransition : public QObject {
    Q_OBJECT
public:
    // How the view looks while hidden, besides being transparent.
    struct Hidden {
        qreal scale = 1;   // about its centre
        qreal offset = 0;  // downwards, in points
    };

    // The target owns the transition.
    KitTransition(KitEnvironment& environment, QWidget& target, Hidden hidden, Animation animation, bool isVisible);
    ~KitTransition() override;

    QWidget& target() const { return target_; }
    bool isVisible() const { return isVisible_; }
    void setIsVisible(bool visible);

    // With reduced motion the view only fades: no scale, no offset. Off unless set.
    void setFadesOnlyWithReducedMotion(bool fadesOnly);
    // The target is hidden (QWidget::hide: no room in a layout, nothing for screen readers) once
    // the transition has taken it out, and shown again when it comes back. Off unless set.
    void setHidesTarget(bool hides);

    // As drawn now.
    qreal opacity() const;
    qreal offset() const;  // downwards, in points
    qreal scale() const;
    bool isAnimating() const { return progress_.isMoving(); }

private:
    void changed();
    bool motionReduced() const { return fadesOnly_ && reduceMotion_; }

    KitEnvironment& environment_;
    QWidget& target_;
    Hidden hidden_;
    Animation animation_;
    bool isVisible_;
    bool fadesOnly_ = false;
    bool hidesTarget_ = false;
    bool reduceMotion_ = false;
    QPointer<QGraphicsEffect> effect_;
    AnimatedValue progress_;  // 0 hidden, 1 visible
    bool wasMoving_ = false;
    TrackedRender render_;
};

}  // namespace brim
