#pragma once
// What screen readers see of the kit's views. Set before anything else about the widget's
// accessibility (its accessible name included) and before it is first shown: Qt keeps the
// accessible object it first made for a widget.
//
// Qt's bridge to the desktop's screen readers (AT-SPI) carries a name, a role, a description,
// states, actions, a number for a value and a text; it has no spoken form of a value. Controls
// whose value reads as a text ("95 %", "Ctrl+Alt+P") also give that text as their description.

#include <QAccessible>
#include <QString>

#include <functional>

class QComboBox;
class QWidget;

namespace brim {

// Keeps a decorative view (a tile, a badge, a separator) out of what screen readers present.
void hideFromAccessibility(QWidget& widget);

// Presents `widget` with `role` (a heading, a group, a window), named by its accessible name (a
// window: by its title).
void setAccessibleRole(QWidget& widget, QAccessible::Role role);

// Presents a pop-up button named after its label, with the chosen item as its value and text, a
// list of its items as its child and an action that opens that list. (Qt names a combo box after
// its current item on this desktop.)
void nameComboBoxByLabel(QComboBox& combo, const QString& label);

// Presents a painted widget that acts when pressed (a link): `role`, its accessible name and
// description, and a press action that runs `press`.
void setAccessiblePress(QWidget& widget, QAccessible::Role role, std::function<void()> press);

}  // namespace brim
