#include <gtest/gtest.h>

#include "ui/menu_icons.h"

#include <QImage>
#include <QPainter>

using namespace brim;

namespace {

constexpr qreal scale = 4;

// Straight (not premultiplied) pixels, so that colours can be compared whatever their alpha.
QImage straight(const QImage& image) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    result.setDevicePixelRatio(1);
    return result;
}

// The pixel under the point (x, y) of the drawing, in points from its top-left corner.
QColor at(const QImage& image, qreal x, qreal y) {
    return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

QImage chipImage(const QString& symbol, const QColor& color) {
    const std::optional<DrawnImage> chip = MenuIcons::chip(symbol, color);
    return chip ? straight(chip->toImage(scale)) : QImage();
}

QImage swatchImage(const RGBAColor& background, const RGBAColor& text) {
    const DrawnImage image(QSizeF(16, 16), [&](QPainter& painter, const QRectF& bounds) {
        MenuIcons::noteSwatch(painter, bounds, background, text);
    });
    return straight(image.toImage(scale));
}

QImage glyphImage(bool anyNoteVisible) {
    const DrawnImage image(QSizeF(MenuIcons::statusGlyphSide, MenuIcons::statusGlyphSide),
                           [&](QPainter& painter, const QRectF&) { MenuIcons::statusGlyph(painter, anyNoteVisible); });
    return straight(image.toImage(scale));
}

int spread(const QColor& color) {
    return std::max({color.red(), color.green(), color.blue()}) - std::min({color.red(), color.green(), color.blue()});
}

bool isWhite(const QColor& color) {
    return color.alpha() == 255 && color.red() >= 250 && color.green() >= 250 && color.blue() >= 250;
}

RGBAColor bytes(int red, int green, int blue, double alpha = 1) {
    return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

}  // namespace

TEST(MenuIconsChip, EveryMenuSymbolGetsAChip) {
    const std::pair<const char*, const QColor&> menuChips[] = {
        {"plus", MenuIcons::blue()},       {"pencil", MenuIcons::blue()},
        {"eye.fill", MenuIcons::purple()}, {"eye.slash.fill", MenuIcons::purple()},
        {"eye.slash", MenuIcons::purple()}, {"arrow.down", MenuIcons::teal()},
        {"checklist", MenuIcons::teal()},  {"text.alignleft", MenuIcons::teal()},
        {"plus.square.on.square", MenuIcons::indigo()}, {"paintpalette", MenuIcons::pink()},
        {"info", MenuIcons::orange()},     {"power", MenuIcons::red()},
        {"trash", MenuIcons::red()},       {"gearshape.fill", MenuIcons::grey()},
    };
    for (const auto& [symbol, color] : menuChips) {
        const std::optional<DrawnImage> chip = MenuIcons::chip(symbol, color);
        ASSERT_TRUE(chip.has_value()) << symbol;
        EXPECT_EQ(chip->size(), QSizeF(16, 16)) << symbol;
    }
}

TEST(MenuIconsChip, UnknownSymbolGivesNoChip) {
    for (const char* symbol : {"", "no.such.symbol", "Plus", "plus ", "eye.slash.fill.fill"})
        EXPECT_FALSE(MenuIcons::chip(symbol, MenuIcons::blue()).has_value()) << '"' << symbol << '"';
}

TEST(MenuIconsChip, WhiteSymbolOnAGradientTile) {
    const QImage chip = chipImage("plus", MenuIcons::blue());
    ASSERT_EQ(chip.size(), QSize(64, 64));

    // The plus crosses at the centre, and its arms stay within the 10-point symbol box.
    EXPECT_TRUE(isWhite(at(chip, 8, 8))) << at(chip, 8, 8).name().toStdString();
    EXPECT_TRUE(isWhite(at(chip, 5.5, 8)));
    EXPECT_TRUE(isWhite(at(chip, 8, 10.5)));
    EXPECT_FALSE(isWhite(at(chip, 2.5, 8)));

    // Off the symbol the tile is opaque and blue, lighter at the top than at the bottom.
    const QColor top = at(chip, 4, 2);
    const QColor bottom = at(chip, 4, 14);
    for (const QColor& tile : {top, bottom}) {
        EXPECT_EQ(tile.alpha(), 255);
        EXPECT_GT(tile.blue(), tile.red() + 60) << tile.name().toStdString();
        EXPECT_FALSE(isWhite(tile)) << tile.name().toStdString();
    }
    EXPECT_GT(top.lightness(), bottom.lightness() + 20);

    // The tile's corners are rounded off.
    EXPECT_EQ(at(chip, 0.3, 0.3).alpha(), 0);
    EXPECT_EQ(at(chip, 15.7, 15.7).alpha(), 0);
}

TEST(MenuIconsChip, TileFollowsTheGivenColour) {
    const QImage red = chipImage("trash", MenuIcons::red());
    const QImage teal = chipImage("trash", MenuIcons::teal());
    const QColor redTile = at(red, 2, 12);
    const QColor tealTile = at(teal, 2, 12);
    EXPECT_GT(redTile.red(), redTile.blue() + 80) << redTile.name().toStdString();
    EXPECT_GT(tealTile.green(), tealTile.red() + 80) << tealTile.name().toStdString();
}

TEST(MenuIconsChip, SymbolPixelsAreWhiteWhateverTheTile) {
    // A solid white symbol, whatever the colour of the tile below it.
    for (const QColor& color : {MenuIcons::grey(), MenuIcons::orange(), MenuIcons::purple()}) {
        const QImage chip = chipImage("gearshape.fill", color);
        int white = 0;
        for (int y = 0; y < chip.height(); ++y)
            for (int x = 0; x < chip.width(); ++x) white += isWhite(chip.pixelColor(x, y));
        EXPECT_GT(white, 200) << color.name().toStdString();
    }
}

struct SwatchCase {
    const char* name;
    RGBAColor background;
    RGBAColor text;
};

class MenuIconsSwatch : public ::testing::TestWithParam<SwatchCase> {};

TEST_P(MenuIconsSwatch, OpaqueCardWithTwoTextLines) {
    const SwatchCase& c = GetParam();
    const QImage swatch = swatchImage(c.background, c.text);
    const QColor background = QColor::fromRgbF(c.background.red, c.background.green, c.background.blue);

    // Lower half of the card, away from the lines: the background colour, fully opaque.
    const QColor card = at(swatch, 13.5, 12.5);
    EXPECT_EQ(card.alpha(), 255);
    EXPECT_NEAR(card.red(), background.red(), 1);
    EXPECT_NEAR(card.green(), background.green(), 1);
    EXPECT_NEAR(card.blue(), background.blue(), 1);

    // The two lines sit in the upper part of the card and take on the text colour.
    const QColor text = QColor::fromRgbF(c.text.red, c.text.green, c.text.blue);
    const int towardText = text.lightness() < background.lightness() ? -1 : 1;
    for (const QPointF& point : {QPointF(8, 6.2), QPointF(5, 9.7)}) {
        const QColor ink = at(swatch, point.x(), point.y());
        EXPECT_EQ(ink.alpha(), 255);
        EXPECT_GT(towardText * (ink.lightness() - background.lightness()), 60) << ink.name().toStdString();
    }
    // The second line is shorter than the first.
    EXPECT_NEAR(at(swatch, 12, 9.7).lightness(), at(swatch, 12, 12.5).lightness(), 6);

    // The card leaves 1.5 points free above and below.
    EXPECT_EQ(at(swatch, 8, 0.5).alpha(), 0);
    EXPECT_EQ(at(swatch, 8, 15.5).alpha(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, MenuIconsSwatch,
    ::testing::Values(SwatchCase{"yellow", bytes(255, 224, 102), bytes(28, 28, 30)},
                      SwatchCase{"translucentPink", bytes(255, 179, 199, 0.4), bytes(28, 28, 30)},
                      SwatchCase{"graphite", bytes(58, 58, 60), bytes(242, 242, 247)},
                      SwatchCase{"nearlyInvisibleBlue", bytes(165, 216, 255, 0.05), bytes(28, 28, 30, 0.5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuIconsStatusGlyph, NoNoteVisibleIsGreyThroughout) {
    const QImage glyph = glyphImage(false);
    int drawn = 0;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x) {
            const QColor pixel = glyph.pixelColor(x, y);
            if (pixel.alpha() < 32) continue;  // too faint for its colour to be exact
            ++drawn;
            EXPECT_LE(spread(pixel), 20) << "at " << x << ", " << y << ": " << pixel.name().toStdString();
        }
    }
    EXPECT_GT(drawn, glyph.width() * glyph.height() / 3);
}

TEST(MenuIconsStatusGlyph, VisibleNotesGiveAYellowNoteWithARedPinOnTop) {
    const QImage glyph = glyphImage(true);
    const QColor paper = at(glyph, 14, 10);
    EXPECT_GT(paper.red(), paper.blue() + 100) << paper.name().toStdString();
    EXPECT_GT(paper.green(), paper.blue() + 60) << paper.name().toStdString();

    const QColor pin = at(glyph, 10.5, 4);
    EXPECT_GT(pin.red(), pin.green() + 100) << pin.name().toStdString();

    // The same spot in grey.
    EXPECT_LE(spread(at(glyphImage(false), 10.5, 4)), 20);
}

TEST(MenuIconsStatusGlyph, BottomRightCornerIsFolded) {
    const QImage glyph = glyphImage(true);
    const QColor fold = at(glyph, 12.5, 13.5);  // inside the folded triangle
    const QColor paper = at(glyph, 6, 13.5);
    EXPECT_LT(fold.lightness(), paper.lightness() - 20);
    // Beyond the cut the paper is gone; only the soft shadow remains.
    EXPECT_LT(at(glyph, 15.6, 15.6).alpha(), 128);
    EXPECT_EQ(at(glyph, 1, 1).alpha(), 0);
}
