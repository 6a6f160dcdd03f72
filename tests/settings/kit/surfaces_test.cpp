/*
 * Renders card, icon chip and badge widgets into images and compares pixels, shadow values and
 * animation state with fixed expectations. The fixtures build one environment on a hand-driven
 * loop, so animation time passes when a test advances that loop and the checks can name exact
 * moments. Colour scheme and reduced motion are switched through the environment, and static
 * helpers such as the shadow lists are also checked by value without a widget. Three of the badge
 * tests end by requiring an empty loop, which catches an animation that never comes to rest.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

#include "settings/kit/app_icon_badge.h"
#include "settings/kit/aurora_background.h"
#include "settings/kit/glass_card.h"
#include "settings/kit/icon_chip.h"
#include "settings/kit/settings_rows.h"
#include "support/manual_main_loop.h"

using namespace brim;
using namespace std::chrono_literals;

namespace {

// The image holds size times scale device pixels, while the pixel ratio keeps painting in logical
// units. A 300 x 300 widget at scale 2 gives 600 x 600 pixels, so callers must scale their
// coordinates before reading a pixel.
QImage rendered(QWidget& widget, qreal scale = 1) {
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

class SurfacesTest : public ::testing::Test {
protected:
    // Must stay above env, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    test::ManualMainLoop loop;
    KitEnvironment env{loop};
};

}  // namespace

TEST_F(SurfacesTest, CardShadowFallsBelowTheCardOntoItsHost) {
    env.setColorScheme(ColorScheme::dark);
    QWidget host;
    host.resize(300, 300);
    // The card is made inside its holder before the holder joins the host.
    auto* holder = new QWidget;
    // In host coordinates the holder covers y 40 to 160 and the card, offset by 10 inside it, y 50
    // to 150. The probes below rely on these edges.
    holder->setGeometry(40, 40, 220, 120);
    auto* card = new GlassCard(env, 16, std::nullopt, holder);
    card->setGeometry(10, 10, 200, 100);
    holder->setParent(&host);
    host.show();
    for (qreal scale : {1.0, 2.0}) {
        const QImage image = rendered(host, scale);
        // One channel serves as brightness. Logical (150, 156) reads pixel (300, 312) at scale 2.
        auto at = [&](int x, int y) { return image.pixelColor(int(x * scale), int(y * scale)).red(); };
        // Taken 140 below the card's lower edge, far enough to stand for the host without shadow.
        const int background = at(150, 290);
        // Below the card (it ends at y 150), darker than as far above it (it starts at y 50).
        EXPECT_LT(at(150, 156), background - 30) << scale;
        EXPECT_GT(at(150, 44), at(150, 156) + 15) << scale;
        // Also outside the widget that holds the card (it ends at y 160): the host draws it.
        EXPECT_LT(at(150, 164), background - 20) << scale;
    }
}

TEST_F(SurfacesTest, CardLooksFollowTheSchemeAndTheHighlight) {
    const QRectF rect(0, 0, 200, 100);
    const QList<KitShadow> light = GlassCard::shadows(rect, 16, std::nullopt, ColorScheme::light);
    const QList<KitShadow> dark = GlassCard::shadows(rect, 16, std::nullopt, ColorScheme::dark);
    const QList<KitShadow> lit = GlassCard::shadows(rect, 16, GlossTint::pink().deep, ColorScheme::light);
    ASSERT_EQ(light.size(), 2);
    EXPECT_EQ(light[0].radius, 14);
    EXPECT_EQ(light[0].offset, QPointF(0, 6));
    EXPECT_NEAR(light[0].color.alphaF(), 0.09, 0.005);
    EXPECT_NEAR(dark[0].color.alphaF(), 0.4, 0.005);
    EXPECT_NEAR(light[1].color.alphaF(), 0.04, 0.005);
    EXPECT_NEAR(dark[1].color.alphaF(), 0.25, 0.005);
    EXPECT_EQ(light[1].radius, 1.5);
    EXPECT_EQ(lit[0].radius, 12);
    // rgb() leaves alpha out, so this compares the tint alone and the next line checks its
    // strength.
    EXPECT_EQ(lit[0].color.rgb(), GlossTint::pink().deep.rgb());
    EXPECT_NEAR(lit[0].color.alphaF(), 0.3, 0.005);

    // A card on screen changes with the scheme: its wash and its shadows.
    QWidget host;
    host.resize(240, 160);
    auto* card = new GlassCard(env, 16, std::nullopt, &host);
    card->setGeometry(20, 20, 200, 100);
    host.show();
    // A point inside the card, 70 below its top edge, so it shows the wash rather than the border.
    const QColor inLight = rendered(host).pixelColor(120, 90);
    env.setColorScheme(ColorScheme::dark);
    // Lets work queued by the scheme change run before the card's shadows and pixels are read.
    loop.runUntilIdle();
    EXPECT_NEAR(card->caster().shadows().first().color.alphaF(), 0.4, 0.005);
    const QColor inDark = rendered(host).pixelColor(120, 90);
    EXPECT_GT(inLight.lightness(), inDark.lightness() + 20);

    // With a highlight, the border takes it.
    auto* highlighted = new GlassCard(env, 16, GlossTint::pink().deep, &host);
    highlighted->setGeometry(20, 20, 200, 100);
    // A child added to a parent already on screen stays hidden until shown. It covers the first
    // card exactly, so the probe on its top row meets the new border.
    highlighted->show();
    const QColor border = rendered(host).pixelColor(120, 20);
    EXPECT_GT(border.red(), border.green() + 40);
}

TEST_F(SurfacesTest, IconChipKeepsItsProportionsAtAnySize) {
    for (const qreal size : {12.0, 26.0, 44.0}) {
        // Radius and offset scale with the chip while opacity stays fixed: size 26 gives a radius
        // of 5.2 and an offset of 2.34.
        const KitShadow shadow = IconChip::shadow(QRectF(0, 0, size, size), GlossTint::blue());
        EXPECT_DOUBLE_EQ(shadow.radius, 0.2 * size);
        EXPECT_DOUBLE_EQ(shadow.offset.y(), 0.09 * size);
        EXPECT_NEAR(shadow.color.alphaF(), 0.45, 0.005);

        QImage tile(QSize(int(size) * 2, int(size) * 2), QImage::Format_ARGB32_Premultiplied);
        tile.setDevicePixelRatio(2);
        tile.fill(Qt::transparent);
        {
            // The block ends the painter before the tile's pixels are read.
            QPainter painter(&tile);
            IconChip::paint(painter, QRectF(0, 0, size, size), QStringLiteral("power"), GlossTint::blue());
        }
        // Rounded corners (radius 0.29 of the size), a full tile along the middle of its edges.
        EXPECT_EQ(tile.pixelColor(0, 0).alpha(), 0) << size;
        EXPECT_EQ(tile.pixelColor(tile.width() / 2, 1).alpha(), 255) << size;
        // This index is in device pixels, so it is half the corner radius in points: for size 44,
        // pixel 12 lies 6 points from both edges, on the diagonal but inside the arc.
        EXPECT_GT(tile.pixelColor(int(0.29 * size), int(0.29 * size)).alpha(), 200) << size;
    }
}

TEST_F(SurfacesTest, IconChipInARowCastsItsShadowOntoTheCard) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* section = new SettingsSection(env, QStringLiteral("Démarrage"), QStringLiteral("sunrise.fill"), GlossTint::green());
    section->addWidget(new SettingsRow(env, QStringLiteral("power"), GlossTint::green(), QStringLiteral("Titre"), std::nullopt, nullptr));
    layout->addWidget(section);
    window.show();
    loop.runUntilIdle();
    auto* chip = window.findChild<IconChip*>();
    ASSERT_NE(chip, nullptr);
    // Two levels of hosting are checked: the chip's shadow is drawn by the card, and the card's
    // own shadow by the window around the section.
    EXPECT_EQ(chip->findChild<ShadowCaster*>()->host(), &section->card());
    EXPECT_EQ(section->card().caster().shadows().size(), 2);
    EXPECT_EQ(const_cast<ShadowCaster&>(section->card().caster()).host(), &window);
}

namespace {

class BadgeTest : public SurfacesTest {
protected:
    // Sends the event straight to the badge, and sendEvent returns after delivery, so the real
    // cursor plays no part.
    void enter() {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(badge, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(badge, &event);
    }

    QWidget window;
    // The window owns and deletes the badge. The environment sits in the base class and so
    // outlives both.
    AppIconBadge* badge = new AppIconBadge(env, 104, &window);
};

}  // namespace

TEST_F(BadgeTest, GrowsInOnAppearingThenTheLightSweepsAcross) {
    EXPECT_EQ(badge->badgeOpacity(), 0);
    EXPECT_DOUBLE_EQ(badge->badgeScale(), 0.6);
    EXPECT_EQ(badge->sweep(), -1);
    window.show();
    // Appearing is registered by show() itself, before the loop has moved.
    EXPECT_TRUE(badge->hasAppeared());
    loop.advance(200ms);
    EXPECT_GT(badge->badgeScale(), 0.6);
    EXPECT_GT(badge->badgeOpacity(), 0);
    EXPECT_EQ(badge->sweep(), -1);

    // The sweep: 0.45 s after appearing, a jump back to -1, 0.03 s later an ease-in-out of 1.1 s.
    loop.advance(450ms + 30ms - 200ms);
    // 200 + 280 puts the clock at 480 ms, the very start of the sweep, where it still stands at
    // -1.
    EXPECT_EQ(badge->sweep(), -1);
    loop.advance(550ms);
    EXPECT_NEAR(badge->sweep(), 0, 1e-6);  // half-way, at the middle of the curve
    loop.advance(550ms);
    EXPECT_EQ(badge->sweep(), 1);
    EXPECT_DOUBLE_EQ(badge->badgeScale(), 1);
    EXPECT_EQ(badge->badgeOpacity(), 1);
    loop.advance(1s);
    EXPECT_FALSE(badge->isAnimating());
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(BadgeTest, EachEntrySweepsAtOnceAndTiltsTheBadge) {
    window.show();
    // The first sweep ends at 480 + 1100 = 1580 ms, so three seconds leave the badge at rest.
    loop.advance(3s);
    EXPECT_EQ(badge->sweep(), 1);  // rests on the right after a sweep
    enter();
    // Hovering skips the 450 ms wait of the first appearance: 30 ms later the light is already
    // back on the left.
    loop.advance(30ms);
    EXPECT_EQ(badge->sweep(), -1);
    loop.advance(300ms);
    const qreal first = badge->sweep();
    EXPECT_GT(first, -1);
    // Entering again while the light crosses starts another sweep over it: the last one wins.
    leave();
    enter();
    loop.advance(30ms);
    // The interrupted sweep had passed -1 by now, so reading -1 again proves the restart.
    EXPECT_EQ(badge->sweep(), -1);
    loop.advance(2s);
    EXPECT_EQ(badge->sweep(), 1);
    EXPECT_NEAR(badge->badgeScale(), 1.06, 1e-3);
    EXPECT_NEAR(badge->rotation(), -3, 1e-3);
    leave();
    loop.advance(2s);
    EXPECT_NEAR(badge->rotation(), 0, 1e-9);
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(BadgeTest, ReducedMotionNeverSweepsButStillGrowsAndTilts) {
    // Set before show(), so the entrance already runs under reduced motion.
    env.setReduceMotion(true);
    window.show();
    loop.advance(100ms);
    EXPECT_GT(badge->badgeScale(), 0.6);
    enter();
    loop.advance(3s);
    // A finished sweep rests at 1, so finding the initial -1 after three seconds shows that none
    // ran.
    EXPECT_EQ(badge->sweep(), -1);
    EXPECT_NEAR(badge->badgeScale(), 1.06, 1e-3);
    EXPECT_NEAR(badge->rotation(), -3, 1e-3);
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(BadgeTest, CastsAWarmShadowThatDeepensUnderThePointer) {
    window.show();
    loop.advance(3s);
    // A copy by value, so hovering later cannot alter it. For size 104 the radius is 18.72 at rest
    // and 24.96 under the pointer.
    const KitShadow resting = badge->findChild<ShadowCaster*>()->shadows().first();
    EXPECT_NEAR(resting.color.alphaF(), 0.35, 0.005);
    EXPECT_NEAR(resting.radius, 0.18 * 104, 1e-6);
    EXPECT_NEAR(resting.offset.y(), 0.06 * 104, 1e-6);
    enter();
    loop.advance(3s);
    const KitShadow hovered = badge->findChild<ShadowCaster*>()->shadows().first();
    EXPECT_NEAR(hovered.color.alphaF(), 0.55, 0.005);
    EXPECT_NEAR(hovered.radius, 0.24 * 104, 1e-3);
}
