#pragma once
// What the kit's buttons share: the environment, the pointer hovering over them and the press,
// each animated, the keyboard focus ring, and room around the frame for growing under the pointer.
// Subclasses paint the face.

#include <QAbstractButton>

#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/kit_environment.h"

namespace brim {

class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    bool isHovering() const { return hovering_; }
    // 0 at rest, 1 under the pointer; springs may overshoot a little.
    qreal hoverProgress() const { return hover_.value(); }
    // 0 released, 1 pressed.
    qreal pressProgress() const { return press_.value(); }
    bool isAnimating() const { return hover_.isMoving() || press_.isMoving(); }

    // Hover and press as the pointer would make them, for the views that stand in for the pointer.
    void setHovering(bool hovering);
    // Stops hovering at once, without the animation: the button moved away from under a pointer
    // that stayed still.
    void dropHover();

protected:
    KitButton(KitEnvironment& environment, Animation hoverAnimation, QWidget* parent);

    KitEnvironment& environment() const { return environment_; }
    ColorScheme scheme() const { return scheme_; }

    // Whether the pointer entering makes the button hover; by default always.
    virtual bool hoversWhenEntered() const { return true; }
    void setPressAnimation(const Animation& animation) { pressAnimation_ = animation; }
    // Called after the scheme, the enabled state, the hover or the press changed, and on every
    // frame of their animations, before the repaint: subclasses update their shadows here.
    virtual void appearanceChanged() {}

    // True while the button has the keyboard focus that the keyboard gave it.
    bool showsFocusRing() const;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void changed();

    KitEnvironment& environment_;
    ColorScheme scheme_ = ColorScheme::light;
    Animation hoverAnimation_;
    Animation pressAnimation_;
    bool hovering_ = false;
    AnimatedValue hover_;
    AnimatedValue press_;
    TrackedRender render_;
};

}  // namespace brim
