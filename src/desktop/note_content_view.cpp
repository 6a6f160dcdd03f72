/*
 * Lays out a note's text or checklist for a given width and paints it, with a child button in
 * front of each item. setContent() stores the content and style, drops the cached layout, matches
 * the buttons to the items and puts them in place. The height queries, placeBoxes() and
 * paintEvent() go through layoutFor(), so what is measured is also what is drawn. That cache is
 * keyed by width alone, so a change of content, font or colour must reset it. Blocks and buttons
 * are paired by index, both in item order.
 */
#include "desktop/note_content_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "model/strings.h"
#include "ui/note_appearance.h"
#include "ui/system_symbols.h"

namespace brim {

namespace {

const QString doneSymbol = QStringLiteral("checkmark.circle.fill");
const QString toDoSymbol = QStringLiteral("circle");

// The text as the layout breaks it: every line break (CR LF counting as one) becomes a line separator.
QString displayText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\r':
            // Skips the LF of a pair, so "a\r\nb" becomes three characters; "a\n\rb" keeps two
            // separators and becomes four.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
            [[fallthrough]];
        case u'\n':
        case 0x000B:
        case 0x000C:
        case 0x0085:
        case 0x2029:
            result += QChar::LineSeparator;
            break;
        default:
            result += c;
        }
    }
    return result;
}

QColor faded(QColor color, qreal opacity) {
    // Multiplies the alpha instead of replacing it: a colour at 0.8 faded by 0.5 ends at 0.4.
    color.setAlphaF(color.alphaF() * static_cast<float>(opacity));
    return color;
}

qreal symbolSide(const NoteStyle& style) {
    return systemSymbolSize(style.fontSize).width();
}

}  // namespace

// ChecklistBox

ChecklistBox::ChecklistBox(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void ChecklistBox::setItem(const ChecklistItem& item) {
    itemID_ = item.id;
    // The text is not painted here, so only a change of state needs a repaint; the identifier is
    // taken over regardless.
    if (isDone_ != item.isDone) {
        isDone_ = item.isDone;
        update();
    }
    // The row's text is not spoken on its own: the box carries it, with the item's state.
    setAccessibleName(item.text);
    setAccessibleDescription(item.isDone ? Strings::noteItemDone() : Strings::noteItemToDo());
}

void ChecklistBox::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

void ChecklistBox::setSymbolSide(qreal side) {
    if (symbolSide_ == side) return;
    symbolSide_ = side;
    updateGeometry();
    update();
}

QString ChecklistBox::symbolName() const {
    return isDone_ ? doneSymbol : toDoSymbol;
}

QSize ChecklistBox::sizeHint() const {
    // With a side of 14 the widget is 20 by 18. placeBoxes() takes its size from here.
    return QSize(static_cast<int>(std::ceil(symbolSide_ + 2 * horizontalHitMargin)),
                 static_cast<int>(std::ceil(symbolSide_ + 2 * verticalHitMargin)));
}

void ChecklistBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // Centred in the widget, which placeBoxes() in turn centres on the symbol's place in the
    // layout, so the hit margins do not shift the drawing.
    const QRectF symbol(bounds.center() - QPointF(symbolSide_ / 2, symbolSide_ / 2), QSizeF(symbolSide_, symbolSide_));
    const QSize pixels(static_cast<int>(std::ceil(symbolSide_)), static_cast<int>(std::ceil(symbolSide_)));
    const QPixmap icon = systemSymbolPixmap(symbolName(), pixels, color_, devicePixelRatioF());
    if (!icon.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The source rectangle counts the pixmap's own pixels, the target logical ones, so a
        // high-density icon is scaled to the symbol's side.
        painter.drawPixmap(symbol, icon, QRectF(QPointF(), QSizeF(icon.size())));
        return;
    }

    // Without the icon: a ring, filled for a checked item.
    const qreal stroke = std::max<qreal>(1, symbolSide_ / 12);
    // The pen straddles the outline, so the inset keeps the ring's ink inside the symbol: side 24
    // gives stroke 2, a ring 20 across and ink 22 across.
    const QRectF ring = symbol.adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(color_, stroke));
    painter.setBrush(isDone_ ? QBrush(color_) : QBrush(Qt::NoBrush));
    painter.drawEllipse(ring);
}

// NoteContentView

NoteContentView::NoteContentView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defined here, where QTextLayout is complete: the header only declares it, and destroying the
// blocks' unique_ptr needs the full type.
NoteContentView::~NoteContentView() = default;

void NoteContentView::setContent(const NoteContent& content, const NoteStyle& style) {
    // hasContent_ lets the first call through even when the note equals the default-constructed
    // members.
    if (hasContent_ && content == content_ && style == style_) return;
    hasContent_ = true;
    content_ = content;
    style_ = style;
    font_ = noteFont(style);
    textColor_ = viewColor(style.text);
    // The fresh width of -1 matches no request, as layoutFor() asks for at least 1, so the next
    // query lays out anew. This has to come before placeBoxes().
    layout_ = Layout{};

    setAccessibleName(content.isChecklist() ? QString()
                      : showsPlaceholder()  ? Strings::noteEmptyPlaceholder()
                                            : content.textValue());
    // Must precede placeBoxes(), which needs one box per item, each with its current symbol side.
    syncBoxes();
    updateGeometry();
    placeBoxes();
    update();
}

