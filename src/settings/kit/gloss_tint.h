#pragma once
// The kit's colour pairs. Each tint has a lighter colour, where its gradients start, and a deeper
// one, where they end and whose shade its shadows take. The eleven presets are the same in the
// light and the dark scheme.

#include <QColor>

#include "platform/desktop_appearance.h"

namespace brim {

struct GlossTint {
    QColor light;
    QColor deep;

    static const GlossTint& green();
    static const GlossTint& blue();
    static const GlossTint& sky();
    static const GlossTint& purple();
    static const GlossTint& pink();
    static const GlossTint& orange();
    static const GlossTint& yellow();
    static const GlossTint& teal();
    static const GlossTint& indigo();
    static const GlossTint& red();
    static const GlossTint& graphite();

    // The colour of tinted text in `scheme`: the deep colour on light backgrounds, the light one
    // on dark backgrounds, made darker or lighter (same hue) where needed to read at 4.5:1 on a
    // badge of the tint (the deep colour at 12 or 14 %) over any part of the windows' backdrop.
    QColor textColor(ColorScheme scheme) const;

    friend bool operator==(const GlossTint&, const GlossTint&) = default;
};

}  // namespace brim
