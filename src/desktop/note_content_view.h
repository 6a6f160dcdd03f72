#pragma once
// The displayed content of a note: its text, or its checklist with a box per item, laid out
// within the card's paddings. Its height follows from its width; the note view sizes it and reports
// that height.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <vector>

#include "model/note.h"
#include "model/note_style.h"

class QTextLayout;

namespace brim {

// The round box in front of a checklist item. Its rectangle reaches `hitMargins` beyond the
// symbol on every side, so that a click just beside the symbol still toggles the item, while the
// rows are laid out with the symbol's own size.
class ChecklistBox : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal horizontalHitMargin = 3;
    static constexpr qreal verticalHitMargin = 2;

    explicit ChecklistBox(QWidget* parent = nullptr);

    const QUuid& itemID() const { return itemID_; }
    bool isDone() const { return isDone_; }
    // The item it stands for, its text (its accessible name) and whether it is checked.
    void setItem(const ChecklistItem& item);
    void setColor(const QColor& color);
    // The symbol's side; the box is that much plus its hit margins.
    void setSymbolSide(qreal side);

    // The symbol drawn: "checkmark.circle.fill" for a checked item, else "circle".
    QString symbolName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUuid itemID_;
    bool isDone_ = false;
    QColor color_;
    qreal symbolSide_ = 14;
};

class NoteContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal horizontalPadding = 12;
    static constexpr qreal verticalPadding = 8;
    static constexpr qreal rowSpacing = 4;
    static constexpr qreal boxSpacing = 6;
    static constexpr qreal placeholderOpacity = 0.5;
    static constexpr qreal doneOpacity = 0.55;

    explicit NoteContentView(QWidget* parent = nullptr);
    ~NoteContentView() override;

    // Shows `content` in `style`; nothing is laid out again when both are as before.
    void setContent(const NoteContent& content, const NoteStyle& style);

    // The height the content takes at `width`, paddings included, unrounded.
    qreal contentHeight(qreal width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // True while the placeholder stands for an empty text or an empty checklist.
    bool showsPlaceholder() const;
    // The checklist's boxes, in item order; none for a text.
    QList<ChecklistBox*> boxes() const;
    // Installs `filter` on every box, present and to come (the note view watches them for drags).
    void setBoxEventFilter(QObject* filter);

Q_SIGNALS:
    void itemToggled(const QUuid& itemID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One block of text in place: a text note (or the placeholder) is one, a checklist one per item.
    struct Block {
        std::unique_ptr<QTextLayout> layout;
        QPointF origin;      // of the layout, within the padded area
        QRectF box;          // the item's symbol, within the padded area; empty for a text
        QColor color;
        qreal opacity = 1;   // of the block as a whole, strike-through included
    };
    struct Layout {
        qreal width = -1;    // of the padded area it was made for
        qreal height = 0;    // of the padded area
        std::vector<Block> blocks;
    };

    const Layout& layoutFor(qreal width) const;
    Layout makeLayout(qreal width) const;
    Block makeBlock(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                    qreal width) const;
    void syncBoxes();
    void placeBoxes();

    NoteContent content_;
    NoteStyle style_;
    bool hasContent_ = false;
    QFont font_;
    QColor textColor_;
    QList<ChecklistBox*> boxes_;
    QObject* boxEventFilter_ = nullptr;
    mutable Layout layout_;
};

}  // namespace brim
