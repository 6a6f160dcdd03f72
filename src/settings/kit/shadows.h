#pragma once
// Shadows that fall outside the view that casts them.
//
// A view of the kit casts its shadows onto a host behind it: the nearest surface among its
// ancestors (a glass card, the aurora backdrop; see makeShadowHost), the content widget of a
// scroll area, or the window. The host draws them over its own background and under its
// children, so a shadow is never cut at the edge of the small view that casts it, and the view
// needs no room for it in the layout. Views cast through a ShadowCaster:
//
//     caster_.setShadows({{capsulePath(frame), faded(tint.deep, 0.38), 5, {0, 2}}});
//
// A shadow follows its view when the view or one of its ancestors moves, shows or hides, and
// fades and moves with an entrance under way (see ShiftingEffect). Rendered shadows are kept
// until they change, so repainting costs a blit.

#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QTransform>

#include <optional>
#include <vector>

#include "ui/painting.h"

class QPainter;
class QWidget;

namespace brim {

struct KitShadow {
    QPainterPath path;   // the shape, in the caster's coordinates; or
    QImage mask;         // an image whose alpha is the shape, drawn into `maskRect`
    QRectF maskRect;
    QTransform transform;  // applied to the shape first (the caster's own scale or rotation)
    QColor color;
    qreal radius = 0;    // blur, as the standard deviation of the Gaussian, in points
    QPointF offset;

    // The shape as a rounded rectangle, when it is one (the path is then its path): its shadow
    // costs the same at any size.
    std::optional<RoundedRect> rounded;

    KitShadow() = default;
    KitShadow(QPainterPath shape, QColor shadowColor, qreal blur, QPointF shift)
        : path(std::move(shape)), color(shadowColor), radius(blur), offset(shift) {}
    KitShadow(const RoundedRect& shape, QColor shadowColor, qreal blur, QPointF shift)
        : path(shape.path()), color(shadowColor), radius(blur), offset(shift), rounded(shape) {}

    bool operator==(const KitShadow& other) const;
};

// A graphics effect that fades or moves the drawing of its widget. Shadows cast from inside that
// widget onto a host outside it fade and move with it.
class ShiftingEffect {
public:
    virtual ~ShiftingEffect() = default;
    virtual qreal drawnOpacity() const = 0;
    virtual QPointF drawnOffset() const = 0;
};

// Makes `widget` a host: shadows cast by views inside it fall onto it.
void makeShadowHost(QWidget& widget);

class ShadowCaster final : public QObject {
    Q_OBJECT
public:
    explicit ShadowCaster(QWidget& owner);
    ~ShadowCaster() override;

    // The casters whose owner is `widget` or lies inside it (cheaper than searching the widget's
    // tree, which the transitions do at every frame).
    static QList<ShadowCaster*> castersIn(const QWidget& widget);

    const QList<KitShadow>& shadows() const { return shadows_; }
    // Replaces the shadows; the host repaints where they were and where they are now.
    void setShadows(QList<KitShadow> shadows);

    // The widget the shadows fall onto now; none while the owner has no suitable ancestor.
    QWidget* host();

    // Draws the shadows with `painter`, which paints on the host. Used by the host's layer; does
    // nothing while the shadows are carried.
    void paintOnHost(QPainter& painter);
    // While a snapshot around draws a transition under way as a layer, the shadows cast from
    // inside it onto a host inside the snapshot go with the layer's own snapshot (they move,
    // fade and scale with it): the host leaves them out (see SnapshotEffect).
    void setCarried(bool carried) { carried_ = carried; }
    // Draws the shadows into the snapshot of `layer` (an ancestor of the caster below the host),
    // with `painter` in the layer's coordinates: placed as the host would have them, less what
    // the layer's own effect does to them (the layer's drawing does it).
    void paintInLayer(QPainter& painter, const QWidget& layer);
    // What the shadows can darken in `layer`'s coordinates, placed as paintInLayer draws them.
    QRect reachIn(const QWidget& layer) const;
    // Repaints the host where the shadows were and where they are now; for changes the caster
    // cannot see, such as an entrance moving one of its ancestors.
    void repaintHost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Placement {
        QPointF position;  // of the owner's origin, in the host
        qreal opacity = 1;
    };
    struct Rendered {
        KitShadow shadow;
        QTransform linear;
        QImage image;
        QPoint origin;  // device pixel of the image's corner, relative to the owner's origin
    };
    void attach();
    void detach();
    // The shadow `index` rendered through `linear`, kept until the shadow or the transform changes.
    const Rendered& rendered(qsizetype index, const QTransform& linear);
    // Where the owner is in `widget`, an ancestor, with the effects between them but `widget`'s.
    Placement placementIn(const QWidget& widget) const;
    QRect boundsOnHost() const;
    void paint(QPainter& painter, const Placement& place);

    QWidget& owner_;
    QList<KitShadow> shadows_;
    QPointer<QWidget> host_;
    QList<QPointer<QWidget>> watched_;  // the owner and its ancestors below the host
    QRect lastBounds_;
    std::vector<Rendered> cache_;
    bool carried_ = false;
};

}  // namespace brim
