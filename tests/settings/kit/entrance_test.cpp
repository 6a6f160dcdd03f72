#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "settings/kit/entrance.h"
#include "settings/kit/glass_card.h"
#include "support/manual_main_loop.h"

using namespace brim;
using namespace std::chrono_literals;

namespace {

// A plain colour, counting how often it is drawn.
class Patch final : public QWidget {
public:
    Patch(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), color_);
    }

private:
    QColor color_;
};

class EntranceTest : public ::testing::Test {
protected:
    test::ManualMainLoop loop;
    KitEnvironment env{loop};
    QWidget window;

    QImage drawnWindow() {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        window.render(&image);
        return image;
    }
    // A tab over the whole window, of `size`, with a still red part in `stillArea`.
    QWidget& tabWithStillPart(QSize size, QRect stillArea, Patch*& still) {
        window.resize(size);
        auto* tab = new QWidget(&window);
        tab->setGeometry(QRect(QPoint(), size));
        still = new Patch(Qt::red, tab);
        still->setGeometry(stillArea);
        return *tab;
    }
    // A section of `geometry` in `parent` holding a glass card, which casts shadows onto the
    // nearest host around it.
    QWidget* cardSection(QWidget* parent, QRect geometry) {
        auto* section = new QWidget(parent);
        section->setGeometry(geometry);
        auto* card = new GlassCard(env, 16, std::nullopt, section);
        card->setGeometry(QRect(QPoint(), geometry.size()));
        return section;
    }
    // Draws `tab` through a fade's snapshot, as the tabs slide, and shows the window.
    void showSliding(QWidget& tab) {
        tab.setGraphicsEffect(new SnapshotOpacityEffect(tab));
        window.show();
        loop.runUntilIdle();
    }
    // The window drawn now, then at each of the next `frames` frames: the last drawing. None of
    // the `still` parts is drawn again over those frames (the snapshots around them hold).
    QImage framesDrawingNoneOf(const std::vector<const Patch*>& still, int frames) {
        drawnWindow();
        std::vector<int> before;
        for (const Patch* part : still) before.push_back(part->paints);
        const QImage last = drawnFrames(frames);
        for (std::size_t i = 0; i < still.size(); ++i) EXPECT_EQ(still[i]->paints, before[i]) << "part " << i << " drawn again";
        return last;
    }
    // The window drawn at each of the next `frames` frames; the last drawing.
    QImage drawnFrames(int frames) {
        QImage image;
        for (int frame = 0; frame < frames; ++frame) {
            loop.advance(FrameClock::interval);
            image = drawnWindow();
        }
        return image;
    }
    // The largest difference of a colour channel between two drawings of the window.
    static int largestDifference(const QImage& a, const QImage& b) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
            }
        return worst;
    }
};

}  // namespace

