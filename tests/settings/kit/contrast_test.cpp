// The contrast of the kit's texts, computed from the tints and the schemes' colours, against the
// windows' backdrop where it is worst: 4.5:1 for every text that carries information.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <array>

#include "settings/kit/aurora_background.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_contrast.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "support/fake_desktop_appearance.h"
#include "support/manual_main_loop.h"

using namespace brim;

namespace {

// Tests loop over this array so that each check runs in both schemes.
constexpr ColorScheme schemes[] = {ColorScheme::light, ColorScheme::dark};

const char* nameOf(ColorScheme scheme) { return scheme == ColorScheme::dark ? "sombre" : "clair"; }

struct NamedTint {
    const char* name;
    const GlossTint& tint;
};

// Built on the first call and then shared. The entries hold references to the presets, and the
// names serve to tell failures apart in the trace.
const std::array<NamedTint, 11>& tints() {
    static const std::array<NamedTint, 11> list{{{"green", GlossTint::green()},
                                                 {"blue", GlossTint::blue()},
                                                 {"sky", GlossTint::sky()},
                                                 {"purple", GlossTint::purple()},
                                                 {"pink", GlossTint::pink()},
                                                 {"orange", GlossTint::orange()},
                                                 {"yellow", GlossTint::yellow()},
                                                 {"teal", GlossTint::teal()},
                                                 {"indigo", GlossTint::indigo()},
                                                 {"red", GlossTint::red()},
                                                 {"graphite", GlossTint::graphite()}}};
    return list;
}

// Scales the opacity the colour already has, so an opaque tint with 0.14 ends up at 0.14 and a
// translucent one ends up lower still.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

}  // namespace

TEST(Contrast, RatiosAsTheGuidelinesMeasureThem) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance: 1.05 / 0.05 = 21 for
    // black on white, and 1 for two equal colours, which are the ends of the scale.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21, 1e-6);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1, 1e-9);
    // A well-known borderline grey, just above the 4.5 that normal text needs on white. It catches
    // a wrong channel curve, which black and white alone would not.
    EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // Half of 255 is 127.5, and the blend is expected to land on 127.
    EXPECT_EQ(composited(QColor::fromRgbF(0, 0, 0, 0.5f), Qt::white).rgb(), QColor(127, 127, 127).rgb());
}

TEST(Contrast, AReadableColourKeepsItsHueAndOnlyChangesWhereItMust) {
    for (const NamedTint& t : tints()) {
        SCOPED_TRACE(t.name);
        const QColor onLight = readableOn(t.tint.deep, Qt::white);
        EXPECT_GE(contrastRatio(onLight, Qt::white), textContrast);
        // On a light ground a colour may only get darker, and on a dark one only lighter. Equality
        // is allowed because a tint that reads already stays as it is.
        EXPECT_LE(onLight.lightnessF(), t.tint.deep.lightnessF());
        const QColor onDark = readableOn(t.tint.light, QColor(20, 20, 30));
        EXPECT_GE(contrastRatio(onDark, QColor(20, 20, 30)), textContrast);
        EXPECT_GE(onDark.lightnessF(), t.tint.light.lightnessF());
        // The hue of a near-grey swings widely with a rounding of one level, so it is not
        // compared. Graphite's deep colour is the one left out: (0.47 - 0.38) / 0.47 is about
        // 0.19.
        if (t.tint.deep.hsvSaturationF() > 0.2) {
            EXPECT_NEAR(onLight.hueF(), t.tint.deep.hueF(), 0.01);
            EXPECT_NEAR(onDark.hueF(), t.tint.light.hueF(), 0.01);
        }
    }
    // Readable already: unchanged; translucent: more opaque first.
    EXPECT_EQ(readableOn(Qt::black, Qt::white), QColor(Qt::black));
    // Black at 0.3 over white gives a light grey with a ratio of about 2.1, too low for text.
    // Raising the opacity is enough to fix that, so the ink itself must stay black.
    const QColor grey = readableOn(QColor::fromRgbF(0, 0, 0, 0.3f), Qt::white);
    EXPECT_GT(grey.alphaF(), 0.3);
    EXPECT_EQ(grey.red(), 0);
}

