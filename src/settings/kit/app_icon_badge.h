#pragma once
// The application's icon as a badge: it grows from 0.6 and fades in when it first appears, tilts
// and grows a little under the pointer with a warm shadow, and a band of light sweeps across it
// shortly after it appears and each time the pointer enters. With reduced motion the light never
// sweeps; the badge still grows in and reacts to the pointer. It is decorative: screen readers
// skip it.

#include <QImage>
#include <QWidget>

#include "platform/lifetime.h"
#include "settings/kit/animation.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

namespace brim {

class AppIconBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr double appearSweepDelay = 0.45;
    static constexpr std::chrono::milliseconds sweepReset{30};
    static constexpr double sweepDuration = 1.1;

    AppIconBadge(KitEnvironment& environment, qreal size, QWidget* parent = nullptr);

    qreal badgeSize() const { return size_; }
    // Where the band of light is: -1 left of the icon (before the first sweep), 1 right of it
    // (after a sweep), in between while it crosses.
    qreal sweep() const { return sweep_.value(); }
    bool hasAppeared() const { return appeared_; }
    bool isHovering() const { return hovering_; }
    qreal badgeScale() const;
    qreal badgeOpacity() const;
    qreal rotation() const;  // degrees
    bool isAnimating() const { return sweep_.isMoving() || appear_.isMoving() || hover_.isMoving(); }

    // The icon of the running application: its window icon, else the drawn glyph it installs as
    // its icon.
    static QImage applicationIcon(qreal side, qreal scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QImage composedLayer(qreal scale) const;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startSweep(double delay);
    QTransform badgeTransform() const;
    void refresh();

    KitEnvironment& environment_;
    qreal size_;
    bool appeared_ = false;
    bool hovering_ = false;
    AnimatedValue appear_;
    AnimatedValue hover_;
    AnimatedValue sweep_;
    QImage icon_;  // the icon at the last scale drawn, for the shadow's shape
    // The icon and its band of light as last drawn, at this scale and place of the band.
    QImage layer_;
    qreal layerScale_ = 0;
    qreal layerSweep_ = 0;
    ShadowCaster caster_;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
