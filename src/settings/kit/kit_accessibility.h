#pragma once
// What screen readers see of the kit's views. Set before the view is first shown: Qt keeps the
// accessible object it made for a widget.

#include <QAccessible>

class QWidget;

namespace brim {

// Keeps a decorative view (a tile, a badge, a separator) out of what screen readers present.
void hideFromAccessibility(QWidget& widget);

// Presents `widget` with `role` (a heading, a group), named by its accessible name.
void setAccessibleRole(QWidget& widget, QAccessible::Role role);

}  // namespace brim
