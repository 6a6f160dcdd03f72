/*
 * Draws a miniature screen, a wallpaper with a menu bar strip, and the current note as a small
 * card on it. setNote compares a new note with the previous one and picks the animation; place
 * turns the note into a target rectangle through cardSize and cardOrigin. Animated values for the
 * rectangle and the look ask for a repaint as they move, and painting reads them through cardRect
 * and drawnLook. Measuring and painting share previewFont, contentOf, layoutLines and the padding
 * constants, and must stay in step or the text no longer fits its card. No card is drawn before
 * the first note arrives.
 */
#include "settings/note_preview.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "model/strings.h"
#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_painting.h"
#include "ui/note_appearance.h"
#include "ui/painting.h"
#include "ui/system_symbols.h"

namespace brim {

namespace {

constexpr qreal cornerRadius = 16;
constexpr qreal edgeGap = 8;            // between a fixed card and the miniature's edges
constexpr qreal horizontalPadding = 12;  // inside the card, times the scale
constexpr qreal verticalPadding = 8;
constexpr qreal rowSpacing = 3;
constexpr qreal symbolSpacing = 4;
constexpr qreal hiddenOpacity = 0.35;
constexpr qreal placeholderOpacity = 0.5;
// Multiplied with the card's own opacity: a done item on a hidden note is drawn at 0.35 * 0.6 =
// 0.21.
constexpr qreal doneOpacity = 0.6;

// The wallpaper's two glows: a disc of the miniature's height, blurred, moved from the top centre.
struct Glow {
    QColor color;
    qreal frameWidth;
    QPointF offset;
};
constexpr qreal glowBlur = 50;

const std::array<Glow, 2>& glows() {
    static const std::array<Glow, 2> list{{
        {QColor::fromRgbF(1.0f, 0.55f, 0.75f, 0.35f), 220, {150, 70}},
        {QColor::fromRgbF(0.35f, 0.75f, 1.0f, 0.3f), 200, {-170, 60}},
    }};
    return list;
}

// The blurred disc of a glow; made once for each diameter (the miniature's height is fixed).
const BlurredDisc& glowDisc(qreal diameter) {
    // A std::map keeps its elements in place when others are added, so the returned references
    // stay valid for later calls.
    static std::map<qreal, BlurredDisc> discs;
    auto it = discs.find(diameter);
    if (it == discs.end()) it = discs.emplace(diameter, BlurredDisc(diameter / 2, glowBlur)).first;
    return it->second;
}

// A carriage return followed by a line feed counts as two newlines; contentOf drops the empty
// piece between them.
bool isNewline(QChar c) {
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Up to `maxLines` lines of `text` as laid out in `width`; the last one elided when the text goes
// on beyond it.
QStringList layoutLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    QString laidOut = text;
    // QTextLayout breaks a line at the Unicode line separator, not at a plain line feed. The
    // replacement is one character for one, so positions do not shift.
    laidOut.replace(QChar('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max<qreal>(1, width));
        // The last permitted line takes all the text from its start, not just what fits, so that
        // the elision has something to cut. With "alpha", "beta" and "gamma" on separate lines and
        // a limit of 2, the second line becomes "beta gamma", shortened if it is wider than the
        // card allows.
        if (lines.size() + 1 == maxLines) {
            const bool more = line.textStart() + line.textLength() < laidOut.size();
            QString rest = laidOut.mid(line.textStart());
            if (more) {
                rest.replace(QChar::LineSeparator, QChar(' '));
                lines.append(QFontMetricsF(font).elidedText(rest.trimmed(), Qt::ElideRight, width));
            } else {
                lines.append(rest.remove(QChar::LineSeparator));
            }
            break;
        }
        // A line's range includes the separator that ended it, which must not reach the drawn
        // text.
        lines.append(laidOut.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    return lines;
}

Qt::Alignment horizontalAlignment(NoteTextAlignment alignment) {
    switch (alignment) {
    case NoteTextAlignment::leading: return Qt::AlignLeft;
    case NoteTextAlignment::center: return Qt::AlignHCenter;
    case NoteTextAlignment::trailing: return Qt::AlignRight;
    }
    return Qt::AlignHCenter;
}

// Where a piece `width` wide starts in a line from `left`, `available` wide.
qreal alignedLeft(NoteTextAlignment alignment, qreal left, qreal available, qreal width) {
    switch (alignment) {
    case NoteTextAlignment::leading: return left;
    // With a left edge of 10, 100 available and a piece 40 wide, centring starts at 40 and
    // trailing alignment at 70.
    case NoteTextAlignment::center: return left + (available - width) / 2;
    case NoteTextAlignment::trailing: return left + available - width;
    }
    return left;
}

QFont previewFont(const NoteStyle& style, qreal scale, bool strikeOut = false) {
    // Scales a copy, so the note keeps its real font size. Measuring and painting must both come
    // through here to agree on line breaks and row heights.
    NoteStyle scaled = style;
    scaled.fontSize = style.fontSize * scale;
    QFont font = noteFont(scaled);
    font.setStrikeOut(strikeOut);
    return font;
}

}  // namespace

// The rectangle starts empty and the blend starts at 1, the finished state. The animation
// callbacks only repaint; the layout is worked out in place, since a frame of an animation changes
// where the card is drawn but not where it is going.
NotePreview::NotePreview(KitEnvironment& environment, qreal scale, qreal menuBarHeight, qreal margin, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      scale_(scale),
      menuBarHeight_(menuBarHeight),
      margin_(margin),
      x_(environment.frames(), 0, [this] { update(); }),
      y_(environment.frames(), 0, [this] { update(); }),
      width_(environment.frames(), 0, [this] { update(); }),
      height_(environment.frames(), 0, [this] { update(); }),
      blend_(environment.frames(), 1, [this] { update(); }),
      caster_(*this),
      render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          update();
      }) {
    setAccessibleRole(*this, QAccessible::Graphic);
    setAccessibleName(Strings::settingsPreview());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    render_.renderNow();
}

// Reduces a note to what the miniature can show: at most maximumLines checklist items or lines of
// text, or the placeholder. A checklist leaves `text` empty unless it has no items, and painting
// and measuring tell the two forms apart by whether `items` is empty.
NotePreview::Content NotePreview::contentOf(const NoteContent& content) {
    Content shown;
    if (content.isChecklist()) {
        shown.items = content.checklistItems().mid(0, maximumLines);
        if (shown.items.isEmpty()) {
            shown.isPlaceholder = true;
            shown.text = Strings::noteEmptyPlaceholder();
        }
        return shown;
    }
    QStringList pieces;
    QString piece;
    for (const QChar c : content.textValue()) {
        if (!isNewline(c)) {
            piece.append(c);
            continue;
        }
        // Blank lines are dropped before the limit is applied, so "a", an empty line and "b"
        // become two lines and use up only two of those permitted.
        if (!piece.isEmpty()) pieces.append(piece);
        piece.clear();
    }
    // The last line usually has no newline after it, so the loop leaves it in `piece`.
    if (!piece.isEmpty()) pieces.append(piece);
    const QString joined = pieces.mid(0, maximumLines).join(QChar('\n'));
    // Lines of spaces count as pieces above, so the joined text can still be blank; it then gives
    // way to the placeholder.
    if (joined.trimmed().isEmpty()) {
        shown.isPlaceholder = true;
        shown.text = Strings::noteEmptyPlaceholder();
    } else {
        shown.text = joined;
    }
    return shown;
}

// Gives the card's top left corner in the miniature. Fixed placements keep edgeGap from the edges
// and from the menu bar; a free one is converted from the reference screen's coordinates and then
// held within the same limits.
QPointF NotePreview::cardOrigin(const NotePlacement& placement, QSizeF preview, QSizeF card, qreal menuBarHeight) {
    const qreal W = preview.width(), H = preview.height(), w = card.width(), h = card.height();
    const qreal top = menuBarHeight + edgeGap;
    // A card too tall for the room stays below the menu bar and runs over the lower edge instead.
    // With a height of 150, a menu bar of 12 and a card 140 tall, the top is 20 and the bottom
    // position is raised from 2 to 20.
    const qreal bottom = std::max(top, H - h - edgeGap);
    switch (placement.kind()) {
    case NotePlacement::Kind::belowNotch: return {(W - w) / 2, top};
    case NotePlacement::Kind::topLeft: return {edgeGap, top};
    case NotePlacement::Kind::topRight: return {W - w - edgeGap, top};
    case NotePlacement::Kind::bottomLeft: return {edgeGap, bottom};
    case NotePlacement::Kind::bottomRight: return {W - w - edgeGap, bottom};
    case NotePlacement::Kind::free:
        // The right limit is applied last and wins when the two conflict: in a preview 320 wide, a
        // card 310 wide starts at 2, not 8. The vertical position is scaled over the height below
        // the menu bar, so a placement top of 0 lies at the bar's lower edge before the limits
        // apply.
        return {std::min(W - w - edgeGap, std::max(edgeGap, placement.left() * W / referenceWidth)),
                std::min(bottom, std::max(top, menuBarHeight + placement.top() * (H - menuBarHeight) / referenceHeight))};
    }
    return {edgeGap, top};
}

// The width is given and the height follows from the content wrapped in it. The height is that of
// the finished card, as place passes the target width and not the animated one.
QSizeF NotePreview::cardSize(const Note& note, qreal width) const {
    const NoteStyle& style = note.style;
    const QFont font = previewFont(style, scale_);
    const QFontMetricsF metrics(font);
    const qreal contentWidth = width - 2 * horizontalPadding * scale_;
    const Content content = contentOf(note.content);
    qreal height = 0;
    if (!content.items.isEmpty()) {
        const qreal row = std::max(metrics.height(), systemSymbolSize(font.pixelSize()).height());
        // There is one gap fewer than there are rows: three rows of 10 at a scale of 0.5 take 30 +
        // 2 * 1.5 = 33, and the padding below brings the card to 41.
        height = content.items.size() * row + (content.items.size() - 1) * rowSpacing * scale_;
    } else {
        height = layoutLines(content.text, font, contentWidth, maximumLines).size() * metrics.height();
    }
    return {width, height + 2 * verticalPadding * scale_};
}

void NotePreview::setNote(const Note& note) {
    const std::optional<Note> previous = std::exchange(note_, note);
    if (!previous) {
        // The first note has nothing to change from, so both ends of the blend get its look and
        // the card takes its place without an animation.
        from_ = to_ = lookOf(note.style);
        blend_.jump(1);
        place(std::nullopt);
        return;
    }
    const bool placementChanged = previous->placement != note.placement;
    const bool styleChanged = previous->style != note.style;
    if (styleChanged) {
        // The look on screen has to be read before `to_` and the blend change, because drawnLook
        // is computed from them. A style change that interrupts another then continues from the
        // half-blended colours instead of jumping.
        from_ = drawnLook();
        to_ = lookOf(note.style);
        blend_.jump(0);
        blend_.setTarget(1, styleAnimation());
    }
    // When both changed, the rectangle moves with the placement animation while the colours and
    // the corner radius still blend with the style animation.
    if (placementChanged) {
        place(placementAnimation());
    } else if (styleChanged) {
        place(styleAnimation());
    } else {
        // Only the content or the hidden state can differ here, yet new content may change the
        // card's height, so it is placed again, without an animation.
        place(std::nullopt);
    }
    update();
}

void NotePreview::place(const std::optional<Animation>& animation) {
    if (!note_) return;
    const QSizeF preview = size();
    // The margin limits the card on both sides: with a margin of 20, a preview 320 wide leaves
    // 280, so a note 600 wide at a scale of 0.5 is narrowed from 300 to 280. The height is then
    // measured at the narrowed width.
    const qreal width = std::min(preview.width() - 2 * margin_, note_->style.width * scale_);
    const QSizeF card = cardSize(*note_, width);
    target_ = QRectF(cardOrigin(note_->placement, preview, card, menuBarHeight_), card);
    x_.setTarget(target_.x(), animation);
    y_.setTarget(target_.y(), animation);
    width_.setTarget(target_.width(), animation);
    height_.setTarget(target_.height(), animation);
}

QRectF NotePreview::cardRect() const { return {x_.value(), y_.value(), width_.value(), height_.value()}; }

qreal NotePreview::cardOpacity() const { return note_ && note_->isHidden ? hiddenOpacity : 1; }

bool NotePreview::isAnimating() const {
    return x_.isMoving() || y_.isMoving() || width_.isMoving() || height_.isMoving() || blend_.isMoving();
}

NotePreview::Look NotePreview::lookOf(const NoteStyle& style) const {
    return {viewColor(style.background, style.opacity), viewColor(style.text), style.cornerRadius * scale_};
}

NotePreview::Look NotePreview::drawnLook() const {
    // An animation may run past its end. Colours are mixed with the clamped value, while the
    // radius follows the overshoot and is only kept from going negative: from 4 to 10, a value of
    // 1.1 gives 10.6, but from 10 to 0 it gives 0 instead of -1.
    const qreal t = std::clamp(blend_.value(), 0.0, 1.0);
    return {mixed(from_.background, to_.background, t), mixed(from_.text, to_.text, t),
            std::max<qreal>(0, lerp(from_.cornerRadius, to_.cornerRadius, blend_.value()))};
}

QSize NotePreview::sizeHint() const { return {320, static_cast<int>(previewHeight)}; }

QSize NotePreview::minimumSizeHint() const { return {120, static_cast<int>(previewHeight)}; }

void NotePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The target depends on the widget's size, so it is computed again, and without an animation
    // the card keeps up with the resize.
    place(std::nullopt);
    updateShadow();
}

void NotePreview::updateShadow() {
    // The path is built from the current rectangle, so it has to be set anew at every resize. It
    // uses the same corner shape as the clip in paintEvent, which keeps the shadow's outline on
    // the miniature's edge.
    caster_.setShadows({{KitShape::continuous(cornerRadius).path(QRectF(rect())),
                         QColor::fromRgbF(0.2f, 0.2f, 0.5f, 0.3f), 14, QPointF(0, 7)}});
}

void NotePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const KitShape shape = KitShape::continuous(cornerRadius);
    painter.save();
    // The clip rounds the wallpaper's corners and cuts off a card or card shadow that reaches past
    // the edge. It is lifted before the border is stroked, so the border lies over both.
    painter.setClipPath(shape.path(bounds));
    paintWallpaper(painter);
    paintCard(painter);
    painter.restore();
    strokeInside(painter, shape, bounds, verticalGradient(white(0.8), white(0.1)), 1);
}

void NotePreview::paintWallpaper(QPainter& painter) {
    // The determinant of a uniform scale is its square: at two pixels to a point it is 4, and the
    // root gives 2. A preview of 320 by 150 then needs an image of 640 by 300.
    const qreal scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const QSize pixels(std::lround(width() * scale), std::lround(height() * scale));
    // The wallpaper is kept between paints and made anew only when its pixel size or ratio
    // changes, so a frame of the card's animation just copies it.
    if (wallpaper_.size() != pixels || wallpaper_.devicePixelRatio() != scale) {
        wallpaper_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens on the image, so that everything below can be drawn in the
        // widget's coordinates.
        wallpaper_.setDevicePixelRatio(scale);
        QPainter image(&wallpaper_);
        image.setRenderHint(QPainter::Antialiasing);
        const QRectF area(0, 0, width(), height());
        const qreal W = area.width(), H = area.height();
        QLinearGradient sky(area.topLeft(), area.bottomRight());
        sky.setColorAt(0, QColor::fromRgbF(0.13f, 0.17f, 0.40f));
        sky.setColorAt(0.5, QColor::fromRgbF(0.24f, 0.16f, 0.46f));
        sky.setColorAt(1, QColor::fromRgbF(0.38f, 0.20f, 0.48f));
        // A new QImage has uninitialised pixels; the opaque sky goes first to cover them, and the
        // translucent glows and menu bar blend onto it.
        image.fillRect(area, sky);
        for (const Glow& glow : glows()) {
            // A disc as large as its frame allows, centred in a frame at the top centre, then moved.
            const qreal diameter = std::min(glow.frameWidth, H);
            // In a miniature of 320 by 150, the first glow has a diameter of 150 and its centre at
            // (310, 145), so much of it lies outside and only its near side shows.
            const QPointF center(W / 2 + glow.offset.x(), H / 2 + glow.offset.y());
            image.fillRect(area, glowDisc(diameter).gradient(center, glow.color));
        }
        image.fillRect(QRectF(0, 0, W, menuBarHeight_), white(0.12));
    }
    drawInBands(painter, rect(), [&] { painter.drawImage(QPointF(), wallpaper_); });
}

void NotePreview::paintCard(QPainter& painter) {
    if (!note_) return;
    const QRectF card = cardRect();
    // Covers the time before the card has been placed, and an animation that overshoots to an
    // empty size.
    if (card.width() <= 0 || card.height() <= 0) return;
    const Look look = drawnLook();
    const NoteStyle& style = note_->style;
    painter.save();
    painter.setOpacity(cardOpacity());

    const QPainterPath background = continuousRoundedRect(card, look.cornerRadius);
    // The material lies under the note's own colour and shows through wherever that colour is
    // translucent.
    fillPathWithShadow(painter, background, ultraThinMaterial(scheme_), DropShadow{black(0.35), 2 * 6, QPointF(0, 3)});
    painter.fillPath(background, look.background);

    // The text is laid out in the animated rectangle, so its line breaks may change while the
    // width is moving and match cardSize once it rests.
    const QRectF inside = card.adjusted(horizontalPadding * scale_, verticalPadding * scale_, -horizontalPadding * scale_,
                                        -verticalPadding * scale_);
    const QFont font = previewFont(style, scale_);
    const QFontMetricsF metrics(font);
    const Content content = contentOf(note_->content);
    if (content.items.isEmpty()) {
        painter.setFont(font);
        QColor color = look.text;
        if (content.isPlaceholder) color = faded(color, placeholderOpacity);
        painter.setPen(color);
        qreal y = inside.top();
        for (const QString& line : layoutLines(content.text, font, inside.width(), maximumLines)) {
            painter.drawText(QRectF(inside.left(), y, inside.width(), metrics.height()),
                             horizontalAlignment(style.alignment) | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += metrics.height();
        }
    } else {
        const qreal symbol = font.pixelSize();
        const qreal symbolWidth = systemSymbolSize(symbol).width();
        // The row height must be computed as in cardSize, or the rows would not fill the height
        // reserved for them.
        const qreal row = std::max(metrics.height(), systemSymbolSize(symbol).height());
        const QFont doneFont = previewFont(style, scale_, true);
        qreal y = inside.top();
        for (const ChecklistItem& item : content.items) {
            const QFont& itemFont = item.isDone ? doneFont : font;
            // A narrow card may have no room left beside the symbol; the text then gets a width of
            // 0, not a negative one.
            const qreal textRoom = std::max<qreal>(0, inside.width() - symbolWidth - symbolSpacing * scale_);
            const QString text = QFontMetricsF(itemFont).elidedText(item.text, Qt::ElideRight, textRoom);
            // Symbol and text are aligned as one piece, measured after the elision. With 100
            // available, a symbol of 10, a gap of 2 and a text of 38, the row is 50 wide and
            // starts 25 in when centred.
            const qreal rowWidth = symbolWidth + symbolSpacing * scale_ + QFontMetricsF(itemFont).horizontalAdvance(text);
            const qreal left = alignedLeft(style.alignment, inside.left(), inside.width(), rowWidth);
            painter.save();
            painter.setOpacity(painter.opacity() * (item.isDone ? doneOpacity : 1));
            drawSystemSymbol(painter, symbolRect(QPointF(left + symbolWidth / 2, y + row / 2), symbol),
                             item.isDone ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), look.text);
            painter.setFont(itemFont);
            painter.setPen(look.text);
            // The alignment is already in `left`, so the text itself is always set from the left,
            // directly after its symbol.
            painter.drawText(QRectF(left + symbolWidth + symbolSpacing * scale_, y, textRoom, row),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            painter.restore();
            // The gap added after the last row has no effect, as nothing is drawn below it;
            // cardSize does not count it.
            y += row + rowSpacing * scale_;
        }
    }
    painter.restore();
}

}  // namespace brim
