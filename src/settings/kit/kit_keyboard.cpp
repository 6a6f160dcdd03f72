/*
 * Finds out where the keyboard focus is and keeps it orderly and in view. The Tab order is rebuilt
 * from the widget tree on request, so it has to be asked for again after controls are added. A
 * scroll area listens to the application's focus changes and moves its bar when the newly focused
 * widget lies in its content.
 */
#include "settings/kit/kit_keyboard.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

#include "settings/kit/settings_rows.h"
#include "ui/slim_scroll_bar_style.h"

namespace brim {

namespace {

// Room between the control shown and the edge of what shows.
constexpr int showMargin = 8;

// Depth first, with a widget before its descendants. Hidden widgets are collected too, so they
// have their place once they show.
void collectTabStops(QWidget& parent, QList<QWidget*>& stops) {
    for (QObject* child : parent.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // A dialog or menu parented here is a window with a Tab order of its own; its whole
        // subtree is left out.
        if (!widget || widget->isWindow()) continue;
        if (widget->focusPolicy() & Qt::TabFocus) stops.append(widget);
        collectTabStops(*widget, stops);
    }
}

}  // namespace

bool showsKeyboardFocus(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void orderTabStops(QWidget& root) {
    QList<QWidget*> stops;
    collectTabStops(root, stops);
    // Runs front to back, since each call puts the second widget after the first: A, B, C gives A
    // to B, then B to C.
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

QStyle* kitScrollBarStyle() {
    // One style for all the areas, as setStyle does not take ownership. The application owns it,
    // and the QPointer turns null when it is deleted.
    static QPointer<SlimScrollBarStyle> style;
    if (!style) {
        style = new SlimScrollBarStyle({.width = 11,
                                        .groove = QMargins(0, 4, 3, 4),
                                        .handleRadius = 4,
                                        .handleMinimumLength = 32,
                                        .handleAlpha = 0.28,
                                        .handleHoverAlpha = 0.5});
        style->setParent(qApp);
    }
    return style;
}

KitScrollArea::KitScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setStyle(kitScrollBarStyle());
    // The window's backdrop shows through.
    viewport()->setAutoFillBackground(false);
    // The signal covers the whole application, and `now` is null when the focus leaves it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget() && widget()->isAncestorOf(now)) showFully(*now);
    });
}

void KitScrollArea::setEdgeBands(int top, int bottom) {
    topBand_ = top;
    bottomBand_ = bottom;
}

void KitScrollArea::showFully(QWidget& descendant) {
    QWidget* content = widget();
    if (!content || !content->isAncestorOf(&descendant)) return;
    // The row that holds the control (its title and footnote too), when one does and it fits.
    QWidget* shown = &descendant;
    for (QWidget* w = descendant.parentWidget(); w && w != content; w = w->parentWidget()) {
        if (qobject_cast<SettingsRow*>(w)) {
            shown = w;
            break;
        }
    }
    const int visible = viewport()->height() - topBand_ - bottomBand_ - 2 * showMargin;
    // A row too tall for the free part could hide its own control, so the control alone is shown.
    if (shown != &descendant && shown->height() > visible) shown = &descendant;
    const QRect area(shown->mapTo(content, QPoint()), shown->size());
    QScrollBar* bar = verticalScrollBar();
    // Both are scroll values: above `top` the upper edge is covered, below `bottom` the lower one
    // is. In between, nothing moves.
    const int top = area.top() - topBand_ - showMargin;
    const int bottom = area.bottom() + 1 + bottomBand_ + showMargin - viewport()->height();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value())
        bar->setValue(std::min(bottom, top));
}

}  // namespace brim
