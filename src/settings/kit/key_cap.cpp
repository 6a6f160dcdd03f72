/*
 * Measures and draws one key of a shortcut as a raised cap. The widget copies the colour scheme
 * inside a tracked render, which then renews the shadow and asks for a repaint, so painting only
 * uses the stored copy. The static functions work from their arguments alone and serve the widget
 * as well as views that have no KeyCap.
 */
#include "settings/kit/key_cap.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "ui/painting.h"

namespace brim {

namespace {

// Shared by the face, the drop edge and the shadow, whose outlines have to coincide.
constexpr qreal capRadius = 7;

QFont capFont() { return kitFont(13, QFont::DemiBold); }

// Counts characters as a reader sees them, not UTF-16 units: a letter followed by a combining
// accent has size 2 but counts as one, so its cap gets no padding.
int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

}  // namespace

KeyCap::KeyCap(KitEnvironment& environment, const QString& label, QWidget* parent)
    : QWidget(parent), environment_(environment), label_(label), caster_(*this), render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          updateShadow();
          update();
      }) {
    setAccessibleRole(*this, QAccessible::StaticText);
    setAccessibleName(label_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The drop edge lies below the frame.
    setKitOutsets(*this, QMargins(0, 0, 0, static_cast<int>(std::ceil(dropDepth))));
    // Comes after the outsets, because the render places the shadow by kitFrame.
    render_.renderNow();
}

QSizeF KeyCap::frameSize(const QString& label) {
    const QFontMetricsF metrics(capFont());
    const qreal padding = graphemeCount(label) > 1 ? 2 * 5 : 0;
    // The minimum applies before the padding: a two-letter label 18 wide gives 26 + 10 = 36, while
    // a single character just as wide gives 26.
    return {std::max<qreal>(26, metrics.horizontalAdvance(label)) + padding, std::max<qreal>(26, metrics.height())};
}

QSize KeyCap::sizeHint() const {
    const QSizeF frame = frameSize(label_);
    const QMargins outsets = kitOutsets(*this);
    // The outset below is the drop depth of 1.5 rounded up to 2, so a frame 26 high asks for a
    // widget 28 high.
    return {static_cast<int>(std::ceil(frame.width())) + outsets.left() + outsets.right(),
            static_cast<int>(std::ceil(frame.height())) + outsets.top() + outsets.bottom()};
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, kitFrame(*this), label_, scheme_);
}

void KeyCap::paint(QPainter& painter, const QRectF& face, const QString& label, ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    const KitShape shape = KitShape::continuous(capRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole shape is painted 1.5 lower first; the face then covers all of it but the strip
    // that shows as the edge.
    painter.fillPath(shape.path(face.translated(0, dropDepth)), grey(dark ? 0.10 : 0.76));
    painter.fillPath(shape.path(face), dark ? verticalGradient(grey(0.36), grey(0.26)) : verticalGradient(white(), grey(0.93)));
    strokeInside(painter, shape, face, white(dark ? 0.14 : 0.9), 0.6);
    painter.setFont(capFont());
    painter.setPen(dark ? white(0.92) : grey(0.22));
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

KitShadow KeyCap::shadow(const QRectF& face, ColorScheme scheme) {
    const KitShape shape = KitShape::continuous(capRadius);
    // Face and drop edge are joined into one outline, so that a single shadow falls from the cap
    // as a whole.
    return {shape.path(face).united(shape.path(face.translated(0, dropDepth))),
            black(scheme == ColorScheme::dark ? 0.35 : 0.1), 3, QPointF(0, 2)};
}

void KeyCap::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShadow();
}

void KeyCap::updateShadow() { caster_.setShadows({shadow(kitFrame(*this), scheme_)}); }

}  // namespace brim
