/*
 * Assembles the settings forms from nested box layouts: a section stacks a header over a card, and
 * the card's own layout takes rows, dividers and footnotes. Widgets here that paint in
 * scheme-dependent colours copy the colour scheme into a field from a TrackedRender callback,
 * which also asks for a repaint; paintEvent then reads the copy. Hovering takes another path:
 * enter and leave events set the target of an animated value, whose callback repaints the row's
 * wash. Some insets are repeated between classes so that titles, dividers and footnotes share a
 * left edge, and must change together.
 */
#include "settings/kit/settings_rows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

#include "settings/kit/glass_card.h"
#include "settings/kit/icon_chip.h"
#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "ui/painting.h"

namespace brim {

namespace {

constexpr qreal headerSymbolSize = 13;
constexpr qreal headerInset = 6;
constexpr qreal headerSpacing = 8;

// The section's header: symbol and title, one heading for screen readers.
class SectionHeader final : public QWidget {
public:
    // `render_` is the last field, so what its callback touches is constructed before it and
    // destroyed after it. Keep that order when adding fields.
    SectionHeader(KitEnvironment& environment, QString title, QString symbol, GlossTint tint, QWidget* parent)
        : QWidget(parent),
          environment_(environment),
          title_(std::move(title)),
          symbol_(std::move(symbol)),
          tint_(std::move(tint)),
          font_(kitFont(14, QFont::Bold)),
          render_(environment.loop(), [this] {
              scheme_ = environment_.colorScheme();
              update();
          }) {
        setAccessibleRole(*this, QAccessible::Heading);
        setAccessibleName(title_);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        render_.renderNow();
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font_);
        // The same inset, symbol and gap give the x positions in paintEvent; if the two drift
        // apart, the title is cut off or leaves a hole.
        const qreal width = headerInset + systemSymbolSize(headerSymbolSize).width() + headerSpacing +
                            metrics.horizontalAdvance(title_);
        const qreal height = std::max(metrics.height(), systemSymbolSize(headerSymbolSize).height());
        // Rounded up: a width of 100.2 truncated to 100 would clip the end of the title.
        return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal symbolWidth = systemSymbolSize(headerSymbolSize).width();
        const qreal middle = height() / 2.0;
        drawSymbol(painter, QPointF(headerInset + symbolWidth / 2, middle), headerSymbolSize, symbol_,
                   diagonalGradient(tint_.light, tint_.deep), SymbolWeight::bold);
        painter.setFont(font_);
        painter.setPen(KitColor::primary(0.85).resolve(scheme_));
        // As wide as the whole widget although it starts further right, so it runs past the right
        // edge. Left alignment keeps the text in place regardless, and a title that does not fit
        // is cut there, without an ellipsis.
        const QRectF text(headerInset + symbolWidth + headerSpacing, 0, width(), height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    }

private:
    KitEnvironment& environment_;
    QString title_;
    QString symbol_;
    GlossTint tint_;
    QFont font_;
    ColorScheme scheme_ = ColorScheme::light;
    TrackedRender render_;
};

// The symbol of a footnote, sized to sit on the first line of its text.
class FootnoteSymbol final : public QWidget {
public:
    FootnoteSymbol(KitEnvironment& environment, QString symbol, KitColor color, QFont textFont, QWidget* parent)
        : QWidget(parent),
          environment_(environment),
          symbol_(std::move(symbol)),
          color_(std::move(color)),
          textFont_(std::move(textFont)),
          render_(environment.loop(), [this] {
              scheme_ = environment_.colorScheme();
              update();
          }) {
        hideFromAccessibility(*this);
        const QSizeF area = systemSymbolSize(size);
        // At least one text line tall, so that a symbol and a label aligned to the same top share
        // the first line.
        setFixedSize(static_cast<int>(std::ceil(area.width())),
                     static_cast<int>(std::ceil(std::max(area.height(), QFontMetricsF(textFont_).height()))));
        render_.renderNow();
    }

    // Inside this class the name hides QWidget::size(), so the widget's own dimensions come from
    // calls such as width().
    static constexpr qreal size = 10;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The symbol's middle sits halfway up the capitals of the text's first line.
        const QFontMetricsF metrics(textFont_);
        // The baseline lies `ascent` below the top and capitals rise `capHeight` above it: with an
        // ascent of 11 and capitals of 8, the centre is at 11 - 4 = 7.
        const QPointF center(width() / 2.0, metrics.ascent() - metrics.capHeight() / 2);
        drawSymbol(painter, center, size, symbol_, color_.resolve(scheme_), SymbolWeight::bold);
    }

private:
    KitEnvironment& environment_;
    QString symbol_;
    KitColor color_;
    QFont textFont_;
    ColorScheme scheme_ = ColorScheme::light;
    TrackedRender render_;
};

}  // namespace

