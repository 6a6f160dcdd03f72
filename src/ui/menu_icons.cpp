/*
 * Paints small menu pictures from vector shapes: coloured chips with a symbol, note swatches and
 * the status glyph. The drawing code opens a BottomUpSpace, and coordinates run upwards from the
 * bottom left until that object is destroyed. It then works from back to front: a body, a sheen
 * clipped to it, then edges and details. A chip is a DrawnImage whose routine runs later, at the
 * size it is shown; the swatch and the glyph paint at once on the caller's painter.
 */
#include "ui/menu_icons.h"

#include "ui/note_appearance.h"
#include "ui/painting.h"
#include "ui/system_symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace brim::MenuIcons {

namespace {

// The drawings below are laid out with the origin at the bottom left of their rectangle and y
// upwards. While it lives, this puts the painter in those coordinates; rect() is the rectangle
// in them.
class BottomUpSpace {
public:
    // The save here pairs with the restore in the destructor, so any save made while this object
    // lives must be restored before it goes.
    BottomUpSpace(QPainter& painter, const QRectF& bounds) : painter_(painter), rect_(QPointF(), bounds.size()) {
        painter_.save();
        painter_.setRenderHint(QPainter::Antialiasing);
        // The move comes before the flip: the origin lands on the bottom left corner, and y = 3
        // then lies 3 above it. Flipped first, the vertical move would go the wrong way.
        painter_.translate(bounds.left(), bounds.bottom());
        painter_.scale(1, -1);
    }
    ~BottomUpSpace() { painter_.restore(); }
    BottomUpSpace(const BottomUpSpace&) = delete;
    BottomUpSpace& operator=(const BottomUpSpace&) = delete;

