#pragma once
// Symbols by name ("plus", "eye.slash.fill", ...), drawn from SVG icons that the build embeds in
// the resource folder ":/symbols". The table in system_symbols.cpp says which icon stands for which
// name; cmake/Icons.cmake reads that table to embed exactly those icons.

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <optional>
#include <span>

class QPainter;

namespace brim {

// Outline icons are drawn with strokes and follow the weight; filled icons are solid shapes.
enum class SymbolStyle { outline, filled };

// Stroke weight of outline icons, as a font weight would thicken a glyph.
enum class SymbolWeight { regular, semibold, bold, heavy };

struct SystemSymbol {
    const char* name;  // the symbol name that menus and views use
    const char* icon;  // the icon's file name in the package, without ".svg"
    SymbolStyle style;
};

// Every symbol name the application knows, in table order.
std::span<const SystemSymbol> systemSymbols();

// The table entry of a name; none for a name the application does not know.
std::optional<SystemSymbol> findSystemSymbol(const QString& name);

// The embedded SVG file of a table entry (":/symbols/outline/plus.svg").
QString systemSymbolResource(const SystemSymbol& symbol);

// The size of a symbol set at `pointSize`: the icon's live area takes the point size, as a glyph
// of a font does. Every icon is square.
QSizeF systemSymbolSize(qreal pointSize);

// True when the name is known and its embedded icon can be drawn.
bool systemSymbolAvailable(const QString& name);

// Draws the named symbol in `color`, upright, so that its 24-unit icon grid less one unit on each
// side fills `rect`. Returns false (and draws nothing) for an unknown name or an unreadable file.
bool drawSystemSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color,
                      SymbolWeight weight = SymbolWeight::regular);

// The same, filled with `brush` (a gradient across the symbol, for example) instead of one colour.
// The brush is in the painter's coordinates.
bool fillSystemSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QBrush& brush,
                      SymbolWeight weight = SymbolWeight::regular);

// The named symbol in `color` as a transparent pixmap of `size` logical pixels at the given
// device pixel ratio; a null pixmap for an unknown name.
QPixmap systemSymbolPixmap(const QString& name, const QSize& size, const QColor& color,
                           qreal devicePixelRatio = 1.0, SymbolWeight weight = SymbolWeight::regular);

// The named symbol as an icon in `color`, drawn afresh at every size it is shown at; a null icon
// for an unknown name.
QIcon systemSymbolIcon(const QString& name, const QColor& color, SymbolWeight weight = SymbolWeight::regular);

}  // namespace brim
