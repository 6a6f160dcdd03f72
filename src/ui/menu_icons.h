#pragma once
// The drawn icons of the menus: coloured chips that carry a white symbol, the colour swatch of a
// note in the status menu's note list, and the status item's own glyph (a sticky note with a pin).

#include "ui/drawn_image.h"
#include "model/note_style.h"

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace brim::MenuIcons {

// The chip colours, each made once on first use.
const QColor& blue();    // new note, edit
const QColor& purple();  // show or hide notes
const QColor& teal();    // updates, convert
const QColor& indigo();  // duplicate
const QColor& pink();    // style
const QColor& orange();  // about
const QColor& red();     // quit, delete
const QColor& grey();    // settings

// A 16 x 16 chip: the white symbol on a rounded tile shaded from a lighter to a darker `color`.
// None when the symbol is unknown or cannot be drawn; callers then show the plain symbol.
std::optional<DrawnImage> chip(const QString& symbol, const QColor& color);

// The icon of a menu item: the chip of `symbol` in `color`, or the plain symbol in `plainColor`
// when no chip can be drawn; a null icon when neither exists.
QIcon chipOrSymbol(const QString& symbol, const QColor& color, const QColor& plainColor);

// Draws a note's swatch into `rect` (a 16 x 16 image's bounds): a card of the note's background
// colour, always opaque, with two lines of "text" in its text colour.
void noteSwatch(QPainter& painter, const QRectF& rect, const RGBAColor& background, const RGBAColor& text);

// The status item's glyph covers the painter's rectangle (0, 0, 18, 18).
inline constexpr qreal statusGlyphSide = 18;

// Draws the status item's glyph: a yellow note while at least one note is visible, a grey one
// (pin included) when none is.
void statusGlyph(QPainter& painter, bool anyNoteVisible);

}  // namespace brim::MenuIcons