TEST(Contrast, TheWorstBackgroundsAreTheBackdropsExtremes) {
    // Every pixel of both windows' backdrops is at least as light (light scheme) or as dark (dark
    // scheme) as the background the texts are checked against.
    for (const QSize size : {QSize(780, 702), QSize(360, 332)}) {
        for (const ColorScheme scheme : schemes) {
            SCOPED_TRACE(nameOf(scheme));
            const QImage backdrop = AuroraBackground::backdrop(size, 1, scheme);
            const double worst = relativeLuminance(worstTextBackground(scheme));
            // Starts at the opposite end of the luminance range, so the first pixel replaces it:
            // the search is for the lightest pixel in the dark scheme and the darkest in the light
            // one.
            double extreme = scheme == ColorScheme::dark ? 0 : 1;
            // The whole picture is scanned because the blobs overlap, and the extreme may lie
            // anywhere, not just at a blob's centre.
            for (int y = 0; y < backdrop.height(); ++y) {
                for (int x = 0; x < backdrop.width(); ++x) {
                    const double l = relativeLuminance(backdrop.pixelColor(x, y));
                    extreme = scheme == ColorScheme::dark ? std::max(extreme, l) : std::min(extreme, l);
                }
            }
            if (scheme == ColorScheme::dark)
                EXPECT_LE(extreme, worst);
            else
                EXPECT_GE(extreme, worst);
        }
    }
}

TEST(Contrast, EveryTextThatCarriesInformationReads) {
    struct Text {
        QString name;
        QColor color;
        QColor surface;  // what lies between the text and the backdrop (a badge's wash), or clear
        // Comes last so that entries can leave it out; the section title is the one that gives its
        // own, for large text.
        double required = textContrast;
    };
    for (const ColorScheme scheme : schemes) {
        const bool dark = scheme == ColorScheme::dark;
        QList<Text> texts{
            {QStringLiteral("primary"), KitColor::primary().resolve(scheme), Qt::transparent},
            {QStringLiteral("section title"), KitColor::primary(0.85).resolve(scheme), Qt::transparent, largeTextContrast},
            {QStringLiteral("secondary"), KitColor::secondary().resolve(scheme), Qt::transparent},
            {QStringLiteral("error"), KitColor::red().resolve(scheme), Qt::transparent},
            {QStringLiteral("publisher link, start"), readableOn(QColor::fromRgbF(0.42f, 0.36f, 0.90f), worstTextBackground(scheme)),
             Qt::transparent},
            {QStringLiteral("count of notes"), GlossTint::orange().textColor(scheme), withAlpha(GlossTint::orange().deep, 0.14)},
        };
        // Two entries for each of the 11 tints join the six above, which makes 28 texts per
        // scheme.
        for (const NamedTint& t : tints()) {
            // A value badge (the version, a percentage), and a status line in the tint.
            texts.append({QStringLiteral("badge %1").arg(QLatin1String(t.name)), t.tint.textColor(scheme),
                          withAlpha(t.tint.deep, 0.12)});
            texts.append({QStringLiteral("status %1").arg(QLatin1String(t.name)), t.tint.textColor(scheme), Qt::transparent});
        }
        for (const Text& text : texts) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(text.name, QLatin1String(nameOf(scheme))).toStdString());
            // The order matters: the wash goes on the backdrop first, then the ink on that result.
            // Blending the ink straight onto the backdrop would measure it against a ground the
            // reader never sees. A transparent surface leaves the backdrop unchanged.
            const QColor ground = composited(text.surface, worstTextBackground(scheme));
            const QColor ink = composited(text.color, ground);
            EXPECT_GE(contrastRatio(ink, ground), text.required) << (dark ? "dark" : "light");
        }
        // The white label of a button, on either end of its capsule with the sheen over it where
        // the letters' tops are.
        for (const NamedTint& t : tints()) {
            SCOPED_TRACE(QStringLiteral("button %1").arg(QLatin1String(t.name)).toStdString());
            for (const QColor& end : {t.tint.light, t.tint.deep}) {
                // The sheen lightens the capsule and so lowers the contrast of a white label,
                // which makes this blend the hard case. Checking the bare surface would pass
                // colours that fail on screen.
                const QColor under = composited(white(0.15), GlossButtonStyle::surface(end));
                EXPECT_GE(contrastRatio(Qt::white, under), textContrast);
                // The surface may be darkened to carry white text, but it must remain recognisably
                // the tint.
                EXPECT_NEAR(GlossButtonStyle::surface(end).hueF(), end.hueF(), 0.01);
            }
        }
    }
}

