#include <gtest/gtest.h>

#include "ui/drawn_image.h"
#include "ui/painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace brim;

namespace {

// A 16 x 16 image whose top-left quarter is red.
DrawnImage quarter() {
    return DrawnImage(QSizeF(16, 16), [](QPainter& painter, const QRectF& bounds) {
        painter.fillRect(QRectF(bounds.topLeft(), bounds.size() / 2), Qt::red);
    });
}

QImage straight(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(DrawnImage, RenderedAtTheRequestedScale) {
    const QImage image = straight(quarter().toImage(4));
    EXPECT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(image.devicePixelRatio(), 4.0);
    EXPECT_EQ(image.pixelColor(31, 31), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(32, 31).alpha(), 0);
    EXPECT_EQ(image.pixelColor(31, 32).alpha(), 0);
}

TEST(DrawnImage, DrawStretchesIntoTheTarget) {
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        quarter().draw(painter, QRectF(8, 8, 32, 16));
    }
    EXPECT_EQ(canvas.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(23, 15), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(24, 15).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(23, 16).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(7, 8).alpha(), 0);
}

TEST(DrawnImage, IconDrawsAtEverySizeAndDimsWhenDisabled) {
    const QIcon icon = quarter().toIcon();
    ASSERT_FALSE(icon.isNull());
    for (int side : {16, 32, 64}) {
        const QImage normal = straight(icon.pixmap(QSize(side, side), 1.0).toImage());
        ASSERT_EQ(normal.size(), QSize(side, side));
        EXPECT_EQ(normal.pixelColor(side / 2 - 1, side / 2 - 1), QColor(Qt::red)) << side;
        EXPECT_EQ(normal.pixelColor(side / 2, side / 2).alpha(), 0) << side;
    }
    const QImage disabled = straight(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage());
    EXPECT_GT(disabled.pixelColor(2, 2).alpha(), 0);
    EXPECT_LT(disabled.pixelColor(2, 2).alpha(), 160);
}

TEST(DrawnImage, IconKeepsItsProportionsInAnotherShape) {
    const DrawnImage wide(QSizeF(20, 10), [](QPainter& painter, const QRectF& bounds) { painter.fillRect(bounds, Qt::blue); });
    const QIcon icon = wide.toIcon();
    EXPECT_EQ(icon.actualSize(QSize(40, 40)), QSize(40, 20));
}

TEST(Painting, ShadowFallsBelowTheShapeAndFollowsTheScale) {
    for (qreal ratio : {1.0, 3.0}) {
        QImage canvas(QSize(40, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            QPainterPath square;
            square.addRect(10, 10, 20, 20);
            fillPathWithShadow(painter, square, Qt::green, {QColor(0, 0, 0, 200), 2, QPointF(0, 3)});
        }
        const QImage image = straight(canvas);
        auto at = [&](qreal x, qreal y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        EXPECT_EQ(at(20, 20), QColor(Qt::green)) << ratio;
        EXPECT_GT(at(20, 31.5).alpha(), 100) << ratio;    // under the shape, shifted down
        EXPECT_EQ(at(20, 31.5).green(), 0) << ratio;       // the shadow's own colour
        EXPECT_LT(at(20, 9).alpha(), 10) << ratio;          // above it, hardly anything
        EXPECT_EQ(at(20, 38).alpha(), 0) << ratio;          // and nothing far below
    }
}

namespace {

// Paints a 4 x 4 red square on the device pixel under its own point (10, 10).
class DevicePixelPainter final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QImage square(4, 4, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::red);
        drawAtDevicePixel(painter, painter.deviceTransform().map(QPointF(10, 10)).toPoint(), square);
    }
};

QRect redArea(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::red)) area |= QRect(x, y, 1, 1);
    return area;
}

}  // namespace

TEST(Painting, DevicePixelDrawingLandsInPlaceInsideAChildWidgetAtAnyScale) {
    QWidget window;
    window.resize(100, 100);
    auto* child = new DevicePixelPainter(&window);
    child->setGeometry(30, 40, 50, 50);
    window.show();
    EXPECT_EQ(redArea(window.grab().toImage()), QRect(40, 50, 4, 4));
    // Rendered into an image of scale 2: still on its device pixel, and not stretched.
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    window.render(&image);
    EXPECT_EQ(redArea(image), QRect(80, 100, 4, 4));
}

