#include "desktop/note_chrome.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace brim {

namespace {

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * static_cast<float>(alpha));
    return color;
}

}  // namespace

NoteChromeStyle::NoteChromeStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

NoteChromeStyle* NoteChromeStyle::shared() {
    static QPointer<NoteChromeStyle> style;
    if (!style) {
        style = new NoteChromeStyle;
        style->setParent(qApp);
    }
    return style;
}

int NoteChromeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent) return scrollBarWidth;
    if (metric == PM_ScrollBarSliderMin) return handleMinimumLength;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int NoteChromeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const {
    // No arrows to hold down, and the bar never fades in and out.
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect NoteChromeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                      const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect groove = bar->rect.adjusted(grooveLeft, grooveTop, -grooveRight, -grooveBottom);
    const int range = bar->maximum - bar->minimum;
    int length = groove.height();
    if (range > 0) {
        const qint64 total = qint64(range) + bar->pageStep;
        length = int(qint64(bar->pageStep) * groove.height() / std::max<qint64>(1, total));
        length = std::clamp(length, std::min(handleMinimumLength, groove.height()), groove.height());
    }
    const int offset = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                               groove.height() - length, bar->upsideDown);
    const QRect handle(groove.left(), groove.top() + offset, groove.width(), length);
    switch (sub) {
    case SC_ScrollBarGroove: return groove;
    case SC_ScrollBarSlider: return handle;
    case SC_ScrollBarSubPage: return QRect(groove.topLeft(), QPoint(groove.right(), handle.top() - 1));
    case SC_ScrollBarAddPage: return QRect(QPoint(groove.left(), handle.bottom() + 1), groove.bottomRight());
    default: return {};  // no arrows
    }
}

void NoteChromeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                         const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Only the handle: the groove stays clear.
    const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (handle.isEmpty() || bar->maximum == bar->minimum) return;
    const bool hovered = (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
    const QColor ink = bar->palette.color(QPalette::WindowText);
    QPainterPath path;
    path.addRoundedRect(QRectF(handle), handleRadius, handleRadius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, withAlpha(ink, hovered ? handleHoverAlpha : handleAlpha));
    painter->restore();
}

}  // namespace brim