    const QRectF& rect() const { return rect_; }

private:
    QPainter& painter_;
    QRectF rect_;
};

// A gradient over `rect` (bottom-up coordinates) from `top` at its top edge to `bottom` at its
// bottom edge.
QLinearGradient downward(const QRectF& rect, const QColor& top, const QColor& bottom) {
    // QRectF calls its larger y bottom(), which is the upper edge once y points up. For a
    // rectangle from y 8 to 14.5 the gradient starts at 14.5 and ends at 8.
    QLinearGradient gradient(QPointF(rect.left(), rect.bottom()), QPointF(rect.left(), rect.top()));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

QColor rgb(int red, int green, int blue, qreal alpha = 1.0) {
    QColor color(red, green, blue);
    color.setAlphaF(alpha);
    return color;
}

QColor white(qreal alpha) {
    return QColor::fromRgbF(1, 1, 1, alpha);
}

QColor black(qreal alpha) {
    return QColor::fromRgbF(0, 0, 0, alpha);
}

QPen line(const QColor& color, qreal width) {
    QPen pen(color, width);
    // Flat caps end a stroke exactly at its end points; Qt's default square caps would run past
    // them by half the width.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// `color` moved `fraction` of the way towards `other`, alpha included.
QColor blended(const QColor& color, const QColor& other, qreal fraction) {
    // An invalid colour is handed back unchanged. Otherwise a red of 0.2 moved 0.28 towards white
    // becomes 0.2 + 0.8 * 0.28 = 0.424.
    if (!color.isValid()) return color;
    const QColor from = color.toRgb();
    const QColor to = other.toRgb();
    auto mix = [fraction](float a, float b) { return a + (b - a) * static_cast<float>(fraction); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

// The colour's red, green and blue, opaque unless `alpha` says otherwise.
QColor opaque(RGBAColor color, qreal alpha = 1.0) {
    // The parameter is a copy, so the caller's colour keeps its own alpha.
    color.alpha = 1;
    return viewColor(color, alpha);
}

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The upper half of `rect` (bottom-up coordinates).
QRectF upperHalf(const QRectF& rect) {
    // With y upwards the half starts at the centre: 16 by 16 at the origin gives y 8 to 16.
    return {rect.left(), rect.center().y(), rect.width(), rect.height() / 2};
}

// Fills `rect`, clipped to `clip`, with white of `alpha` at its top fading out at its bottom.
void sheen(QPainter& painter, const QPainterPath& clip, const QRectF& rect, qreal alpha) {
    painter.save();
    // Intersecting keeps any clip already on the painter, and the restore below drops this one.
    // The fade is measured over the rectangle, not over the clipped shape.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(rect, downward(rect, white(alpha), white(0)));
    painter.restore();
}

// Chip geometry, in points.
constexpr qreal chipSide = 16;
constexpr qreal chipCornerRadius = 4.2;
constexpr qreal chipSymbolPointSize = 9.5;
constexpr qreal chipSymbolMaxSide = 10;

// The palettes are filled by position, so reordering these fields silently swaps colours.
struct StatusPalette {
    QColor paperTop, paperBottom, fold, textLines, pinTop, pinBottom;
};

const StatusPalette& statusPalette(bool anyNoteVisible) {
    static const StatusPalette yellow{rgb(255, 230, 128), rgb(247, 186, 64),       rgb(214, 146, 38),
                                      rgb(168, 112, 24, 0.85), rgb(255, 112, 112), rgb(214, 36, 56)};
    static const StatusPalette grey{rgb(226, 228, 234), rgb(178, 182, 194),      rgb(150, 154, 166),
                                    rgb(110, 114, 126, 0.85), rgb(170, 174, 186), rgb(118, 122, 134)};
    return anyNoteVisible ? yellow : grey;
}

// The note outline of the status glyph: three rounded corners and the bottom-right corner cut off
// where the paper folds.
QPainterPath statusNoteOutline() {
    QPainterPath path(QPointF(4.2, 14.5));
    path.lineTo(13.8, 14.5);
    // Both control points sit on the corner itself, which pulls the curve closer to it than a
    // circular arc would run. The corner takes 2.2 points from either side.
    path.cubicTo(QPointF(16, 14.5), QPointF(16, 14.5), QPointF(16, 12.3));
    path.lineTo(16, 6);
    // The cut takes 4.5 points off both sides; the fold in statusGlyph repeats its two end points
    // and has to move with them.
    path.lineTo(11.5, 1.5);
    path.lineTo(4.2, 1.5);
    path.cubicTo(QPointF(2, 1.5), QPointF(2, 1.5), QPointF(2, 3.7));
    path.lineTo(2, 12.3);
    path.cubicTo(QPointF(2, 14.5), QPointF(2, 14.5), QPointF(4.2, 14.5));
    path.closeSubpath();
    return path;
}

}  // namespace

// These colours are built on first use, so other static initialisers may call the functions, and
// the returned references stay valid afterwards.
const QColor& blue() { static const QColor color = QColor::fromRgbF(0.2f, 0.48f, 0.98f); return color; }
const QColor& purple() { static const QColor color = QColor::fromRgbF(0.58f, 0.36f, 0.96f); return color; }
const QColor& teal() { static const QColor color = QColor::fromRgbF(0.05f, 0.62f, 0.66f); return color; }
const QColor& indigo() { static const QColor color = QColor::fromRgbF(0.36f, 0.34f, 0.92f); return color; }
const QColor& pink() { static const QColor color = QColor::fromRgbF(0.93f, 0.3f, 0.55f); return color; }
const QColor& orange() { static const QColor color = QColor::fromRgbF(0.98f, 0.55f, 0.15f); return color; }
const QColor& red() { static const QColor color = QColor::fromRgbF(0.9f, 0.22f, 0.24f); return color; }
const QColor& grey() { static const QColor color = QColor::fromRgbF(0.45f, 0.47f, 0.54f); return color; }

std::optional<DrawnImage> chip(const QString& symbol, const QColor& color) {
    // Availability is settled here, before any drawing, so the caller can choose another icon.
    if (!systemSymbolAvailable(symbol)) return std::nullopt;
    const QColor base = color.isValid() ? color.toRgb() : color;
    const QColor top = blended(base, Qt::white, 0.28);
    const QColor bottom = blended(base, Qt::black, 0.18);

    // The symbol and both colours are captured by value, because the routine may run long after
    // this call has returned.
    return DrawnImage(QSizeF(chipSide, chipSide), [symbol, top, bottom](QPainter& painter, const QRectF& bounds) {
        const BottomUpSpace space(painter, bounds);
        const QRectF& rect = space.rect();
        // The half-point inset leaves room for the outline, which is 0.5 wide and centred on the
        // edge, so it reaches 0.25 outside the tile.
        const QPainterPath tile = roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), chipCornerRadius);
        painter.fillPath(tile, downward(tile.boundingRect(), top, bottom));
        sheen(painter, tile, upperHalf(rect), 0.3);
        painter.strokePath(tile, line(black(0.16), 0.5));

        const QSizeF natural = systemSymbolSize(chipSymbolPointSize);
        // Capped at 1, so a symbol is shrunk to fit but not enlarged: 12.5 by 10 scales by 0.8 to
        // 10 by 8.
        const qreal scale = std::min(chipSymbolMaxSide / std::max(natural.width(), natural.height()), 1.0);
        const QSizeF size = natural * scale;
        const QRectF place(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
        drawSystemSymbol(painter, place, symbol, Qt::white, SymbolWeight::bold);
    });
}

void noteSwatch(QPainter& painter, const QRectF& bounds, const RGBAColor& background, const RGBAColor& text) {
    const BottomUpSpace space(painter, bounds);
    const QRectF& rect = space.rect();
    const QPainterPath card = roundedRect(rect.adjusted(0.5, 1.5, -0.5, -1.5), 3.5);
    painter.fillPath(card, opaque(background));
    sheen(painter, card, upperHalf(rect), 0.28);
    painter.strokePath(card, line(black(0.22), 0.6));

    const QColor ink = opaque(text, 0.75);
    // The two bars have fixed coordinates and do not follow the bounds. They span y 5.5 to 10.6,
    // about the middle of a swatch 16 high; another size would need them moved.
    painter.fillPath(roundedRect(QRectF(3.5, 9.0, 9.0, 1.6), 0.8), ink);
    painter.fillPath(roundedRect(QRectF(3.5, 5.5, 6.5, 1.6), 0.8), ink);
}

void statusGlyph(QPainter& painter, bool anyNoteVisible) {
    const StatusPalette& palette = statusPalette(anyNoteVisible);
    const BottomUpSpace space(painter, QRectF(0, 0, statusGlyphSide, statusGlyphSide));

    const QPainterPath note = statusNoteOutline();
    // The flat fill brings the shadow; the gradient then covers it along the same outline.
    fillPathWithShadow(painter, note, palette.paperBottom, {black(0.35), 1.2, QPointF(0, -0.6)});
    painter.fillPath(note, downward(note.boundingRect(), palette.paperTop, palette.paperBottom));

    // This is the upper half of the note, whose outline runs from y 1.5 to 14.5 and so has its
    // middle at 8.
    sheen(painter, note, QRectF(2, 8, 14, 6.5), 0.45);

    QPainterPath fold(QPointF(16, 6));
    fold.lineTo(11.5, 6);
    fold.lineTo(11.5, 1.5);
    fold.closeSubpath();
    painter.fillPath(fold, palette.fold);
    QPainterPath crease(QPointF(16, 6));
    crease.lineTo(11.5, 1.5);
    painter.strokePath(crease, line(white(0.35), 0.5));

    // Stroked after the crease, which lies along the same cut edge and would otherwise cover the
    // outline there.
    painter.strokePath(note, line(black(0.22), 0.5));

    // The lines step down by 2.6, and the last ends at x 9.7, short of the fold that starts at
    // 11.5. A radius of half the height gives round ends.
    for (const QRectF& textLine : {QRectF(4.2, 10.2, 9.5, 1.3), QRectF(4.2, 7.6, 8.5, 1.3), QRectF(4.2, 5.0, 5.5, 1.3)})
        painter.fillPath(roundedRect(textLine, 0.65), palette.textLines);

    QPainterPath pin;
    // The pin is centred on the note at x 9 and straddles its top edge, from y 12.9 to 17.7, so it
    // has to come after the paper and its outline.
    pin.addEllipse(QRectF(6.6, 12.9, 4.8, 4.8));
    fillPathWithShadow(painter, pin, palette.pinBottom, {black(0.35), 0.8, QPointF(0, -0.4)});
    painter.fillPath(pin, downward(pin.boundingRect(), palette.pinTop, palette.pinBottom));

    QPainterPath highlight;
    highlight.addEllipse(QRectF(7.7, 15.5, 1.4, 1.1));
    painter.fillPath(highlight, white(0.75));
}

QIcon chipOrSymbol(const QString& symbol, const QColor& color, const QColor& plainColor) {
    // The icon keeps its own copy of the drawing, so the local optional may go. The chip colour is
    // not used for the fallback, which takes plainColor instead.
    if (const std::optional<DrawnImage> drawn = chip(symbol, color)) return drawn->toIcon();
    return systemSymbolIcon(symbol, plainColor);
}

}  // namespace brim::MenuIcons
