/*
 * Paints vertical scroll bars as a single rounded handle with no arrows and no visible groove.
 * Horizontal bars go to the base style for layout and drawing, though the metrics and the style
 * hint here apply to them too. subControlRect works out the geometry from the option's range, page
 * step and slider position, and drawComplexControl asks it for the handle, so layout and painting
 * cannot drift apart. End insets travel from setScrollBarEndInsets to that geometry as a dynamic
 * property on the bar.
 */
#include "ui/slim_scroll_bar_style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace brim {

namespace {

constexpr const char* endInsetsProperty = "brimScrollBarEndInsets";

// Scales the alpha the colour already has, so a translucent palette colour stays proportionally
// fainter.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * static_cast<float>(alpha));
    return color;
}

}  // namespace

// A proxy style takes ownership of its base, so it gets a new instance of the application's style
// rather than the shared one.
SlimScrollBarStyle::SlimScrollBarStyle(Look look)
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), look_(look) {}

// The point's x carries the top inset and its y the bottom one. A bar without the property reads
// as (0, 0), hence no insets.
void setScrollBarEndInsets(QScrollBar& bar, int top, int bottom) {
    bar.setProperty(endInsetsProperty, QPoint(top, bottom));
    bar.update();
}

int SlimScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent) return look_.width;
    if (metric == PM_ScrollBarSliderMin) return look_.handleMinimumLength;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int SlimScrollBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returnData) const {
    // No arrows to hold down, and the bar never fades in and out.
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect SlimScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                         const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    QRect groove = bar->rect.marginsRemoved(look_.groove);
    if (widget) {
        const QPoint ends = widget->property(endInsetsProperty).toPoint();
        groove.adjust(0, ends.x(), 0, -ends.y());
    }
    const int range = bar->maximum - bar->minimum;
    int length = groove.height();
    if (range > 0) {
        // Summed in 64 bits because range plus page step can overflow an int. With range 900, page
        // step 100 and a groove of 200, the length is 100 * 200 / 1000 = 20, then raised to the
        // minimum, say 30.
        const qint64 total = qint64(range) + bar->pageStep;
        length = int(qint64(bar->pageStep) * groove.height() / std::max<qint64>(1, total));
        // The inner min keeps the lower bound from exceeding the upper when the groove is shorter
        // than the minimum handle; std::clamp requires that.
        length = std::clamp(length, std::min(look_.handleMinimumLength, groove.height()), groove.height());
    }
    // The handle travels only the groove left over: 200 - 30 = 170, so position 450 of 0 to 900
    // gives offset 85.
    const int offset = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                               groove.height() - length, bar->upsideDown);
    const QRect handle(groove.left(), groove.top() + offset, groove.width(), length);
    switch (sub) {
    case SC_ScrollBarGroove: return groove;
    case SC_ScrollBarSlider: return handle;
    // QRect corners are inclusive, so the page areas stop one pixel short of the handle and are
    // empty when it touches that end.
    case SC_ScrollBarSubPage: return QRect(groove.topLeft(), QPoint(groove.right(), handle.top() - 1));
    case SC_ScrollBarAddPage: return QRect(QPoint(groove.left(), handle.bottom() + 1), groove.bottomRight());
    default: return {};  // no arrows
    }
}

void SlimScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                            const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Only the handle: the groove stays clear.
    const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (handle.isEmpty() || bar->maximum == bar->minimum) return;
    const bool hovered = (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
    const QColor ink = bar->palette.color(QPalette::WindowText);
    const qreal radius = std::min<qreal>(look_.handleRadius, handle.width() / 2.0);
    QPainterPath path;
    path.addRoundedRect(QRectF(handle), radius, radius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, withAlpha(ink, hovered ? look_.handleHoverAlpha : look_.handleAlpha));
    painter->restore();
}

}  // namespace brim