// MARK: - SettingsSection

SettingsSection::SettingsSection(KitEnvironment& environment, const QString& title, const QString& symbol,
                                 const GlossTint& tint, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    header_ = new SectionHeader(environment, title, symbol, tint, this);
    layout->addWidget(header_);
    card_ = new GlassCard(environment, 16, std::nullopt, this);
    // Built with the card as its parent, this becomes the card's own layout, separate from the one
    // holding header and card.
    content_ = new QVBoxLayout(card_);
    content_->setContentsMargins(0, 4, 0, 4);
    content_->setSpacing(0);
    layout->addWidget(card_);
}

// The layout reparents `widget` to the card, which then owns it. The order of calls is the order
// on screen.
void SettingsSection::addWidget(QWidget* widget) { content_->addWidget(widget); }

// MARK: - SettingsRow

SettingsRow::SettingsRow(KitEnvironment& environment, const QString& symbol, const GlossTint& tint, const QString& title,
                         const std::optional<QString>& footnote, QWidget* trailing, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      tint_(tint),
      trailing_(trailing),
      hover_(environment.frames(), 0, [this] { update(); }) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(12);
    // The left margin, the tile and the spacing put the title at 12 + 26 + 12 = 50, the figure
    // RowDivider and RowFootnote repeat.
    layout->addWidget(new IconChip(symbol, tint, 26, this), 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    title_ = new KitLabel(environment, title, kitFont(13, QFont::Medium), KitColor::primary(), this);
    title_->setWordWrap(true);
    text->addWidget(title_);
    if (footnote) {
        footnote_ = new KitLabel(environment, *footnote, kitFont(11, QFont::Normal), KitColor::secondary(), this);
        footnote_->setWordWrap(true);
        text->addWidget(footnote_);
    }
    // The stretch of 1, against 0 for the tile, gives the text the width left over.
    layout->addLayout(text, 1);
    // The spacer of at least 12 between the text and the control, with the row's spacing on its
    // far side as well.
    layout->addSpacing(12 + 12);
    // Without a control the 24 of spacing remain, so the text ends 24 + 12 = 36 before the row's
    // right edge.
    if (trailing_) addKitWidget(*layout, trailing_, 0, Qt::AlignVCenter);
}

void SettingsRow::paintEvent(QPaintEvent*) {
    // 0.07 at full hover and 0.035 halfway; at rest the row paints no background at all.
    const qreal opacity = 0.07 * hover_.value();
    if (opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 12), faded(tint_.deep, opacity));
}

// Qt sends the row no leave event when the pointer moves onto one of its children, so the wash
// stays while the pointer is over the trailing control.
void SettingsRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void SettingsRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void SettingsRow::setHovering(bool hovering) {
    // The flag flips at once while the animated value takes time to follow, so isHovering() and
    // hoverProgress() can disagree during the transition.
    hovering_ = hovering;
    hover_.setTarget(hovering ? 1 : 0, Animation::easeOut(0.18));
}

// MARK: - RowDivider

RowDivider::RowDivider(KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          update();
      }) {
    hideFromAccessibility(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    render_.renderNow();
}

// The width is a mere hint that the expanding policy stretches; the fixed policy holds the height
// at 1.
QSize RowDivider::sizeHint() const { return {64, 1}; }

void RowDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // In a divider 300 wide the line runs from 50 to 286.
    painter.fillRect(QRectF(50, 0, width() - 50 - 14, 1), KitColor::primary(0.08).resolve(scheme_));
}

// MARK: - RowFootnote

RowFootnote::RowFootnote(KitEnvironment& environment, const QString& text, const KitColor& color,
                         const std::optional<QString>& symbol, QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    auto* layout = new QHBoxLayout(this);
    // With a symbol, the edge at 50 belongs to the symbol and the text starts 5 after it.
    layout->setContentsMargins(50, 0, 14, 8);
    layout->setSpacing(5);
    // Symbol and label share one font: the symbol derives its height and centre from it, and would
    // sit off the first line if the two differed.
    const QFont font = kitFont(11, QFont::Normal);
    if (symbol_) layout->addWidget(new FootnoteSymbol(environment, *symbol_, color, font, this), 0, Qt::AlignTop);
    label_ = new KitLabel(environment, text, font, color, this);
    label_->setWordWrap(true);
    layout->addWidget(label_, 1, Qt::AlignTop);
}

}  // namespace brim
