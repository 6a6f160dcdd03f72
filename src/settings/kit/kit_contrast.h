#pragma once
// The contrast of the kit's texts. A text that carries information reaches 4.5:1 against what it
// is drawn on (3:1 for large text), in both schemes, as the web's accessibility guidelines measure
// it: the ratio of the relative luminances plus 0.05. A coloured text keeps its hue: on a light
// background it only gets darker, on a dark one only lighter.
//
// What a text may lie on at worst is the windows' backdrop where it is darkest (light scheme) or
// lightest (dark scheme): the glass cards only lighten it in the light scheme and barely change
// it in the dark one.

#include <QColor>

#include "platform/desktop_appearance.h"

namespace brim {

inline constexpr double textContrast = 4.5;
inline constexpr double largeTextContrast = 3;

// The relative luminance of an sRGB colour (its alpha ignored): 0 black, 1 white.
double relativeLuminance(const QColor& color);
// From 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// `top` drawn over the opaque `bottom`.
QColor composited(const QColor& top, const QColor& bottom);

// The darkest (light scheme) or lightest (dark scheme) colour of the windows' backdrop.
QColor worstTextBackground(ColorScheme scheme);

// `color` as a text on `background` that reaches `ratio`: a translucent colour first made more
// opaque, then darkened (light background) or lightened (dark background), keeping its hue.
// Unchanged when it reaches the ratio already.
QColor readableOn(const QColor& color, const QColor& background, double ratio = textContrast);

}  // namespace brim
