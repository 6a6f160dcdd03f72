#include <gtest/gtest.h>

#include "ui/drawn_image.h"
#include "ui/painting.h"

#include <QPainter>
#include <QPainterPath>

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