TEST(Painting, DrawingInBandsLooksTheSame) {
    // A picture with detail on every row, to be drawn scaled, faded and clipped.
    QImage picture(173, 211, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x * y) % 256, 128 + (x + y) % 128));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(7.3, 5.6, 151.2, 187.9), 23, 23);
    shape.addEllipse(QRectF(40.5, 60.25, 60, 110));
    const QRegion twoPieces = QRegion(0, 0, 90, 230) | QRegion(100, 20, 90, 150);
    struct Case {
        const char* name;
        qreal ratio;  // of the device
        QTransform transform;
        bool clipped;
        bool fill;  // the shape filled, or the picture drawn
        int rows;
    };
    const Case cases[] = {
        {"picture scaled and faded", 1, QTransform::fromScale(0.93, 0.87).translate(3.5, 2.25), false, false, imageBandRows},
        {"picture at scale 2, clipped in two pieces", 2, QTransform::fromTranslate(1, 4), true, false, imageBandRows},
        {"shape antialiased", 1, QTransform::fromTranslate(0.5, 0.3), false, true, shapeBandRows},
        {"shape at scale 1.5, clipped", 1.5, QTransform::fromScale(1.1, 0.9), true, true, shapeBandRows},
        {"picture turned: drawn whole", 1, QTransform().rotate(8), false, false, imageBandRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto paint = [&](bool banded) {
            QImage target(QSize(200, 240) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            target.setDevicePixelRatio(c.ratio);
            target.fill(Qt::white);
            QPainter painter(&target);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            if (c.clipped) painter.setClipRegion(twoPieces);
            painter.setTransform(c.transform);
            painter.setOpacity(0.8);
            auto draw = [&] {
                if (c.fill) painter.fillPath(shape, QColor(20, 90, 200, 180));
                else painter.drawImage(QPointF(), picture);
            };
            const QRectF area = c.fill ? shape.boundingRect() : QRectF(picture.rect());
            if (banded) drawInBands(painter, area, draw, c.rows);
            else draw();
            painter.end();
            return target;
        };
        const QImage whole = paint(false);
        const QImage banded = paint(true);
        ASSERT_EQ(whole.size(), banded.size());
        // Qt's blending rounds a level apart here and there as the pieces of a row fall
        // differently; a row left out or drawn twice would be far off.
        int largest = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = whole.pixel(x, y);
                const QRgb b = banded.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        EXPECT_LE(largest, 1);
    }
}

TEST(Painting, WideBlursFollowTheGaussianClosely) {
    // A white band 21 pixels wide over the whole height, blurred with sigma 12: across the middle
    // row, its profile is the band convolved with the Gaussian, within a few percent.
    QImage image(201, 201, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < 201; ++y)
        for (int x = 90; x <= 110; ++x) image.setPixel(x, y, qRgba(255, 255, 255, 255));
    const double sigma = 12;
    gaussianBlur(image, sigma);
    auto normal = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    for (int x : {60, 80, 90, 100, 115, 130, 150}) {
        const double expected = 255 * (normal((x - 89.5) / sigma) - normal((x - 110.5) / sigma));
        EXPECT_NEAR(qAlpha(image.pixel(x, 100)), expected, 8) << x;
    }
    EXPECT_EQ(qAlpha(image.pixel(70, 100)), qAlpha(image.pixel(130, 100)));
}

TEST(Painting, GaussianBlurSpreadsWithoutLosingInk) {
    QImage image(21, 21, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixel(10, 10, qRgba(255, 255, 255, 255));
    gaussianBlur(image, 1.5);
    int total = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) total += qAlpha(image.pixel(x, y));
    EXPECT_NEAR(total, 255, 40);
    EXPECT_GT(qAlpha(image.pixel(10, 10)), qAlpha(image.pixel(11, 10)));
    EXPECT_EQ(qAlpha(image.pixel(11, 10)), qAlpha(image.pixel(9, 10)));
    EXPECT_EQ(qAlpha(image.pixel(10, 11)), qAlpha(image.pixel(11, 10)));
    EXPECT_GT(qAlpha(image.pixel(12, 10)), 0);
}

// A rounded rectangle's shadow made from a smaller one stretched is the shadow made whole: the
// same place and size, and the same pixels within two levels of 255 (the wide blurs are made at a
// lower resolution, whose grid falls a little differently on the smaller copy). The smaller
// copies are kept and shared by the shapes they serve.
TEST(Painting, RoundedRectangleShadowsMadeSmallAndStretchedMatchTheWholeOnes) {
    struct Case {
        QRectF rect;
        qreal radius;
        bool continuous;
        QTransform device;
        DropShadow shadow;
        int tolerance;
    };
    const QColor card = QColor::fromRgbF(0, 0, 0, 0.09);
    const QColor hairline = QColor::fromRgbF(0, 0, 0, 0.25);
    const QColor tint = QColor::fromRgbF(0.98, 0.5, 0.16, 0.28);
    const std::vector<Case> cases{
        // The settings window's cards: a wide blur and a hairline one, at scales 1, 1.25 and 2.
        {{0, 0, 232, 600}, 18, true, {}, {card, 28, {0, 6}}, 2},
        {{0, 0, 232, 600}, 18, true, {}, {hairline, 3, {0, 1}}, 0},
        {{0, 0, 461, 148}, 18, true, QTransform::fromScale(2, 2), {card, 28, {0, 6}}, 2},
        {{0, 0, 461, 148}, 18, true, QTransform::fromScale(1.25, 1.25), {hairline, 3, {0, 1}}, 0},
        // A capsule of a fractional width, where it lies on the pixels.
        {{3.3, 1.6, 132.438, 30}, 15, false, QTransform::fromTranslate(10.7, 4.2), {tint, 12, {0, 2}}, 0},
        {{0, 0, 132.438, 30}, 15, false, QTransform::fromScale(2, 2), {tint, 2, {0, 2}}, 0},
        // Too little straight edge: made whole.
        {{0, 0, 40, 30}, 12, true, {}, {card, 28, {0, 6}}, 0},
        // Rotated: made whole.
        {{0, 0, 200, 100}, 12, true, QTransform().rotate(10), {hairline, 3, {0, 1}}, 0},
        // Shapes that find the smaller copy of one above made: another size, moved by whole
        // device pixels; and the capsule moved by a fraction of a pixel, which makes its own.
        {{40, 17, 300, 420}, 18, true, {}, {card, 28, {0, 6}}, 2},
        {{-7, 3, 190, 80}, 18, true, QTransform::fromScale(2, 2), {card, 28, {0, 6}}, 2},
        {{3.3, 1.6, 140.938, 30}, 15, false, QTransform::fromTranslate(15.7, 9.2), {tint, 12, {0, 2}}, 0},
        {{3.55, 1.6, 132.438, 30}, 15, false, QTransform::fromTranslate(10.7, 4.2), {tint, 12, {0, 2}}, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const RoundedRect shape{c.rect, c.radius, c.continuous};
        const ShadowImage whole = renderShadow(shape.path(), c.device, c.shadow);
        const ShadowImage made = renderRoundedRectShadow(shape, c.device, c.shadow);
        ASSERT_EQ(made.origin, whole.origin) << i;
        ASSERT_EQ(made.image.size(), whole.image.size()) << i;
        ASSERT_EQ(made.image.format(), whole.image.format()) << i;
        int worst = 0;
        for (int y = 0; y < whole.image.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(made.image.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(whole.image.constScanLine(y));
            for (int x = 0; x < whole.image.width(); ++x) {
                worst = std::max({worst, std::abs(qAlpha(a[x]) - qAlpha(b[x])), std::abs(qRed(a[x]) - qRed(b[x])),
                                  std::abs(qGreen(a[x]) - qGreen(b[x])), std::abs(qBlue(a[x]) - qBlue(b[x]))});
            }
        }
        EXPECT_LE(worst, c.tolerance) << i;
    }
}

TEST(Painting, ContinuousCornersStayInsideTheRectangleAndSoftenOnlyTheCorners) {
    const QRectF rect(10, 20, 200, 100);
    const QPainterPath path = continuousRoundedRect(rect, 12);
    EXPECT_EQ(path.boundingRect(), rect);
    // The straight edges: their middles are on the path's outline.
    EXPECT_TRUE(path.contains(QPointF(110, 20.5)));
    EXPECT_TRUE(path.contains(QPointF(10.5, 70)));
    // The corners are cut, and along the edge further than a circle of the same radius would cut
    // them: the curve starts about 1.53 radii from the corner.
    EXPECT_FALSE(path.contains(QPointF(11, 21)));
    EXPECT_FALSE(path.contains(QPointF(209, 119)));
    QPainterPath circular;
    circular.addRoundedRect(rect, 12, 12);
    for (const QPointF point : {QPointF(10 + 12, 20.05), QPointF(10 + 10, 20.25)}) {
        EXPECT_TRUE(circular.contains(point));
        EXPECT_FALSE(path.contains(point));
    }
    EXPECT_TRUE(path.contains(QPointF(10 + 19, 20.05)));
    // Symmetric in both axes.
    EXPECT_EQ(path.contains(QPointF(13, 22)), path.contains(QPointF(207, 118)));
}

TEST(Painting, ContinuousCornersShrinkToFitAndVanishAtZero) {
    const QRectF square(0, 0, 40, 40);
    QPainterPath plain;
    plain.addRect(square);
    EXPECT_EQ(continuousRoundedRect(square, 0), plain);
    EXPECT_EQ(continuousRoundedRect(square, -3), plain);

    // A radius too large for the side still makes a closed, convex shape within the rectangle,
    // whose edges meet the rectangle at their middles.
    const QPainterPath tight = continuousRoundedRect(QRectF(0, 0, 40, 20), 50);
    EXPECT_EQ(tight.boundingRect(), QRectF(0, 0, 40, 20));
    EXPECT_TRUE(tight.contains(QPointF(20, 0.5)));
    EXPECT_TRUE(tight.contains(QPointF(0.5, 10)));
    EXPECT_FALSE(tight.contains(QPointF(1.5, 1.5)));
    EXPECT_TRUE(tight.contains(QPointF(2.5, 2.5)));
}
