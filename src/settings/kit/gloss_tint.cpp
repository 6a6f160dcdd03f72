/*
 * Builds the preset colour pairs and picks a text colour that stays readable on a badge of the
 * same tint. A preset is made on the first call of its function and lives until the program ends,
 * so callers may keep the reference.
 */
#include "settings/kit/gloss_tint.h"

#include "settings/kit/kit_contrast.h"

namespace brim {

namespace {

// The first three numbers are the light colour, the last three the deep one, each from 0 to 1.
GlossTint tint(float lr, float lg, float lb, float dr, float dg, float db) {
    return {QColor::fromRgbF(lr, lg, lb), QColor::fromRgbF(dr, dg, db)};
}

}  // namespace

QColor GlossTint::textColor(ColorScheme scheme) const {
    // The deeper of the kit's badge washes (the count of notes has 14 %, a value badge 12 %).
    QColor badge = deep;
    // Only the copy becomes translucent; deep itself is still needed opaque as the text colour
    // below.
    badge.setAlphaF(0.14f);
    // The wash is laid over the least favourable backdrop first, because contrast has to be
    // measured against the colour that ends up behind the text.
    return readableOn(scheme == ColorScheme::dark ? light : deep, composited(badge, worstTextBackground(scheme)));
}

const GlossTint& GlossTint::green() {
    static const GlossTint t = tint(0.40f, 0.88f, 0.55f, 0.10f, 0.66f, 0.38f);
    return t;
}

const GlossTint& GlossTint::blue() {
    static const GlossTint t = tint(0.45f, 0.68f, 1.00f, 0.20f, 0.40f, 0.96f);
    return t;
}

const GlossTint& GlossTint::sky() {
    static const GlossTint t = tint(0.42f, 0.84f, 1.00f, 0.08f, 0.55f, 0.96f);
    return t;
}

const GlossTint& GlossTint::purple() {
    static const GlossTint t = tint(0.76f, 0.56f, 1.00f, 0.50f, 0.30f, 0.95f);
    return t;
}

const GlossTint& GlossTint::pink() {
    static const GlossTint t = tint(1.00f, 0.58f, 0.72f, 0.93f, 0.27f, 0.50f);
    return t;
}

const GlossTint& GlossTint::orange() {
    static const GlossTint t = tint(1.00f, 0.78f, 0.34f, 0.98f, 0.50f, 0.16f);
    return t;
}

const GlossTint& GlossTint::yellow() {
    static const GlossTint t = tint(1.00f, 0.88f, 0.40f, 0.96f, 0.68f, 0.10f);
    return t;
}

const GlossTint& GlossTint::teal() {
    static const GlossTint t = tint(0.40f, 0.90f, 0.85f, 0.06f, 0.62f, 0.66f);
    return t;
}

const GlossTint& GlossTint::indigo() {
    static const GlossTint t = tint(0.56f, 0.56f, 1.00f, 0.33f, 0.28f, 0.88f);
    return t;
}

const GlossTint& GlossTint::red() {
    static const GlossTint t = tint(1.00f, 0.48f, 0.44f, 0.88f, 0.18f, 0.22f);
    return t;
}

const GlossTint& GlossTint::graphite() {
    static const GlossTint t = tint(0.64f, 0.66f, 0.72f, 0.38f, 0.40f, 0.47f);
    return t;
}

}  // namespace brim
