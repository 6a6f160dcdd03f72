#pragma once
// The look of the application's own menus (the tray menu and the launcher actions' menu).
//
// The base style draws an item's icon in the check column, in place of its check mark, so a
// checkable item with an icon (a note with its colour swatch) would not show whether it is on.
// This style widens the check column so that it holds both: the check box on the left and the
// icon beside it, with the title after them. Every item of a menu that uses it is laid out the
// same way, so titles line up whether or not an item has a check box or an icon.
//
// The style builds on the Fusion style whatever the application's style is, because the column
// geometry below relies on how Fusion lays a menu item out.

#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace brim {

class MenuItemStyle final : public QProxyStyle {
public:
    MenuItemStyle();

    // The part of the widened column where an item's icon is drawn, within the item's rectangle.
    QRect iconRect(const QStyleOptionMenuItem& item, const QWidget* widget) const;
    // The part where its check box is drawn.
    QRect checkRect(const QStyleOptionMenuItem& item) const;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;

private:
    int columnWidth(const QStyleOption* option, const QWidget* widget) const;

    // The item being drawn, while the base style draws it: its check box goes where we want it.
    mutable const QStyleOptionMenuItem* drawingItem_ = nullptr;
};

// The one instance that the application's menus share; made on first use and destroyed with the
// application object. Install it with `menu.setStyle(menuStyle())`.
QStyle* menuStyle();

}  // namespace brim