TEST_F(EntranceTest, HiddenViewIsTransparentLowerAndSmaller) {
    auto* view = new QWidget(&window);
    EntranceModifier* entering = entrance(env, *view, 0, false);
    EXPECT_EQ(entering->opacity(), 0);
    EXPECT_EQ(entering->offset(), EntranceModifier::hiddenOffset);
    EXPECT_EQ(entering->scale(), EntranceModifier::hiddenScale);
    EXPECT_NE(view->graphicsEffect(), nullptr);
    EXPECT_FALSE(entering->isAnimating());
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(EntranceTest, HigherIndicesStart55MillisecondsApart) {
    std::array<EntranceModifier*, 5> views{};
    for (int i = 0; i < 5; ++i) views[i] = entrance(env, *new QWidget(&window), i, false);
    for (EntranceModifier* view : views) view->setIsVisible(true);

    // Index 0 has no delay.
    loop.advance(FrameClock::interval);
    EXPECT_GT(views[0]->opacity(), 0);
    EXPECT_LT(views[0]->offset(), EntranceModifier::hiddenOffset);
    EXPECT_EQ(views[1]->opacity(), 0);

    // Index 4 starts 0.22 s after index 0 and not before.
    loop.advance(219ms - FrameClock::interval);
    EXPECT_GT(views[3]->opacity(), 0);
    EXPECT_EQ(views[4]->opacity(), 0);
    EXPECT_EQ(views[4]->offset(), EntranceModifier::hiddenOffset);
    loop.advance(1ms + FrameClock::interval);
    EXPECT_GT(views[4]->opacity(), 0);

    loop.advance(2s);
    for (EntranceModifier* view : views) {
        EXPECT_EQ(view->opacity(), 1);
        EXPECT_EQ(view->offset(), 0);
        EXPECT_EQ(view->scale(), 1);
        EXPECT_FALSE(view->isAnimating());
        // At rest and visible, the view is drawn directly again.
        EXPECT_EQ(static_cast<QWidget*>(view->parent())->graphicsEffect(), nullptr);
    }
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(EntranceTest, FollowsTheSpringOfItsIndexExactly) {
    auto* first = entrance(env, *new QWidget(&window), 0, false);
    auto* second = entrance(env, *new QWidget(&window), 1, false);
    first->setIsVisible(true);
    second->setIsVisible(true);
    loop.advance(100ms);
    const qreal firstAt100 = first->offset();
    loop.advance(55ms);
    EXPECT_NEAR(second->offset(), firstAt100, 1e-9);
    // The spring of response 0.55 s and damping 0.82 overshoots a little: the view rises past its
    // place before settling.
    qreal lowest = EntranceModifier::hiddenOffset;
    for (int i = 0; i < 60; ++i) {
        loop.advance(10ms);
        lowest = std::min(lowest, first->offset());
    }
    EXPECT_LT(lowest, 0);
    EXPECT_GT(lowest, -1);
}

TEST_F(EntranceTest, ReducedMotionOnlyFades) {
    env.setReduceMotion(true);
    auto* entering = entrance(env, *new QWidget(&window), 2, false);
    EXPECT_EQ(entering->offset(), 0);
    EXPECT_EQ(entering->scale(), 1);
    EXPECT_EQ(entering->opacity(), 0);
    entering->setIsVisible(true);
    loop.advance(2 * 55ms + 100ms);
    EXPECT_GT(entering->opacity(), 0);
    EXPECT_LT(entering->opacity(), 1);
    EXPECT_EQ(entering->offset(), 0);
    EXPECT_EQ(entering->scale(), 1);
    loop.advance(2s);
    EXPECT_EQ(entering->opacity(), 1);
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(EntranceTest, HidingAgainFadesOutAlongTheSameSpring) {
    auto* entering = entrance(env, *new QWidget(&window), 0, true);
    EXPECT_EQ(entering->opacity(), 1);
    entering->setIsVisible(false);
    loop.advance(100ms);
    EXPECT_LT(entering->opacity(), 1);
    EXPECT_GT(entering->offset(), 0);
    loop.advance(2s);
    EXPECT_EQ(entering->opacity(), 0);
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(EntranceTest, ShadowsCastFromInsideFadeWithTheView) {
    window.resize(300, 260);
    QWidget* section = cardSection(&window, {20, 20, 260, 120});
    EntranceModifier* entering = entrance(env, *section, 0, false);
    window.show();
    loop.runUntilIdle();
    auto below = [&] {
        return drawnWindow().pixelColor(150, 150).red();  // 10 points under the card, outside the section
    };
    const int hidden = below();
    entering->setIsVisible(true);
    loop.advance(2s);
    const int shown = below();
    EXPECT_LT(shown, hidden - 5);
}

TEST_F(EntranceTest, EntranceInsideASnapshotIsDrawnOverItWithoutRedrawingTheRest) {
    // A sliding tab (its fade draws a snapshot) with a still part and a part that comes in, inside
    // a parent that clips it on the right.
    Patch* still = nullptr;
    QWidget* tab = &tabWithStillPart({300, 200}, {10, 10, 80, 80}, still);
    auto* clip = new QWidget(tab);
    clip->setGeometry(100, 10, 150, 150);
    auto* entering = new Patch(Qt::blue, clip);
    entering->setGeometry(20, 20, 200, 80);
    EntranceModifier* entrance_ = entrance(env, *entering, 0, false);
    showSliding(*tab);
    entrance_->setIsVisible(true);
    loop.advance(100ms);
    ASSERT_TRUE(entrance_->isAnimating());
    // The frames copied the snapshots: neither part was drawn again.
    const QImage layered = framesDrawingNoneOf({still, entering}, 3);

    // The same as the tab drawn directly: the entering part where its entrance has it, clipped.
    tab->setGraphicsEffect(nullptr);
    EXPECT_LE(largestDifference(layered, drawnWindow()), 2);
    EXPECT_EQ(layered.pixelColor(50, 50), QColor(Qt::red));
    // Right of the clipping parent, nothing of the entering part: the window's background.
    const QColor background = layered.pixelColor(290, 190);
    EXPECT_EQ(layered.pixelColor(280, 60), background);
    EXPECT_NE(layered.pixelColor(180, 70), background);

    // Once in place, the entrance's part is drawn directly again.
    loop.advance(2s);
    EXPECT_FALSE(entrance_->isAnimating());
    EXPECT_EQ(entering->graphicsEffect(), nullptr);
}

TEST_F(EntranceTest, EntranceWhoseShadowsFallInsideAnEnteringPaneCarriesThemAsALayer) {
    // A sliding tab with a still part and an entering pane with a still part of its own; inside
    // the pane, an entering card whose shadows fall on the pane.
    Patch* still = nullptr;
    QWidget* tab = &tabWithStillPart({300, 260}, {10, 10, 60, 60}, still);
    auto* pane = new QWidget(tab);
    pane->setGeometry(80, 10, 210, 240);
    makeShadowHost(*pane);
    auto* paneStill = new Patch(Qt::green, pane);
    paneStill->setGeometry(10, 200, 40, 30);
    QWidget* section = cardSection(pane, {20, 30, 170, 100});
    EntranceModifier* paneEntrance = entrance(env, *pane, 0, false);
    EntranceModifier* sectionEntrance = entrance(env, *section, 1, false);
    showSliding(*tab);
    paneEntrance->setIsVisible(true);
    sectionEntrance->setIsVisible(true);
    loop.advance(150ms);
    ASSERT_TRUE(paneEntrance->isAnimating());
    ASSERT_TRUE(sectionEntrance->isAnimating());
    // Neither the tab's snapshot nor the pane's was made again: the card and its shadows moved
    // as a layer over the pane's.
    const QImage layered = framesDrawingNoneOf({still, paneStill}, 3);

    // What the frame shows is the tab drawn directly, the card and its shadow where they are now.
    tab->setGraphicsEffect(nullptr);
    EXPECT_LE(largestDifference(layered, drawnWindow()), 2);
}

TEST_F(EntranceTest, ShadowsCarriedWithALayerMatchTheHostsOwn) {
    // A still pane inside a sliding tab; in it, an entering card whose shadows fall on the pane.
    Patch* still = nullptr;
    QWidget* tab = &tabWithStillPart({300, 260}, {10, 10, 60, 60}, still);
    auto* pane = new Patch(Qt::white, tab);
    pane->setGeometry(80, 10, 210, 240);
    makeShadowHost(*pane);
    QWidget* section = cardSection(pane, {20, 30, 170, 100});
    EntranceModifier* sectionEntrance = entrance(env, *section, 0, false);
    showSliding(*tab);
    sectionEntrance->setIsVisible(true);
    loop.advance(200ms);
    ASSERT_TRUE(sectionEntrance->isAnimating());
    const QImage layered = framesDrawingNoneOf({pane}, 2);
    // The shadow is there, under the card's bottom edge, and only once.
    const QPoint underCard = section->mapTo(&window, QPoint(85, 100 + 8)) + QPoint(0, qRound(sectionEntrance->offset()));
    EXPECT_LT(layered.pixelColor(underCard).red(), 250);

    // The pane drawing the shadow itself, as it does without the tab's snapshot; with the layer,
    // the shadow also takes the card's scale (0.997 here), a few levels apart at its edges.
    tab->setGraphicsEffect(nullptr);
    EXPECT_LE(largestDifference(layered, drawnWindow()), 8);
}
