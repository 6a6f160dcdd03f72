#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QStyleFactory>

#include <memory>
#include <optional>

#include "app/menu_items.h"
#include "app/menu_style.h"
#include "model/note_style.h"
#include "ui/drawn_image.h"
#include "ui/menu_icons.h"

using namespace brim;

namespace {

QIcon swatch(NotePalette palette) {
    const RGBAColor back = background(palette);
    const RGBAColor front = text(palette);
    return DrawnImage(QSizeF(16, 16), [back, front](QPainter& painter, const QRectF& bounds) {
               MenuIcons::noteSwatch(painter, bounds, back, front);
           }).toIcon();
}

bool isDark(const QColor& colour) {
    return colour.red() < 90 && colour.green() < 90 && colour.blue() < 90;
}

bool isNear(const QColor& colour, const RGBAColor& expected) {
    return std::abs(colour.red() - expected.red * 255) < 24 && std::abs(colour.green() - expected.green * 255) < 24 &&
           std::abs(colour.blue() - expected.blue * 255) < 24;
}

// Where, along one rendered item, the swatch is, and what is drawn before and after it.
struct ItemScan {
    std::optional<int> swatchLeft, swatchRight;  // columns holding the swatch's colour
    int darkBeforeSwatch = 0;                    // dark pixels left of the swatch: the check mark
    int darkAfterSwatch = 0;                     // dark pixels right of it: the title
};

ItemScan scan(const QImage& image, const QRect& item, const RGBAColor& swatchColour) {
    ItemScan result;
    for (int x = item.left(); x <= item.right(); ++x) {
        for (int y = item.top(); y <= item.bottom(); ++y) {
            if (!isNear(image.pixelColor(x, y), swatchColour)) continue;
            if (!result.swatchLeft) result.swatchLeft = x;
            result.swatchRight = x;
        }
    }
    if (!result.swatchLeft) return result;
    for (int x = item.left(); x <= item.right(); ++x) {
        for (int y = item.top(); y <= item.bottom(); ++y) {
            if (!isDark(image.pixelColor(x, y))) continue;
            if (x < *result.swatchLeft) ++result.darkBeforeSwatch;
            if (x > *result.swatchRight) ++result.darkAfterSwatch;
        }
    }
    return result;
}

// A menu of two notes, the first checked, and a command, drawn by `style`.
struct RenderedMenu {
    explicit RenderedMenu(QStyle* style) {
        menu.setStyle(style);
        checked = menu.addAction(swatch(NotePalette::pink), QStringLiteral("Courses"));
        checked->setCheckable(true);
        checked->setChecked(true);
        unchecked = menu.addAction(swatch(NotePalette::green), QStringLiteral("Idées"));
        unchecked->setCheckable(true);
        menu.addSeparator();
        command = menu.addAction(MenuItems::icon(QStringLiteral("plus"), MenuIcons::blue()), QStringLiteral("Nouvelle note"));
        menu.adjustSize();
        image = menu.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    ItemScan scanOf(QAction* action, NotePalette palette) const {
        return scan(image, menu.actionGeometry(action), background(palette));
    }

    QMenu menu;
    QAction* checked;
    QAction* unchecked;
    QAction* command;
    QImage image;
};

TEST(MenuItemStyle, ACheckedNoteShowsBothItsCheckMarkAndItsSwatch) {
    const RenderedMenu rendered(menuStyle());
    const ItemScan on = rendered.scanOf(rendered.checked, NotePalette::pink);
    const ItemScan off = rendered.scanOf(rendered.unchecked, NotePalette::green);

    ASSERT_TRUE(on.swatchLeft);
    ASSERT_TRUE(off.swatchLeft);
    // The check mark sits before the swatch, the title after it.
    EXPECT_GT(on.darkBeforeSwatch, 10);
    EXPECT_GT(on.darkAfterSwatch, 30);
    EXPECT_EQ(off.darkBeforeSwatch, 0);
    EXPECT_GT(off.darkAfterSwatch, 30);
    // The swatch is a full 16-pixel icon, not squeezed, and both notes line up.
    EXPECT_GE(*on.swatchRight - *on.swatchLeft, 12);
    EXPECT_EQ(on.swatchLeft, off.swatchLeft);
}

TEST(MenuItemStyle, TheBaseStyleAloneLosesTheCheckMark) {
    // What the widened column is for: the base style puts the icon where the check mark goes.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const RenderedMenu rendered(fusion.get());
    const ItemScan on = rendered.scanOf(rendered.checked, NotePalette::pink);
    ASSERT_TRUE(on.swatchLeft);
    EXPECT_EQ(on.darkBeforeSwatch, 0);
}

TEST(MenuItemStyle, TitlesAndIconsLineUpWithAndWithoutACheckBox) {
    const RenderedMenu rendered(menuStyle());
    // The first dark column after the icon: where the title starts.
    const auto titleStart = [&](QAction* action, const ItemScan& icon) {
        const QRect item = rendered.menu.actionGeometry(action);
        for (int x = *icon.swatchRight + 1; x <= item.right(); ++x) {
            for (int y = item.top(); y <= item.bottom(); ++y) {
                if (isDark(rendered.image.pixelColor(x, y))) return x;
            }
        }
        return -1;
    };
    const ItemScan swatchScan = rendered.scanOf(rendered.unchecked, NotePalette::green);
    const ItemScan chipScan = scan(rendered.image, rendered.menu.actionGeometry(rendered.command), {0.2, 0.48, 0.98, 1});
    ASSERT_TRUE(swatchScan.swatchLeft);
    ASSERT_TRUE(chipScan.swatchLeft);

    EXPECT_NEAR(*chipScan.swatchLeft, *swatchScan.swatchLeft, 2);
    const int note = titleStart(rendered.unchecked, swatchScan);
    ASSERT_GT(note, 0);
    EXPECT_NEAR(titleStart(rendered.command, chipScan), note, 2);
}

TEST(MenuItemStyle, IsSharedByTheMenus) {
    EXPECT_EQ(menuStyle(), menuStyle());
    EXPECT_NE(dynamic_cast<MenuItemStyle*>(menuStyle()), nullptr);
}

}  // namespace
