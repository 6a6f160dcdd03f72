/*
 * Sets up KitTransition with the hidden scale and offset and a spring delayed by index, so index 2
 * starts 0.11 seconds after index 0.
 */
#include "settings/kit/entrance.h"

namespace brim {

EntranceModifier::EntranceModifier(KitEnvironment& environment, QWidget& target, int index, bool isVisible)
    : KitTransition(environment, target, {hiddenScale, hiddenOffset}, animation(index), isVisible), index_(index) {
    setFadesOnlyWithReducedMotion(true);
}

EntranceModifier* entrance(KitEnvironment& environment, QWidget& target, int index, bool isVisible) {
    return new EntranceModifier(environment, target, index, isVisible);
}

}  // namespace brim