TEST(Contrast, ADisabledButtonLooksDisabledInBothSchemes) {
    // Drawn on the scheme's backdrop: the enabled button's label stands out from its capsule, the
    // disabled one's is faded with it into a grey, in the dark scheme too.
    test::ManualMainLoop loop;
    for (const ColorScheme scheme : schemes) {
        SCOPED_TRACE(nameOf(scheme));
        test::FakeDesktopAppearance desktop;
        // Must be set before the environment is built from this desktop, or the button would start
        // in the other scheme.
        desktop.scheme = scheme;
        KitEnvironment env(loop, desktop);
        struct Look {
            double labelContrast;  // the lightest against the darkest pixel of the face
            double saturation;     // the most coloured pixel
        };
        // Draws one button off screen and measures its face. Each call builds a new button, so no
        // state carries over from the enabled look to the disabled one.
        const auto look = [&](bool enabled) {
            GlossButton button(env, QStringLiteral("Rechercher maintenant"), GlossButtonStyle{GlossTint::teal()});
            button.setEnabled(enabled);
            button.resize(button.sizeHint());
            // Lets pending updates run first, so the picture shows the settled enabled or disabled
            // state.
            loop.runUntilIdle();
            QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
            // The image starts out as the backdrop, and the render flags leave out the widget's
            // window background, so translucent parts blend with the colour they would really lie
            // on.
            image.fill(worstTextBackground(scheme));
            button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // Inside the capsule, clear of its round ends.
            const QRect capsule = kitFrame(button).toRect();
            const int end = capsule.height() / 2;
            // Half the height is the radius of the round ends. Without this inset, backdrop pixels
            // at the corners and the rim would count as the lightest or darkest of the face.
            const QRect face = capsule.adjusted(end, 3, -end, -3);
            double lightest = 0, darkest = 1, saturation = 0;
            for (int y = face.top(); y <= face.bottom(); ++y) {
                // QRect's right() and bottom() are the last pixels inside, hence <= in both loops.
                for (int x = face.left(); x <= face.right(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    lightest = std::max(lightest, relativeLuminance(pixel));
                    darkest = std::min(darkest, relativeLuminance(pixel));
                    saturation = std::max(saturation, double(pixel.hsvSaturationF()));
                }
            }
            // The contrast formula applied to the face's two extremes. A flat face with no visible
            // label would give 1.
            return Look{(lightest + 0.05) / (darkest + 0.05), saturation};
        };
        const Look enabled = look(true), disabled = look(false);
        EXPECT_GE(enabled.labelContrast, textContrast);
        // Both limits are relative to the enabled button, so they hold whatever the tint's own
        // contrast and saturation are in that scheme.
        EXPECT_LT(disabled.labelContrast, enabled.labelContrast / 2);
        EXPECT_GT(enabled.saturation, 0.5);
        EXPECT_LT(disabled.saturation, enabled.saturation / 2);
    }
}