bool NoteContentView::showsPlaceholder() const {
    // A checklist is empty only without items; one item with blank text is still a row. A plain
    // text counts as empty when it is all whitespace.
    if (content_.isChecklist()) return content_.checklistItems().isEmpty();
    return content_.textValue().trimmed().isEmpty();
}

QList<ChecklistBox*> NoteContentView::boxes() const {
    return boxes_;
}

void NoteContentView::setBoxEventFilter(QObject* filter) {
    // Kept for the boxes syncBoxes() makes later. The view does not own the filter, so it must
    // stay valid as long as boxes can be added.
    boxEventFilter_ = filter;
    for (ChecklistBox* box : boxes_) box->installEventFilter(filter);
}

qreal NoteContentView::contentHeight(qreal width) const {
    // A width of 200 leaves 176 for the text, and 16 is added to the height found.
    return layoutFor(width - 2 * horizontalPadding).height + 2 * verticalPadding;
}

int NoteContentView::heightForWidth(int width) const {
    // Rounded up so that the last line is not cut: 57.2 becomes 58.
    return static_cast<int>(std::ceil(contentHeight(width)));
}

QSize NoteContentView::sizeHint() const {
    const int width = static_cast<int>(std::lround(style_.width));
    return QSize(width, heightForWidth(width));
}

const NoteContentView::Layout& NoteContentView::layoutFor(qreal width) const {
    width = std::max<qreal>(1, width);
    // One layout is kept, so asking for another width replaces it, and a reference returned
    // earlier then refers to the new one. Callers should not query a different width while they
    // still use the reference.
    if (layout_.width != width) layout_ = makeLayout(width);
    return layout_;
}

NoteContentView::Block NoteContentView::makeBlock(const QString& text, const QFont& font, const QColor& color,
                                                  Qt::Alignment alignment, qreal width) const {
    Block block;
    block.layout = std::make_unique<QTextLayout>(displayText(text), font);
    QTextOption option(alignment);
    // A word longer than the line is split instead of running out of the card.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    block.layout->setTextOption(option);
    block.layout->setCacheEnabled(true);
    block.layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = block.layout->createLine(); line.isValid(); line = block.layout->createLine()) {
        line.setLeadingIncluded(true);
        // The width decides how much text the line takes, so it is set before height() is read to
        // stack the next line.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    block.layout->endLayout();
    block.color = color;
    return block;
}

NoteContentView::Layout NoteContentView::makeLayout(qreal width) const {
    Layout result;
    result.width = width;
    const Qt::Alignment alignment = textAlignment(style_.alignment);

    // Tested first, so an empty checklist never reaches the row loop, whose final subtraction
    // would give it a height of -4.
    if (showsPlaceholder()) {
        Block block = makeBlock(Strings::noteEmptyPlaceholder(), font_, faded(textColor_, placeholderOpacity),
                                alignment, width);
        result.height = block.layout->boundingRect().height();
        result.blocks.push_back(std::move(block));
        return result;
    }
    if (!content_.isChecklist()) {
        Block block = makeBlock(content_.textValue(), font_, textColor_, alignment, width);
        result.height = block.layout->boundingRect().height();
        result.blocks.push_back(std::move(block));
        return result;
    }

    // A row: the box, then the item's text leading-aligned beside it, the box centred on the cap
    // height of the text's first line. The row as a whole takes the style's alignment.
    const qreal side = symbolSide(style_);
    QFont doneFont = font_;
    doneFont.setStrikeOut(true);
    const qreal textWidth = std::max<qreal>(1, width - side - boxSpacing);
    qreal y = 0;
    for (const ChecklistItem& item : content_.checklistItems()) {
        const QFont& font = item.isDone ? doneFont : font_;
        // AlignAbsolute keeps right-to-left text at the left too, next to its box.
        Block block = makeBlock(item.text, font, textColor_, Qt::AlignLeft | Qt::AlignAbsolute, textWidth);
        // Kept apart from the colour, because paintEvent() fades text and strike-through together.
        if (item.isDone) block.opacity = doneOpacity;

        qreal naturalWidth = 0;
        for (int i = 0; i < block.layout->lineCount(); ++i)
            naturalWidth = std::max(naturalWidth, block.layout->lineAt(i).naturalTextWidth());
        const qreal textHeight = block.layout->boundingRect().height();
        const QTextLine first = block.layout->lineAt(0);
        const qreal baseline = first.isValid() ? first.ascent() : QFontMetricsF(font).ascent();
        // May be negative when the symbol is taller than the text around it; shift then moves the
        // whole row down. With ascent 12, cap height 10, side 18 and text height 15, boxTop is -2
        // and shift 2: the box starts at 0, the text at 2, and the row is 18 high.
        const qreal boxTop = baseline - QFontMetricsF(font).capHeight() / 2 - side / 2;
        const qreal shift = std::max<qreal>(0, -boxTop);
        const qreal rowHeight = std::max(shift + textHeight, shift + boxTop + side);

        // Uses the longest line rather than the available width, so short rows can be centred or
        // trailed. In 176, with side 14 and a text of 60.3, the row is 81 wide and x is 47.5
        // centred or 95 trailing. The cap at width keeps x from going negative.
        const qreal rowWidth = std::min(width, side + boxSpacing + std::ceil(naturalWidth));
        qreal x = 0;
        if (style_.alignment == NoteTextAlignment::center) x = (width - rowWidth) / 2;
        if (style_.alignment == NoteTextAlignment::trailing) x = width - rowWidth;

        block.box = QRectF(x, y + shift + boxTop, side, side);
        block.origin = QPointF(x + side + boxSpacing, y + shift);
        result.blocks.push_back(std::move(block));
        y += rowHeight + rowSpacing;
    }
    // Takes back the gap added after the last row: two rows of 18 make 40, not 44.
    result.height = y - rowSpacing;
    return result;
}

