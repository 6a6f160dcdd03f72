#pragma once
// Laying out the kit's views by their frames.
//
// A control of the kit draws a little beyond its frame: it grows under the pointer, and shows a
// focus ring. Its widget keeps room for that around the frame (its outsets), and its size hint
// counts them. Added to a box layout with addKitWidget, the control is placed by its frame, as the
// design lays it out, and its outsets overhang the cell; added with QLayout::addWidget, it simply
// takes a little more room.

#include <QBoxLayout>
#include <QList>
#include <QMargins>
#include <QRectF>

class QWidget;

namespace brim {

QMargins kitOutsets(const QWidget& widget);
void setKitOutsets(QWidget& widget, QMargins outsets);

// The rectangle of the widget less its outsets.
QRectF kitFrame(const QWidget& widget);

// Adds `widget` to `layout` by its frame. The widget's parent must leave room for its outsets
// (its own margins, or the layout's); kitRow does.
void addKitWidget(QBoxLayout& layout, QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});

// A row of controls (a slider and its badge, key caps), centred vertically, `spacing` apart by
// their frames. The row keeps room for its controls' outsets and has them as its own, so that it
// can itself be placed by its frame, as the trailing control of a SettingsRow for example.
QWidget* kitRow(const QList<QWidget*>& widgets, int spacing, QWidget* parent = nullptr);

}  // namespace brim
