#pragma once
// The entrance of a view: while not visible it is transparent, 16 points lower and slightly
// smaller; made visible, it rises into place along a spring, after a delay that grows with its
// index, so that views with higher indices arrive later, 55 ms apart. With reduced motion the
// entrance is a pure fade. The caller owns the visibility: it starts false while the view is not
// yet shown and becomes true to play the entrance.
//
//     auto* entering = entrance(environment, *section, 2, false);
//     ...
//     entering->setIsVisible(true);  // once the window is on screen
//
// While the entrance plays, the view is drawn through a graphics effect; at rest and visible, it is
// drawn directly. Its parent should leave 16 points below it for the offset (the spacing between
// sections and the bottom inset of a form do).

#include "settings/kit/transition.h"

class QWidget;

namespace brim {

class EntranceModifier : public KitTransition {
    Q_OBJECT
public:
    static constexpr double stagger = 0.055;  // seconds between two indices
    static constexpr qreal hiddenOffset = 16;
    static constexpr qreal hiddenScale = 0.985;
    static Animation animation(int index) { return Animation::spring(0.55, 0.82).delayed(index * stagger); }

    EntranceModifier(KitEnvironment& environment, QWidget& target, int index, bool isVisible);

    int index() const { return index_; }

private:
    int index_;
};

// Applies an entrance to `target` (which owns it) and returns it.
EntranceModifier* entrance(KitEnvironment& environment, QWidget& target, int index, bool isVisible);

}  // namespace brim