void NoteContentView::syncBoxes() {
    const bool hasRows = content_.isChecklist() && !showsPlaceholder();
    const QList<ChecklistItem> items = hasRows ? content_.checklistItems() : QList<ChecklistItem>{};
    while (boxes_.size() > items.size()) delete boxes_.takeLast();
    while (boxes_.size() < items.size()) {
        auto* box = new ChecklistBox(this);
        if (boxEventFilter_) box->installEventFilter(boxEventFilter_);
        // Boxes are reused by position and may come to stand for another item, so the identifier
        // is read at the click, not captured here.
        connect(box, &QAbstractButton::clicked, this, [this, box] { Q_EMIT itemToggled(box->itemID()); });
        // A child added to a parent that is already visible stays hidden until shown.
        box->show();
        boxes_.append(box);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        ChecklistBox* box = boxes_[i];
        box->setItem(items[i]);
        // The box is a widget of its own, outside the block's opacity, so its fade goes into the
        // colour.
        box->setColor(items[i].isDone ? faded(textColor_, doneOpacity) : textColor_);
        box->setSymbolSide(symbolSide(style_));
    }
}

void NoteContentView::placeBoxes() {
    if (boxes_.isEmpty()) return;
    // The same width as in paintEvent(), so boxes and text share one cached layout.
    const Layout& layout = layoutFor(width() - 2 * horizontalPadding);
    const QPointF padding(horizontalPadding, verticalPadding);
    for (qsizetype i = 0; i < boxes_.size() && i < static_cast<qsizetype>(layout.blocks.size()); ++i) {
        const QRectF symbol = layout.blocks[i].box.translated(padding);
        const QSize size = boxes_[i]->sizeHint();
        // A symbol of side 14 at the area's top-left has its centre at (19, 15), so its 20 by 18
        // widget goes to (9, 6).
        const QPointF topLeft = symbol.center() - QPointF(size.width() / 2.0, size.height() / 2.0);
        boxes_[i]->setGeometry(QRect(QPoint(static_cast<int>(std::lround(topLeft.x())),
                                            static_cast<int>(std::lround(topLeft.y()))),
                                     size));
    }
}

void NoteContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The boxes are placed by hand, not by a Qt layout, so each resize must move them.
    placeBoxes();
}

void NoteContentView::paintEvent(QPaintEvent*) {
    if (!hasContent_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Layout& layout = layoutFor(width() - 2 * horizontalPadding);
    const QPointF padding(horizontalPadding, verticalPadding);
    for (const Block& block : layout.blocks) {
        if (block.opacity >= 1) {
            painter.setPen(block.color);
            block.layout->draw(&painter, block.origin + padding);
            continue;
        }
        // Faded as one layer, so that where the strike-through crosses a letter the ink is no darker.
        const qreal ratio = devicePixelRatioF();
        // One unit of room on each side, then whole coordinates, so that smoothed edges are not
        // cropped and the layer lands without resampling offsets.
        const QRect bounds =
            block.layout->boundingRect().translated(block.origin + padding).adjusted(-1, -1, 1, 1).toAlignedRect();
        QImage layer(QSizeF(bounds.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so drawing stays in logical units: 30 by 20 at ratio 2 is
        // a 60 by 40 image.
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            QPainter layerPainter(&layer);
            layerPainter.setRenderHint(QPainter::TextAntialiasing);
            layerPainter.setPen(block.color);
            // Subtracting the corner moves the block into the layer's own coordinates; drawImage()
            // puts it back.
            block.layout->draw(&layerPainter, block.origin + padding - QPointF(bounds.topLeft()));
        }
        painter.save();
        painter.setOpacity(block.opacity);
        painter.drawImage(bounds.topLeft(), layer);
        painter.restore();
    }
}

}  // namespace brim
