/*
 * Draws a menu item's check box and icon side by side by handing Fusion altered copies of the
 * style options. sizeFromContents() and drawControl() both set maxIconWidth to columnWidth(), so
 * the space measured and the space drawn in agree. While the base style draws an item,
 * drawControl() leaves a pointer to it in drawingItem_, and the base style's call back into
 * drawPrimitive() reads that pointer to place the check box. The icon is painted last, over the
 * background the base style has drawn.
 */
#include "app/menu_style.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace brim {

namespace {

// The column starts this far from the item's leading edge, as the base style's does.
constexpr int columnInset = 6;
constexpr int checkSide = 14;
constexpr int checkToIcon = 4;
constexpr int iconTrailingRoom = 4;

// Null, which qstyleoption_cast gives for an option of another type, counts as having no column,
// so callers can pass the cast's result unchecked.
bool isMenuItemWithColumn(const QStyleOptionMenuItem* item) {
    return item && item->menuItemType != QStyleOptionMenuItem::Separator &&
           item->menuItemType != QStyleOptionMenuItem::Scroller &&
           item->menuItemType != QStyleOptionMenuItem::TearOff &&
           item->menuItemType != QStyleOptionMenuItem::Margin &&
           item->menuItemType != QStyleOptionMenuItem::EmptyArea;
}

bool isCheckIndicator(QStyle::PrimitiveElement element) {
    return element == QStyle::PE_IndicatorCheckBox || element == QStyle::PE_IndicatorRadioButton ||
           element == QStyle::PE_IndicatorMenuCheckMark;
}

}  // namespace

// QProxyStyle takes ownership of the Fusion instance and makes it call back through this object,
// which is how drawPrimitive() gets to see the check box.
MenuItemStyle::MenuItemStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// With small icons of 16 pixels this is 14 + 4 + 16 + 4 = 38. Measured from the item's edge with
// the inset of 6, the icon spans 24 to 40 and the column ends at 44.
int MenuItemStyle::columnWidth(const QStyleOption* option, const QWidget* widget) const {
    return checkSide + checkToIcon + pixelMetric(PM_SmallIconSize, option, widget) + iconTrailingRoom;
}

QRect MenuItemStyle::checkRect(const QStyleOptionMenuItem& item) const {
    // For an item at y 0 that is 22 high, center().y() rounds down to 10, so the box starts at 10
    // - 7 + 1 = 4 and leaves 4 rows above and below. Without the added 1 it would sit a row too
    // high.
    const QRect logical(item.rect.left() + columnInset, item.rect.center().y() - checkSide / 2 + 1, checkSide,
                        checkSide);
    // Mirrors the box for right-to-left menus: in an item at x 0 that is 200 wide, it moves from x
    // 6 to x 180.
    return visualRect(item.direction, item.rect, logical);
}

QRect MenuItemStyle::iconRect(const QStyleOptionMenuItem& item, const QWidget* widget) const {
    const int side = pixelMetric(PM_SmallIconSize, &item, widget);
    const QRect logical(item.rect.left() + columnInset + checkSide + checkToIcon,
                        item.rect.center().y() - side / 2 + 1, side, side);
    return visualRect(item.direction, item.rect, logical);
}

void MenuItemStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !isMenuItemWithColumn(item)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    // The base style draws the item without its icon: background, check box (moved by
    // drawPrimitive), title and shortcut, the title after the widened column.
    QStyleOptionMenuItem base(*item);
    base.icon = QIcon();
    base.maxIconWidth = columnWidth(option, widget);
    // Saved and put back instead of cleared, so a nested drawing leaves the outer item in place.
    // `base` is a local, so the pointer must not outlive this call.
    const QStyleOptionMenuItem* outer = drawingItem_;
    drawingItem_ = &base;
    QProxyStyle::drawControl(element, &base, painter, widget);
    drawingItem_ = outer;

    if (item->icon.isNull()) return;
    const bool enabled = item->state & State_Enabled;
    const bool selected = item->state & State_Selected;
    const QIcon::Mode mode = !enabled ? QIcon::Disabled : (selected ? QIcon::Active : QIcon::Normal);
    const QIcon::State state = item->checked ? QIcon::On : QIcon::Off;
    item->icon.paint(painter, iconRect(*item, widget), Qt::AlignCenter, mode, state);
}

void MenuItemStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (drawingItem_ && isCheckIndicator(element)) {
        // The check box of the item being drawn goes to the leading part of the widened column.
        // While it is drawn, nothing else is moved.
        const QStyleOptionMenuItem* item = drawingItem_;
        drawingItem_ = nullptr;
        // The copy keeps the option's own type, which the base style casts it back to.
        const auto drawMoved = [&](auto moved) {
            moved.rect = checkRect(*item);
            QProxyStyle::drawPrimitive(element, &moved, painter, widget);
        };
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            drawMoved(*button);
        } else if (const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            drawMoved(*menuItem);
        } else {
            drawMoved(*option);
        }
        drawingItem_ = item;
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize MenuItemStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                      const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !isMenuItemWithColumn(item)) {
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    }
    QStyleOptionMenuItem base(*item);
    // Has to be the same width as in drawControl(), or the title would be drawn in space that was
    // not measured.
    base.maxIconWidth = columnWidth(option, widget);
    QSize size = QProxyStyle::sizeFromContents(type, &base, contentsSize, widget);
    // Room for the icon's full height, whatever the title's.
    size.setHeight(std::max(size.height(), pixelMetric(PM_SmallIconSize, option, widget) + 6));
    return size;
}

QStyle* menuStyle() {
    // The QPointer turns null when the application object deletes the style, so a later
    // application object gets a new one. QWidget::setStyle() does not take ownership, which is why
    // a parent is set here.
    static QPointer<MenuItemStyle> shared;
    if (!shared) {
        shared = new MenuItemStyle;
        shared->setParent(QCoreApplication::instance());
    }
    return shared;
}

}  // namespace brim
