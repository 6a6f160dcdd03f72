/*
 * Places widgets in box layouts by the frame they draw rather than by their full rectangle. The
 * outsets are stored on the widget itself; a layout item subtracts them from every size it reports
 * and adds them again when it sets the geometry. Layout arithmetic therefore runs in frame sizes,
 * while the widgets keep working in full sizes. The code that adds a widget creates this item, and
 * a row passes its children's outsets on as its own, so that rows nest.
 */
#include "settings/kit/kit_layout.h"

#include <QLayoutItem>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace brim {

namespace {

// A dynamic property lets any QWidget carry outsets without a special base class; one that has
// none reads as zero margins.
constexpr const char* outsetsProperty = "brimOutsets";

// QWIDGETSIZE_MAX stands for no limit and has to stay intact. Other values stop at 0: with outsets
// of 4 on both sides, 100 becomes 92 and 6 becomes 0.
QSize shrunk(QSize size, const QMargins& m) {
    auto less = [](int value, int by) { return value >= QWIDGETSIZE_MAX ? value : std::max(0, value - by); };
    return {less(size.width(), m.left() + m.right()), less(size.height(), m.top() + m.bottom())};
}

// A widget placed by its frame: the sizes it tells the layout leave out its outsets, and its
// geometry adds them back around the cell it gets.
class FrameItem final : public QLayoutItem {
public:
    // The layout owns the item, while the widget belongs to its parent.
    FrameItem(QWidget* widget, Qt::Alignment alignment) : QLayoutItem(alignment), widget_(widget) {}

    QSize sizeHint() const override {
        const QSize hint = widget_->sizeHint().expandedTo(widget_->minimumSizeHint()).expandedTo(widget_->minimumSize());
        return shrunk(hint.boundedTo(widget_->maximumSize()), kitOutsets(*widget_));
    }
    // Without the shrink flag the size hint is the smallest size. An explicit minimum size raises
    // the result, and also lifts an invalid hint of -1 to 0 or more.
    QSize minimumSize() const override {
        const QSizePolicy policy = widget_->sizePolicy();
        const QSize hint = widget_->sizeHint();
        const QSize smallest = widget_->minimumSizeHint();
        QSize size((policy.horizontalPolicy() & QSizePolicy::ShrinkFlag) ? smallest.width() : hint.width(),
                   (policy.verticalPolicy() & QSizePolicy::ShrinkFlag) ? smallest.height() : hint.height());
        return shrunk(size.expandedTo(widget_->minimumSize()), kitOutsets(*widget_));
    }
    // Without the grow flag the hint is also the largest size, which keeps a fixed control from
    // being stretched.
    QSize maximumSize() const override {
        const QSizePolicy policy = widget_->sizePolicy();
        const QSize hint = widget_->sizeHint();
        const QSize largest = widget_->maximumSize();
        QSize size((policy.horizontalPolicy() & QSizePolicy::GrowFlag) ? largest.width() : hint.width(),
                   (policy.verticalPolicy() & QSizePolicy::GrowFlag) ? largest.height() : hint.height());
        return shrunk(size.boundedTo(largest), kitOutsets(*widget_));
    }
    Qt::Orientations expandingDirections() const override { return widget_->sizePolicy().expandingDirections(); }
    bool isEmpty() const override { return widget_->isHidden() && !widget_->sizePolicy().retainSizeWhenHidden(); }
    QWidget* widget() const override { return widget_; }
    bool hasHeightForWidth() const override { return widget_->hasHeightForWidth(); }
    // The widget counts its outsets, so they go in and come off again: with 4 on every side, a
    // frame width of 200 asks for 208, and an answer of 48 means a frame height of 40.
    int heightForWidth(int width) const override {
        const QMargins m = kitOutsets(*widget_);
        return widget_->heightForWidth(width + m.left() + m.right()) - m.top() - m.bottom();
    }
    QSizePolicy::ControlTypes controlTypes() const override { return widget_->sizePolicy().controlType(); }

    QRect geometry() const override { return widget_->geometry().marginsRemoved(kitOutsets(*widget_)); }

    void setGeometry(const QRect& cell) override {
        const Qt::Alignment align = alignment();
        const QSize hint = sizeHint();
        const QSize largest = maximumSize();
        QSize size = cell.size().boundedTo(largest);
        // An aligned direction keeps the hint at most; one without alignment fills the cell up to
        // the maximum.
        if (align & Qt::AlignHorizontal_Mask) size.setWidth(std::min(size.width(), hint.width()));
        if (align & Qt::AlignVertical_Mask) size.setHeight(std::min(size.height(), hint.height()));
        // Comes after the width is settled, because the height depends on it.
        if (hasHeightForWidth()) size.setHeight(std::min(size.height(), std::max(0, heightForWidth(size.width()))));
        int x = cell.x();
        int y = cell.y();
        // With neither left nor right set, a frame narrower than its cell is centred: 60 in a cell
        // of 100 starts 20 in.
        if (align & Qt::AlignRight) x += cell.width() - size.width();
        else if (!(align & Qt::AlignLeft)) x += (cell.width() - size.width()) / 2;
        if (align & Qt::AlignBottom) y += cell.height() - size.height();
        else if (!(align & Qt::AlignTop)) y += (cell.height() - size.height()) / 2;
        // The frame sits in the cell and the outsets overhang it; geometry() does the reverse.
        widget_->setGeometry(QRect(QPoint(x, y), size).marginsAdded(kitOutsets(*widget_)));
    }

private:
    QWidget* widget_;
};

}  // namespace

QMargins kitOutsets(const QWidget& widget) { return widget.property(outsetsProperty).value<QMargins>(); }

void setKitOutsets(QWidget& widget, QMargins outsets) {
    widget.setProperty(outsetsProperty, QVariant::fromValue(outsets));
    // A property change does not reach the layout by itself, so it is told to ask for the sizes
    // again.
    widget.updateGeometry();
}

QRectF kitFrame(const QWidget& widget) { return QRectF(widget.rect().marginsRemoved(kitOutsets(widget))); }

void addKitWidget(QBoxLayout& layout, QWidget* widget, int stretch, Qt::Alignment alignment) {
    // A layout without its widget yet gives its widgets to that widget when it joins it.
    if (QWidget* parent = layout.parentWidget(); parent && widget->parentWidget() != parent) {
        // Read before setParent, which hides the widget: afterwards a widget hidden by its owner
        // could not be told from one not shown yet.
        const bool hiddenOnPurpose = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
        widget->setParent(parent);
        if (!hiddenOnPurpose && parent->isVisible()) widget->show();
    }
    // addWidget would wrap the widget in Qt's own item, which places it by its full rectangle.
    layout.addItem(new FrameItem(widget, alignment));
    if (stretch) layout.setStretch(layout.count() - 1, stretch);
}

// Takes the largest outset on each side: left outsets of 4 and 6 leave room for 6. That room
// serves as both the layout's margins and the row's outsets, so the row's frame encloses exactly
// its controls' frames.
QWidget* kitRow(const QList<QWidget*>& widgets, int spacing, QWidget* parent) {
    auto* row = new QWidget(parent);
    QMargins room;
    for (const QWidget* widget : widgets) {
        const QMargins m = kitOutsets(*widget);
        room = QMargins(std::max(room.left(), m.left()), std::max(room.top(), m.top()), std::max(room.right(), m.right()),
                        std::max(room.bottom(), m.bottom()));
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(room);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) addKitWidget(*layout, widget, 0, Qt::AlignVCenter);
    setKitOutsets(*row, room);
    return row;
}

}  // namespace brim
