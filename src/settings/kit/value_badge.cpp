/*
 * Draws a short text centred on a faint capsule and reports a fixed size that fits it. The render
 * callback copies the colour scheme into the widget and asks for a repaint, so painting works from
 * the stored scheme. Measuring and painting both take their font from badgeFont, which keeps the
 * reported width true to the drawn text.
 */
#include "settings/kit/value_badge.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_painting.h"

namespace brim {

namespace {

QFont badgeFont() { return kitFont(11, QFont::DemiBold); }

}  // namespace

ValueBadge::ValueBadge(KitEnvironment& environment, const QString& text, const GlossTint& tint, QWidget* parent)
    : QWidget(parent), environment_(environment), text_(text), tint_(tint), render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          update();
      }) {
    setAccessibleRole(*this, QAccessible::StaticText);
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    render_.renderNow();
}

void ValueBadge::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize ValueBadge::sizeHint() const {
    // Digits of the system font all have the same advance, so a changing number keeps its width.
    const QFontMetricsF metrics(badgeFont());
    // A text 30 wide needs 46 with its padding and gets 58; one 50.3 wide needs 66.3 and gets 67.
    return {static_cast<int>(std::ceil(std::max<qreal>(58, metrics.horizontalAdvance(text_) + 2 * 8))),
            static_cast<int>(std::ceil(metrics.height() + 2 * 3))};
}

void ValueBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    painter.fillPath(capsulePath(frame), faded(tint_.deep, 0.12));
    painter.setFont(badgeFont());
    painter.setPen(tint_.textColor(scheme_));
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace brim
