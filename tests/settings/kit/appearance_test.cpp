/*
 * Checks the colours of the settings kit, from fixed tints up to what a widget paints. The first
 * tests compare plain values: the tints, the text colours derived from them and the named colours
 * of each scheme. The later ones build a KitEnvironment on a manual loop, change the scheme and
 * run the loop until idle before looking at a view, because views pick up the change from the
 * loop. The backdrop tests then look at rendered pixels and at a count of how often the picture
 * was drawn.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <chrono>

#include "settings/kit/aurora_background.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/kit_label.h"
#include "support/fake_desktop_appearance.h"
#include "support/manual_main_loop.h"

using namespace brim;

namespace {

// QColor keeps its channels as 16-bit integers, so expected colours must go through the same float
// conversion to be compared exactly.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

}  // namespace

TEST(GlossTint, ElevenPresetsWithTheirTwoColours) {
    struct Preset {
        // A reference, so the checks read the accessor's own object rather than a copy.
        const GlossTint& tint;
        QColor light, deep;
    };
    const std::array<Preset, 11> presets{{
        {GlossTint::green(), rgb(0.40, 0.88, 0.55), rgb(0.10, 0.66, 0.38)},
        {GlossTint::blue(), rgb(0.45, 0.68, 1.00), rgb(0.20, 0.40, 0.96)},
        {GlossTint::sky(), rgb(0.42, 0.84, 1.00), rgb(0.08, 0.55, 0.96)},
        {GlossTint::purple(), rgb(0.76, 0.56, 1.00), rgb(0.50, 0.30, 0.95)},
        {GlossTint::pink(), rgb(1.00, 0.58, 0.72), rgb(0.93, 0.27, 0.50)},
        {GlossTint::orange(), rgb(1.00, 0.78, 0.34), rgb(0.98, 0.50, 0.16)},
        {GlossTint::yellow(), rgb(1.00, 0.88, 0.40), rgb(0.96, 0.68, 0.10)},
        {GlossTint::teal(), rgb(0.40, 0.90, 0.85), rgb(0.06, 0.62, 0.66)},
        {GlossTint::indigo(), rgb(0.56, 0.56, 1.00), rgb(0.33, 0.28, 0.88)},
        {GlossTint::red(), rgb(1.00, 0.48, 0.44), rgb(0.88, 0.18, 0.22)},
        {GlossTint::graphite(), rgb(0.64, 0.66, 0.72), rgb(0.38, 0.40, 0.47)},
    }};
    for (const Preset& preset : presets) {
        EXPECT_EQ(preset.tint.light, preset.light);
        EXPECT_EQ(preset.tint.deep, preset.deep);
        EXPECT_EQ(preset.tint.light.alphaF(), 1);
    }
    // Addresses are compared here, not colours: two calls must hand out one shared object. Value
    // equality is the next check.
    EXPECT_EQ(&GlossTint::green(), &GlossTint::green());  // made once
    EXPECT_EQ(GlossTint::green(), (GlossTint{rgb(0.40, 0.88, 0.55), rgb(0.10, 0.66, 0.38)}));
    EXPECT_FALSE(GlossTint::green() == GlossTint::teal());
}

TEST(GlossTint, TintedTextIsDeepOnLightAndLightOnDarkMadeReadable) {
    // Yellow's light colour reads on the dark backdrop as it is; orange's deep one is too light
    // on the light backdrop, and is darkened without changing its hue.
    EXPECT_EQ(GlossTint::yellow().textColor(ColorScheme::dark), GlossTint::yellow().light);
    const QColor orange = GlossTint::orange().textColor(ColorScheme::light);
    EXPECT_NE(orange, GlossTint::orange().deep);
    // Changing the lightness and converting back to RGB rounds the channels, so the hue may drift
    // slightly.
    EXPECT_NEAR(orange.hueF(), GlossTint::orange().deep.hueF(), 0.01);
    EXPECT_LT(orange.lightnessF(), GlossTint::orange().deep.lightnessF());
}

TEST(KitColor, NamedColoursResolvePerScheme) {
    EXPECT_EQ(KitColor::primary().resolve(ColorScheme::light), QColor::fromRgbF(0, 0, 0, 0.85f));
    EXPECT_EQ(KitColor::primary().resolve(ColorScheme::dark), QColor::fromRgbF(1, 1, 1, 0.85f));
    // The argument multiplies the colour's own opacity rather than replacing it: 0.85 * 0.1 =
    // 0.085.
    EXPECT_NEAR(KitColor::primary(0.1).resolve(ColorScheme::dark).alphaF(), 0.085, 0.002);
    EXPECT_LT(KitColor::secondary().resolve(ColorScheme::light).alphaF(), KitColor::primary().resolve(ColorScheme::light).alphaF());
    EXPECT_NE(KitColor::red().resolve(ColorScheme::light), KitColor::red().resolve(ColorScheme::dark));
    const QColor fixed = GlossTint::pink().deep;
    // A KitColor made from a plain QColor has no variants, so the scheme leaves it unchanged.
    EXPECT_EQ(KitColor(fixed).resolve(ColorScheme::dark), fixed);
}

TEST(KitEnvironment, FollowsTheDesktopAndViewsRedrawInTheNewScheme) {
    test::ManualMainLoop loop;
    test::FakeDesktopAppearance desktop;
    // Set before the environment exists, so this covers the initial scheme; the setter further
    // down covers a change while running.
    desktop.scheme = ColorScheme::dark;
    KitEnvironment env(loop, desktop);
    EXPECT_EQ(env.colorScheme(), ColorScheme::dark);
    EXPECT_FALSE(env.reduceMotion());

    KitLabel label(env, QStringLiteral("Réglages"), kitFont(13, QFont::Medium), KitColor::primary());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), KitColor::primary().resolve(ColorScheme::dark));
    desktop.setColorScheme(ColorScheme::light);
    // The environment itself answers with the new scheme at once, before the loop has run.
    EXPECT_EQ(env.colorScheme(), ColorScheme::light);
    loop.runUntilIdle();  // views redraw from the loop
    EXPECT_EQ(label.palette().color(QPalette::WindowText), KitColor::primary().resolve(ColorScheme::light));

    desktop.setReduceMotion(true);
    EXPECT_TRUE(env.reduceMotion());
}

TEST(AuroraBackground, DrawnOncePerSizeScaleAndScheme) {
    test::ManualMainLoop loop;
    KitEnvironment env(loop);
    AuroraBackground backdrop(env);
    backdrop.resize(360, 360);
    auto render = [&](qreal scale) {
        // The image is sized in device pixels and then told its ratio, so the widget still paints
        // in its own 360-point coordinates: at scale 2 the image is 720 by 720.
        QImage image(backdrop.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        backdrop.render(&image);
        return image;
    };
    const QImage light = render(1);
    render(1);
    EXPECT_EQ(backdrop.renderCount(), 1);
    render(2);
    EXPECT_EQ(backdrop.renderCount(), 2);
    render(2);
    EXPECT_EQ(backdrop.renderCount(), 2);
    backdrop.resize(400, 360);
    render(2);
    EXPECT_EQ(backdrop.renderCount(), 3);

    // Size and scheme both change before the next render, so together they cost a single drawing,
    // the fourth.
    backdrop.resize(360, 360);
    env.setColorScheme(ColorScheme::dark);
    loop.runUntilIdle();
    EXPECT_EQ(backdrop.colorScheme(), ColorScheme::dark);
    const QImage dark = render(1);
    EXPECT_EQ(backdrop.renderCount(), 4);
    // The light backdrop is pale, the dark one deep; the blobs tint both.
    EXPECT_GT(light.pixelColor(180, 180).lightnessF(), 0.8);
    EXPECT_LT(qGray(dark.pixelColor(180, 180).rgb()), 90);
    EXPECT_NE(light.pixelColor(40, 40), light.pixelColor(320, 320));
    // Its content gets a palette for the scheme.
    EXPECT_LT(backdrop.palette().color(QPalette::Window).lightnessF(), 0.3);
}

TEST(AuroraBackground, BlobsAreSoftWithoutBlurringEveryFrame) {
    // The top-left blob (yellow) is centred at 18 % of the width, 20 % of the height, plus 20 and
    // 12 points; its colour fades smoothly outwards, with no step between neighbouring pixels.
    const QImage image = AuroraBackground::backdrop(QSize(800, 600), 1, ColorScheme::light);
    // 144 + 20 = 164 across and 120 + 12 = 132 down.
    const QPointF center(800 * 0.18 + 20, 600 * 0.20 + 12);
    int previousBlue = -1;
    // Samples lie three pixels apart, from x = 164 to x = 461, and blue may change by at most 3
    // levels of 255 between two of them. A hard edge would jump further.
    for (int dx = 0; dx < 300; dx += 3) {
        const QColor c = image.pixelColor(int(center.x()) + dx, int(center.y()));
        if (previousBlue >= 0) {
            EXPECT_LE(std::abs(c.blue() - previousBlue), 3) << dx;
        }
        previousBlue = c.blue();
    }
    // Yellow at the centre: less blue than red there.
    const QColor middle = image.pixelColor(center.toPoint());
    EXPECT_GT(middle.red() - middle.blue(), 20);
}
