/*
 * Draws two push buttons whose look follows the hover and press progress that KitButton reports.
 * In both, appearanceChanged() rebuilds the shadow and paintEvent() draws the face, and both scale
 * about the frame's centre by the same faceScale(), so shadow and face stay together. The widget
 * is larger than the frame by its outsets, which leave room for growth and the focus ring.
 * surface() supplies capsule colours on which the white label stays legible.
 */
#include "settings/kit/gloss_buttons.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <cmath>

#include "settings/kit/kit_contrast.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"

namespace brim {

namespace {

// Room around the frame for a face of `side` grown by `growth` and for the focus ring.
int outsetFor(qreal side, qreal growth) { return std::max(3, static_cast<int>(std::ceil(side * growth / 2)) + 1); }

constexpr qreal buttonSymbolSize = 12;
constexpr qreal buttonSymbolSpacing = 5;
// A disabled button is drawn faded, in both schemes, as a disabled switch is.
constexpr qreal disabledOpacity = 0.4;
// The sheen over the capsule where the tops of the label's letters are.
constexpr qreal sheenOverLabel = 0.15;

QFont buttonFont() { return kitFont(12, QFont::DemiBold); }

}  // namespace

QColor GlossButtonStyle::surface(const QColor& color) {
    // Made once per colour: the white label reads at 4.5:1 on it with the sheen over it.
    static QHash<QRgb, QColor> made;
    // The key includes alpha, so two colours that differ in opacity get separate entries.
    const auto found = made.constFind(color.rgba());
    if (found != made.constEnd()) return *found;
    QColor surface = color;
    // The sheen lightens the surface, so a colour that just reaches the ratio on its own can fall
    // short beneath it. Each pass starts again from the original colour and asks readableOn for
    // 0.05 more, 4.5, then 4.55 and so on, until the composited result passes. A colour that
    // already passes is returned unchanged.
    for (double ratio = textContrast; contrastRatio(white(), composited(white(sheenOverLabel), surface)) < textContrast; ratio += 0.05)
        surface = readableOn(color, white(), ratio);
    made.insert(color.rgba(), surface);
    return surface;
}

namespace {

}  // namespace

// MARK: - GlossCircleButton

GlossCircleButton::GlossCircleButton(KitEnvironment& environment, const QString& symbol, const GlossTint& tint,
                                     qreal size, bool isEnabled, const QString& label, std::function<void()> action,
                                     QWidget* parent)
    : KitButton(environment, Animation::spring(0.25, 0.65), parent),
      symbol_(symbol),
      tint_(tint),
      size_(size),
      action_(std::move(action)),
      caster_(*this) {
    setEnabled(isEnabled);
    setAccessibleName(label);
    setToolTip(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A face 40 wide grows by 0.12 * 40 / 2 = 2.4 on each side; outsetFor rounds that up to 3 and
    // adds 1, giving 4.
    const int outset = outsetFor(size_, 0.12);
    setKitOutsets(*this, QMargins(outset, outset, outset, outset));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    appearanceChanged();
}

QSize GlossCircleButton::sizeHint() const {
    const QMargins m = kitOutsets(*this);
    const int side = static_cast<int>(std::ceil(size_));
    return {side + m.left() + m.right(), side + m.top() + m.bottom()};
}

// A button disabled while its hover progress is still above 0 drops to its rest size at once.
qreal GlossCircleButton::faceScale() const { return isEnabled() ? 1 + 0.12 * hoverProgress() : 1; }

// The circle at rest is tested, so the clickable area does not change as the face grows, and the
// corners of the widget do not react.
bool GlossCircleButton::hitButton(const QPoint& position) const {
    return circlePath(kitFrame(*this)).contains(QPointF(position));
}

void GlossCircleButton::appearanceChanged() {
    const QRectF frame = kitFrame(*this);
    const qreal h = hoverProgress();
    const QColor shade = isEnabled() ? tint_.deep : KitColor::grey().resolve(scheme());
    // The path is at rest size and the transform carries the growth. Halfway into the hover the
    // opacity is 0.5 and the radius 6.5.
    KitShadow shadow(circlePath(frame), faded(shade, lerp(0.35, 0.65, h)), lerp(4, 9, h), {0, 2});
    shadow.transform = aboutCenter(frame.center(), faceScale());
    caster_.setShadows({shadow});
}

void GlossCircleButton::paintEvent(QPaintEvent*) {
    const QRectF frame = kitFrame(*this);
    const qreal h = hoverProgress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn before the scaling below, so the ring keeps its size while the face grows.
    if (showsFocusRing()) drawFocusRing(painter, KitShape::circle(), frame);
    painter.setTransform(aboutCenter(frame.center(), faceScale()), true);
    const QPainterPath circle = circlePath(frame);
    if (isEnabled()) painter.fillPath(circle, diagonalGradient(tint_.light, tint_.deep));
    else painter.fillPath(circle, KitColor::grey(0.45).resolve(scheme()));
    fillSheen(painter, circle, 0.45);
    strokeInside(painter, KitShape::circle(), frame, white(lerp(0.4, 0.75, h)), lerp(0.8, 1.6, h));
    drawSymbol(painter, frame.center(), 0.44 * size_, symbol_, white(), SymbolWeight::bold);
}

// MARK: - GlossButton

GlossButton::GlossButton(KitEnvironment& environment, const QString& text, GlossButtonStyle style,
                         const QString& symbol, QWidget* parent)
    : KitButton(environment, Animation::spring(0.25, 0.7), parent), style_(std::move(style)), symbol_(symbol), caster_(*this) {
    // The text has to be set before faceSize() measures it for the outsets.
    setText(text);
    setPressAnimation(Animation::spring(0.2, 0.7));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QSizeF face = faceSize();
    const int across = outsetFor(face.width(), 0.04);
    const int down = outsetFor(face.height(), 0.04);
    setKitOutsets(*this, QMargins(across, down, across, down));
    appearanceChanged();
}

QSizeF GlossButton::faceSize() const {
    const QFontMetricsF metrics(buttonFont());
    qreal content = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty()) content += systemSymbolSize(buttonSymbolSize).width() + buttonSymbolSpacing;
    return {content + 2 * 14, metrics.height() + 2 * 7};
}

QSize GlossButton::sizeHint() const {
    const QSizeF face = faceSize();
    const QMargins m = kitOutsets(*this);
    return {static_cast<int>(std::ceil(face.width())) + m.left() + m.right(),
            static_cast<int>(std::ceil(face.height())) + m.top() + m.bottom()};
}

qreal GlossButton::faceScale() const {
    const qreal hovered = 1 + 0.04 * hoverProgress() * (isEnabled() ? 1 : 0);
    // Pressing blends from the hovered size towards 0.96, so a full press ends there with or
    // without hover. Half pressed under full hover, the scale is (1.04 + 0.96) / 2 = 1.
    return lerp(hovered, 0.96, pressProgress());
}

bool GlossButton::hitButton(const QPoint& position) const { return capsulePath(kitFrame(*this)).contains(QPointF(position)); }

void GlossButton::appearanceChanged() {
    const QRectF frame = kitFrame(*this);
    const qreal h = hoverProgress();
    const qreal lit = isEnabled() ? h : 0;
    KitShadow shadow(capsulePath(frame), faded(style_.tint.deep, lerp(0.3, 0.55, lit)), lerp(5, 10, h), {0, 3});
    shadow.transform = aboutCenter(frame.center(), faceScale());
    caster_.setShadows({shadow});
}

void GlossButton::paintEvent(QPaintEvent*) {
    const QRectF frame = kitFrame(*this);
    const qreal lit = isEnabled() ? hoverProgress() : 0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsFocusRing()) drawFocusRing(painter, KitShape::capsule(), frame);
    painter.setTransform(aboutCenter(frame.center(), faceScale()), true);
    // Opacity applies to everything drawn from here on, so face, border, symbol and label fade
    // together.
    if (!isEnabled()) painter.setOpacity(disabledOpacity);
    const QPainterPath capsule = capsulePath(frame);
    if (isEnabled())
        painter.fillPath(capsule, diagonalGradient(GlossButtonStyle::surface(style_.tint.light), GlossButtonStyle::surface(style_.tint.deep)));
    else
        painter.fillPath(capsule, KitColor::grey(0.5).resolve(scheme()));
    fillSheen(painter, capsule, 0.4);
    strokeInside(painter, KitShape::capsule(), frame, white(0.4), 0.8);
    if (lit > 0) {
        // Brightness: every channel raised by 0.04.
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        // Plus adds the premultiplied white, here up to 0.04 of full intensity per channel. The
        // cap holds if the hover progress overshoots 1.
        painter.fillPath(capsule, white(0.04 * std::min<qreal>(lit, 1)));
        painter.restore();
    }

    const QFontMetricsF metrics(buttonFont());
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal symbolWidth = symbol_.isEmpty() ? 0 : systemSymbolSize(buttonSymbolSize).width() + buttonSymbolSpacing;
    // Symbol, gap and text are centred as one group: with text 60 wide and symbolWidth 17, x
    // starts 38.5 left of the centre and the text 21.5 left of it.
    qreal x = frame.center().x() - (textWidth + symbolWidth) / 2;
    if (!symbol_.isEmpty()) {
        drawSymbol(painter, QPointF(x + systemSymbolSize(buttonSymbolSize).width() / 2, frame.center().y()), buttonSymbolSize,
                   symbol_, white(), SymbolWeight::semibold);
        x += symbolWidth;
    }
    painter.setFont(buttonFont());
    painter.setPen(white());
    // The extra unit of width keeps rounding from clipping the last letter.
    painter.drawText(QRectF(x, frame.top(), textWidth + 1, frame.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}

}  // namespace brim
