/*
 * Each segment is a checkable button that draws only its own label; the picker beneath draws the
 * track, the thumb and the focus rings, and casts the thumb's shadows. Clicks, arrow keys and
 * checks set from outside all lead to the virtual `pick`, which by default calls `showSelection`.
 * That method is the one place that changes the selection: it sets the button states, the tab stop
 * and the targets of the thumb's animated position, width and opacity. A flag marks the states it
 * sets itself, so that they are not taken for new picks.
 */
#include "settings/kit/capsule_picker.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_button.h"
#include "settings/kit/kit_keyboard.h"
#include "settings/kit/kit_painting.h"
#include "ui/painting.h"

namespace brim {

namespace {

constexpr qreal trackInset = 3;
constexpr qreal segmentSpacing = 2;
constexpr qreal labelSpacing = 6;

struct Metrics {
    qreal symbolSize, titleSize, paddingAcross, paddingDown, minimumWidth;
};

// The small variant keeps segments at least 54 points wide; the large one has a minimum of 0, so
// its labels alone set the width.
Metrics metricsFor(bool large) { return large ? Metrics{13, 13, 16, 7, 0} : Metrics{11, 12, 12, 5, 54}; }

}  // namespace

// One segment: a radio button that paints its label; the picker paints the thumb behind it.
class PickerSegment final : public KitButton {
public:
    PickerSegment(KitEnvironment& environment, CapsulePickerView& picker, int index,
                  const CapsulePickerView::Segment& segment, bool large)
        : KitButton(environment, CapsulePickerView::selectionAnimation(), &picker),
          picker_(picker),
          index_(index),
          segment_(segment),
          metrics_(metricsFor(large)),
          titleFont_(kitFont(static_cast<int>(metrics_.titleSize), QFont::DemiBold)),
          selection_(environment.frames(), 0, [this] { update(); }) {
        setCheckable(true);
        // Makes sibling segments one exclusive group, of which at most one is checked.
        setAutoExclusive(true);
        setText(segment_.title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Moves only the look of the label; the checked state is set separately. Without an animation
    // the look changes at once.
    void showSelected(bool selected, bool animated) {
        const std::optional<Animation> animation =
            animated ? std::optional<Animation>(CapsulePickerView::selectionAnimation()) : std::nullopt;
        selection_.setTarget(selected ? 1 : 0, animation);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(titleFont_);
        qreal label = metrics.horizontalAdvance(segment_.title);
        if (!segment_.symbol.isEmpty()) label += systemSymbolSize(metrics_.symbolSize).width() + labelSpacing;
        // In the small variant a title 20 points wide without a symbol needs 20 + 24 = 44 and gets
        // the minimum of 54, while one 40 points wide gets 64.
        const qreal width = std::max(metrics_.minimumWidth, label + 2 * metrics_.paddingAcross);
        const qreal height = std::max(metrics.height(), systemSymbolSize(metrics_.symbolSize).height()) + 2 * metrics_.paddingDown;
        return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The picker decides what is checked: a click picks through `clicked`, and a check set from
    // outside (a screen reader's action) picks too.
    void nextCheckState() override {}
    // `setChecked` ends up here. The flag breaks the circle in which `showSelection` checks a
    // segment, the check picks it and the pick calls `showSelection` again.
    void checkStateSet() override {
        if (!picker_.settingStates_ && isChecked()) picker_.pick(index_);
    }
    // The corners outside the capsule do not take clicks.
    bool hitButton(const QPoint& position) const override { return capsulePath(QRectF(rect())).contains(QPointF(position)); }

    // The arrows are handled here so that the picker decides where they lead. They count as
    // handled even at either end of the row, where nothing moves; other keys, Space among them, go
    // to the base class.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: picker_.moveFocus(index_, -1); return;
        case Qt::Key_Right:
        case Qt::Key_Down: picker_.moveFocus(index_, 1); return;
        default: KitButton::keyPressEvent(event);
        }
    }

    void focusInEvent(QFocusEvent* event) override {
        KitButton::focusInEvent(event);
        // The focus ring is painted by the picker and not by this button, so the picker has to
        // repaint when focus comes or goes.
        picker_.update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        KitButton::focusOutEvent(event);
        picker_.update();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal selected = std::clamp(selection_.value(), 0.0, 1.0);
        const QFontMetricsF metrics(titleFont_);
        const qreal titleWidth = metrics.horizontalAdvance(segment_.title);
        const qreal symbolWidth = segment_.symbol.isEmpty() ? 0 : systemSymbolSize(metrics_.symbolSize).width();
        const qreal labelWidth = titleWidth + (symbolWidth > 0 ? symbolWidth + labelSpacing : 0);
        const qreal middle = height() / 2.0;
        qreal x = (width() - labelWidth) / 2;
        // Selected and unselected looks cross-fade while the selection moves.
        const QColor secondary = KitColor::secondary().resolve(scheme());
        // At a selection of 0.25 the plain look is drawn at 0.75 and the selected look over it at
        // 0.25. At rest one of the two has opacity 0 and is skipped.
        for (const bool isSelectedLook : {false, true}) {
            const qreal opacity = isSelectedLook ? selected : 1 - selected;
            if (opacity <= 0) continue;
            painter.save();
            painter.setOpacity(opacity);
            qreal at = x;
            if (symbolWidth > 0) {
                const QBrush brush = isSelectedLook ? QBrush(diagonalGradient(segment_.tint.light, segment_.tint.deep)) : QBrush(secondary);
                drawSymbol(painter, QPointF(at + symbolWidth / 2, middle), metrics_.symbolSize, segment_.symbol, brush,
                           SymbolWeight::bold);
                at += symbolWidth + labelSpacing;
            }
            painter.setFont(titleFont_);
            painter.setPen(isSelectedLook ? KitColor::primary().resolve(scheme()) : secondary);
            // The extra point leaves room for rounding in the measured title width.
            painter.drawText(QRectF(at, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             segment_.title);
            painter.restore();
        }
    }

private:
    CapsulePickerView& picker_;
    int index_;
    CapsulePickerView::Segment segment_;
    // Must stay declared before `titleFont_`, whose initialiser reads it: members are initialised
    // in the order of declaration.
    Metrics metrics_;
    QFont titleFont_;
    // 0 for the plain look, 1 for the selected one.
    AnimatedValue selection_;
};

CapsulePickerView::CapsulePickerView(KitEnvironment& environment, QList<Segment> segments, bool large,
                                     const QString& accessibilityLabel, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      segments_(std::move(segments)),
      large_(large),
      thumbX_(environment.frames(), 0, [this] { updateShadows(); update(); }),
      thumbWidth_(environment.frames(), 0, [this] { updateShadows(); update(); }),
      thumbOpacity_(environment.frames(), 0, [this] { updateShadows(); update(); }),
      caster_(*this),
      render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          updateShadows();
          update();
      }) {
    setAccessibleRole(*this, QAccessible::Grouping);
    setAccessibleName(accessibilityLabel);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    layout->setSpacing(segmentSpacing);
    for (int i = 0; i < count(); ++i) {
        auto* button = new PickerSegment(environment, *this, i, segments_[i], large_);
        // `pick` is virtual, so a click reaches the override of a derived picker.
        connect(button, &QAbstractButton::clicked, this, [this, i] { pick(i); });
        // Lets the picker see when the layout moves or resizes a segment, which `eventFilter`
        // needs to keep the thumb on it.
        button->installEventFilter(this);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.append(button);
    }
    // Nothing is selected yet, but this call gives the first segment the tab stop and the others
    // none.
    showSelection(std::nullopt, false);
    render_.renderNow();
}

// Null when the index is outside the row.
QAbstractButton* CapsulePickerView::segmentButton(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

QSize CapsulePickerView::sizeHint() const { return layout()->sizeHint(); }

void CapsulePickerView::pick(int index) {
    // The selection changes before the signal goes out, so a slot that asks for `selectedIndex`
    // gets the new one.
    showSelection(index, true);
    Q_EMIT picked(index);
}

void CapsulePickerView::showSelection(std::optional<int> index, bool animated) {
    // An index outside the row counts as no selection, so `selected_` is either empty or valid for
    // `buttons_` and `segments_`.
    if (index && (*index < 0 || *index >= count())) index.reset();
    // Read before `selected_` is overwritten, to tell a thumb that comes in from one that slides.
    const bool hadThumb = selected_.has_value();
    selected_ = index;
    // An exclusive group refuses to have nothing checked: lift the rule while setting the states.
    settingStates_ = true;
    for (QAbstractButton* button : std::as_const(buttons_)) button->setAutoExclusive(false);
    for (int i = 0; i < count(); ++i) {
        auto* segment = static_cast<PickerSegment*>(buttons_[i]);
        // An empty index equals no `i`, so without a selection every segment is unchecked.
        segment->setChecked(index == i);
        segment->showSelected(index == i, animated);
        // Only one segment takes part in Tab order; the arrow keys move between the rest.
        segment->setFocusPolicy(i == tabStop() ? Qt::TabFocus : Qt::NoFocus);
    }
    for (QAbstractButton* button : std::as_const(buttons_)) button->setAutoExclusive(true);
    settingStates_ = false;
    if (!hadThumb && index) {
        // A thumb that comes in appears at its segment and fades in.
        placeThumb(false);
        thumbOpacity_.setTarget(1, animated ? std::optional<Animation>(selectionAnimation()) : std::nullopt);
    } else if (index) {
        placeThumb(animated);
        thumbOpacity_.setTarget(1, animated ? std::optional<Animation>(selectionAnimation()) : std::nullopt);
    } else {
        // The position is left alone, so the thumb fades out where it last stood.
        thumbOpacity_.setTarget(0, animated ? std::optional<Animation>(selectionAnimation()) : std::nullopt);
    }
    updateShadows();
    update();
}

// Without a selection the first segment takes the role, so that the keyboard can still enter the
// picker.
int CapsulePickerView::tabStop() const { return selected_.value_or(0); }

void CapsulePickerView::placeThumb(bool animated) {
    if (!selected_) return;
    const QRect target = buttons_[*selected_]->geometry();
    const std::optional<Animation> animation = animated ? std::optional<Animation>(selectionAnimation()) : std::nullopt;
    // Position and width are animated separately, which lets the thumb change its size on the way
    // to a wider or narrower segment.
    thumbX_.setTarget(target.x(), animation);
    thumbWidth_.setTarget(target.width(), animation);
}

QRectF CapsulePickerView::thumbRect() const {
    if (buttons_.isEmpty()) return {};
    const QRect row = buttons_.first()->geometry();
    // Only the horizontal values are animated; top and height come from the first segment. A
    // spring could carry the width below zero, hence the lower limit.
    return {thumbX_.value(), qreal(row.y()), std::max(0.0, thumbWidth_.value()), qreal(row.height())};
}

bool CapsulePickerView::isAnimating() const {
    return thumbX_.isMoving() || thumbWidth_.isMoving() || thumbOpacity_.isMoving();
}

// Stops at the ends instead of wrapping round: with three segments, a step of 1 from index 2 gives
// 3 and does nothing. Otherwise the neighbour is picked first and then takes the focus.
void CapsulePickerView::moveFocus(int from, int step) {
    const int to = from + step;
    if (to < 0 || to >= count()) return;
    pick(to);
    buttons_[to]->setFocus(Qt::TabFocusReason);
}

bool CapsulePickerView::eventFilter(QObject* watched, QEvent* event) {
    // The layout moved the segments: the thumb follows at once.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && selected_ &&
        watched == buttons_[*selected_]) {
        // Jumping also ends a slide in progress, whose target is no longer where the segment is.
        placeThumb(false);
        updateShadows();
    }
    return QWidget::eventFilter(watched, event);
}

void CapsulePickerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void CapsulePickerView::updateShadows() {
    const qreal opacity = std::clamp(thumbOpacity_.value(), 0.0, 1.0);
    // A thumb that is fading out has no selection but still some opacity, and keeps its shadows
    // until that reaches 0.
    if (!selected_ && opacity <= 0) {
        caster_.setShadows({});
        return;
    }
    const bool dark = scheme_ == ColorScheme::dark;
    QRectF frame = thumbRect();
    if (isAnimating()) {
        // While the capsule slides, its shadows follow it on whole pixels: made for each fraction
        // of a pixel it passes through, they would be made anew at every frame.
        const qreal ratio = devicePixelRatioF();
        // At a ratio of 2, an edge at 10.3 becomes round(20.6) / 2 = 10.5. Left and right edges
        // are snapped separately, so both fall on whole pixels.
        auto snapped = [ratio](qreal v) { return std::round(v * ratio) / ratio; };
        frame = QRectF(QPointF(snapped(frame.left()), snapped(frame.top())), QPointF(snapped(frame.right()), snapped(frame.bottom())));
    }
    // The capsule's shape, as capsulePath makes it.
    const RoundedRect thumb{frame, std::min(frame.width(), frame.height()) / 2, false};
    // While the thumb fades out with nothing selected, the first segment's tint stands in. That
    // segment exists, because the opacity rises above 0 only after a valid selection.
    const GlossTint& tint = segments_[selected_.value_or(0)].tint;
    // A wide shadow in the segment's deep tint lies under a tight black one; both fade with the
    // thumb, and the black one is stronger in the dark scheme.
    caster_.setShadows({{thumb, faded(tint.deep, 0.28 * opacity), 6, {0, 2}},
                        {thumb, black((dark ? 0.3 : 0.08) * opacity), 1, {0, 1}}});
}

void CapsulePickerView::paintEvent(QPaintEvent*) {
    const QRectF track(rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawInBands(painter, track, [&] { paintTrack(painter); }, shapeBandRows);
    // The rings come after the track and thumb, which would otherwise cover them. Inset by one
    // point, they stay inside their segment.
    for (QAbstractButton* button : std::as_const(buttons_)) {
        if (showsKeyboardFocus(*button)) {
            drawFocusRing(painter, KitShape::capsule(), QRectF(button->geometry()).adjusted(1, 1, -1, -1));
        }
    }
}

// Paints from back to front: material, tint, rim and then the thumb. The labels are child widgets,
// which Qt paints after their parent, so they end up on top.
void CapsulePickerView::paintTrack(QPainter& painter) {
    const bool dark = scheme_ == ColorScheme::dark;
    const QRectF track(rect());
    const QPainterPath trackShape = capsulePath(track);
    painter.fillPath(trackShape, ultraThinMaterial(scheme_));
    painter.fillPath(trackShape, KitColor::primary(dark ? 0.08 : 0.05).resolve(scheme_));
    strokeInside(painter, KitShape::capsule(), track, white(dark ? 0.12 : 0.7), 1);

    const qreal opacity = std::clamp(thumbOpacity_.value(), 0.0, 1.0);
    if (opacity > 0) {
        const QPainterPath thumb = capsulePath(thumbRect());
        // Saving and restoring keeps the thumb's opacity from affecting what the same painter
        // draws next, such as the focus rings.
        painter.save();
        painter.setOpacity(opacity);
        // In the dark scheme the thumb is a faint veil that lets the track show through; in the
        // light one it is solid white. The gradient over it adds a sheen that fades out towards
        // the bottom.
        painter.fillPath(thumb, dark ? white(0.16) : white());
        painter.fillPath(thumb, verticalGradient(white(dark ? 0.12 : 0.6), white(0)));
        painter.restore();
    }
}

}  // namespace brim
