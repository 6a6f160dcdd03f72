/*
 * Shows a keyboard shortcut as key caps and lets the user record another by pressing it. A click
 * on the control starts recording, which puts a key filter on the whole application; the filter
 * hands each press to the recorder, and the recorder offers an acceptable combination to its
 * change handler and stops once the handler takes it. The recorder keeps no copy of the shortcut
 * as a value: the combo source is read again on each render, which picks one of three faces and
 * fades between them. A shared notifier lets a recorder that starts end recording in the others.
 */
#include "settings/hot_key_recorder.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QConicalGradient>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "model/strings.h"
#include "platform/key_codes.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/key_cap.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "settings/kit/transition.h"

namespace brim {

namespace {

// Positions of the keys that steer recording.
constexpr quint32 backspaceKeyCode = 51;
constexpr quint32 deleteKeyCode = 117;
constexpr quint32 escapeKeyCode = 53;

constexpr qreal capSpacing = 4;
constexpr qreal capsBottomSpace = 2;
constexpr qreal capsHoverScale = 1.06;
constexpr qreal faceHiddenScale = 0.9;
constexpr qreal controlOutset = 4;  // the caps' growth under the pointer and the focus ring

QFont faceFont() { return kitFont(12, QFont::DemiBold); }

// Super becomes command and Alt becomes option. Qt's other bits, such as the one for the keypad,
// are dropped, so the exact comparisons for "no modifiers" and "command alone" still hold for a
// key on the keypad.
ModifierFlags modifierFlagsOf(Qt::KeyboardModifiers modifiers) {
    ModifierFlags flags;
    if (modifiers & Qt::ShiftModifier) flags |= ModifierFlag::shift;
    if (modifiers & Qt::ControlModifier) flags |= ModifierFlag::control;
    if (modifiers & Qt::AltModifier) flags |= ModifierFlag::option;
    if (modifiers & Qt::MetaModifier) flags |= ModifierFlag::command;
    return flags;
}

// The position of the key pressed; for a key missing from the table, the keys that steer
// recording are still known by their meaning, so that Escape always cancels.
std::optional<quint32> positionOf(const QKeyEvent& event) {
    // The position wins over Qt's meaning of the key, so on a layout that moves Escape, the key at
    // Escape's usual place is the one that cancels. The meaning counts only when the table has no
    // entry.
    if (const auto keyCode = keyCodeForXKeycode(event.nativeScanCode())) return keyCode;
    switch (event.key()) {
    case Qt::Key_Escape: return escapeKeyCode;
    case Qt::Key_Backspace: return backspaceKeyCode;
    case Qt::Key_Delete: return deleteKeyCode;
    default: return std::nullopt;
    }
}

}  // namespace

// MARK: - Notification

HotKeyRecordingNotifier& HotKeyRecordingNotifier::shared() {
    // One instance serves the whole process, built at the first call. Observations hold a plain
    // pointer to their notifier, which is valid because this one lives until the program exits.
    static HotKeyRecordingNotifier notifier;
    return notifier;
}

void HotKeyRecordingNotifier::post(const QUuid& token) {
    // Observers may come and go while they are told: tell the ones there were, if still there.
    std::vector<std::weak_ptr<std::function<void(const QUuid&)>>> handlers;
    for (const Entry& entry : entries_) handlers.push_back(entry.handler);
    // The weak pointer fails to lock once an observer has been removed, even by an earlier handler
    // in this same loop. While a handler runs, the locked pointer keeps its function alive, so a
    // handler may end its own observation. Observers added during the loop are not told of this
    // token.
    for (const auto& weak : handlers)
        if (const auto handler = weak.lock()) (*handler)(token);
}

// The entry stays until the returned Observation is reset, so the caller must hold on to it. Ids
// count upwards and are not handed out again after a removal, so a late reset cannot remove
// another observer's entry.
HotKeyRecordingNotifier::Observation HotKeyRecordingNotifier::observe(std::function<void(const QUuid&)> handler) {
    const int id = nextId_++;
    entries_.push_back({id, std::make_shared<std::function<void(const QUuid&)>>(std::move(handler))});
    return Observation(this, id);
}

// Emptying the source leaves a single owner of the entry; a reset of the moved-from object then
// does nothing.
HotKeyRecordingNotifier::Observation::Observation(Observation&& other) noexcept
    : notifier_(std::exchange(other.notifier_, nullptr)), id_(other.id_) {}

HotKeyRecordingNotifier::Observation& HotKeyRecordingNotifier::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // The entry held so far must go first: once the id is overwritten, nothing could remove it
        // any more.
        reset();
        notifier_ = std::exchange(other.notifier_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void HotKeyRecordingNotifier::Observation::reset() {
    if (!notifier_) return;
    std::erase_if(notifier_->entries_, [this](const Entry& entry) { return entry.id == id_; });
    notifier_ = nullptr;
}

// MARK: - Key events

std::optional<KeyEvent> keyEventFrom(const QKeyEvent& event) {
    const auto keyCode = keyCodeForXKeycode(event.nativeScanCode());
    // A key without a known position cannot become a shortcut, because a shortcut is stored by
    // position; handleKeyDown answers such a press with a beep.
    if (!keyCode) return std::nullopt;
    KeyEvent key;
    key.keyCode = static_cast<quint16>(*keyCode);
    key.modifierFlags = modifierFlagsOf(event.modifiers());
    // Qt names a key that types a character by that character (a letter in upper case), as the
    // layout gives it with Shift alone, whatever Control, Alt or Super do to the typed text.
    const int qtKey = event.key();
    // Qt numbers keys that type a character by their Unicode value and starts the others at
    // Key_Escape, 0x01000000, beyond the last Unicode character. Key_A is 0x41 and gives "A"; a
    // function key or an arrow leaves the characters unset, and so does the unknown key 0.
    if (qtKey > 0 && qtKey < Qt::Key_Escape) {
        const char32_t character = static_cast<char32_t>(qtKey);
        key.charactersIgnoringModifiers = QString::fromUcs4(&character, 1);
    }
    return key;
}

// Lists the keys that arrive as presses of their own while the user is still building a
// combination. The lock keys are included, so Caps Lock during recording neither beeps nor ends
// it.
bool isModifierKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta: case Qt::Key_Alt: case Qt::Key_AltGr:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_ScrollLock: case Qt::Key_Super_L:
    case Qt::Key_Super_R: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R: case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// MARK: - Recording capsule

RecordingCapsule::RecordingCapsule(KitEnvironment& environment, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      text_(Strings::hotKeyRecording()),
      caster_(*this),
      render_(environment.loop(), [this] {
          scheme_ = environment_.colorScheme();
          const bool reduce = environment_.reduceMotion();
          if (reduce != reduceMotion_) {
              reduceMotion_ = reduce;
              // A change of the preference takes effect while the capsule shows: stop drops the
              // frames and returns to the resting look, and start subscribes again only if motion
              // is allowed.
              stop();
              if (isVisible()) start();
          }
          update();
      }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set before the first render, so that render finds no change and neither stops nor starts
    // anything. The read is untracked, so a render that happens to be building this widget does
    // not come to depend on the preference.
    reduceMotion_ = withoutObservationTracking([&] { return environment.reduceMotion(); });
    render_.renderNow();
}

QSize RecordingCapsule::sizeHint() const {
    // Left margin 12, dot 7, gap 7, text, right margin 12: a text 60 wide gives 98. The painting
    // uses the same numbers, with the dot centred at 15.5 and the text starting at 26, so change
    // them together.
    const qreal width = 12 + 7 + 7 + QFontMetricsF(faceFont()).horizontalAdvance(text_) + 12;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(HotKeyRecorder::controlHeight)};
}

void RecordingCapsule::start() {
    // Does nothing with reduced motion, nor when frames are already coming in, so a second call
    // does not set the animation back to its beginning.
    if (reduceMotion_ || frames_) return;
    startedAt_ = environment_.loop().now();
    frames_ = environment_.frames().subscribe([this] { update(); });
}

void RecordingCapsule::stop() {
    frames_.reset();
    // Without a start time secondsRunning gives 0, so the still capsule has its border at angle 0
    // and its dot at the dim end: scale 0.8, opacity 0.55.
    startedAt_.reset();
}

void RecordingCapsule::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void RecordingCapsule::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden capsule asks for no frames; the next show starts the animation from the beginning.
    stop();
}

double RecordingCapsule::secondsRunning() const {
    if (!startedAt_) return 0;
    return std::chrono::duration<double>(environment_.loop().now() - *startedAt_).count();
}

// The remainder keeps the angle from 0 up to but not including 360: after 2.5 periods it is 180.
qreal RecordingCapsule::spinAngle() const { return 360 * std::fmod(secondsRunning() / spinPeriod, 1.0); }

qreal RecordingCapsule::pulse() const {
    // Eases in and out to bright, then back to dim, over and over.
    const double phase = secondsRunning() / pulsePeriod;
    // The whole part of the phase tells the direction and the fraction tells how far along it is.
    // At phase 2.25 the cycle is 2, even, so the dot brightens; at 3.25 it is 3, odd, so the same
    // curve is turned round and the dot dims. Both directions meet at the same value when the
    // cycle changes, so there is no jump.
    const double cycle = std::floor(phase);
    const double eased = Animation::easeInOut(pulsePeriod).curveProgress(phase - cycle);
    return static_cast<long long>(cycle) % 2 == 0 ? eased : 1 - eased;
}

qreal RecordingCapsule::dotScale() const { return lerp(0.8, 1.25, pulse()); }

qreal RecordingCapsule::dotOpacity() const { return lerp(0.55, 1, pulse()); }

void RecordingCapsule::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    caster_.setShadows({{capsulePath(QRectF(rect())), faded(GlossTint::purple().deep, 0.35), 8, QPointF()}});
}

void RecordingCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(capsulePath(bounds), ultraThinMaterial(scheme_));
    // The border's colours turn clockwise.
    QConicalGradient border(bounds.center(), -spinAngle());
    // The first and last stops share one colour, so the ring has no visible seam where the
    // gradient closes on itself.
    const QColor start = GlossTint::purple().deep;
    border.setColorAt(0, start);
    border.setColorAt(0.25, GlossTint::pink().deep);
    border.setColorAt(0.5, GlossTint::orange().deep);
    border.setColorAt(0.75, GlossTint::sky().deep);
    border.setColorAt(1, start);
    strokeInside(painter, KitShape::capsule(), bounds, border, 2);

    const QPointF dotCenter(12 + 3.5, bounds.center().y());
    const qreal dot = 7 * dotScale();
    painter.save();
    painter.setOpacity(dotOpacity());
    painter.fillPath(circlePath(QRectF(dotCenter.x() - dot / 2, dotCenter.y() - dot / 2, dot, dot)),
                     diagonalGradient(GlossTint::red().light, GlossTint::red().deep));
    painter.restore();

    painter.setFont(faceFont());
    painter.setPen(KitColor::primary().resolve(scheme_));
    painter.drawText(bounds.adjusted(12 + 7 + 7, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

// MARK: - Faces

// The face without a shortcut: "Aucun" in a dashed capsule that darkens under the pointer.
class NoneFace final : public QWidget {
public:
    // Mouse events pass through to the control underneath, which handles hover and clicks for
    // whichever face shows.
    explicit NoneFace(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    QSizeF contentSize() const {
        return {14 + QFontMetricsF(faceFont()).horizontalAdvance(Strings::hotKeyNone()) + 14, HotKeyRecorder::controlHeight};
    }
    void setLook(ColorScheme scheme, qreal hover) {
        scheme_ = scheme;
        hover_ = hover;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        const QColor secondary = KitColor::secondary().resolve(scheme_);
        QPen pen(faded(secondary, lerp(0.45, 0.8, hover_)), 1.2);
        // Qt measures dashes in pen widths, so dividing by the width of 1.2 gives dashes of 4 and
        // gaps of 3 in real units.
        pen.setDashPattern({4 / 1.2, 3 / 1.2});
        painter.setPen(pen);
        // A pen draws half its width on each side of the path; the inset of 0.6 keeps the whole
        // 1.2 line inside the widget.
        painter.drawPath(capsulePath(bounds.adjusted(0.6, 0.6, -0.6, -0.6)));
        painter.setFont(faceFont());
        painter.setPen(secondary);
        painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, Strings::hotKeyNone());
    }

private:
    ColorScheme scheme_ = ColorScheme::light;
    qreal hover_ = 0;
};

// The face of a shortcut: one key cap per piece, growing a little under the pointer with a purple
// glow.
class KeysFace final : public QWidget {
public:
    explicit KeysFace(QWidget* parent) : QWidget(parent), caster_(*this) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int room = static_cast<int>(std::ceil(controlOutset));
        setKitOutsets(*this, QMargins(room, room, room, room));
    }

    const QStringList& labels() const { return labels_; }
    void setLabels(const QStringList& labels) {
        // Equal labels return early, so a render that changes nothing here does not build the
        // shadows again.
        if (labels == labels_) return;
        labels_ = labels;
        changed();
    }
    QSizeF contentSize() const {
        qreal width = 0;
        for (const QString& label : labels_) width += KeyCap::frameSize(label).width();
        // Gaps lie between caps only: three caps have two gaps, 8 in all. The lower bound stops an
        // empty list from giving a negative width.
        width += capSpacing * std::max<qsizetype>(0, labels_.size() - 1);
        return {width, KeyCap::frameSize(QStringLiteral("M")).height() + capsBottomSpace};
    }
    void setLook(ColorScheme scheme, qreal hover) {
        scheme_ = scheme;
        hover_ = hover;
        // The shadows depend on the scheme and the hover too, so a repaint alone would leave them
        // behind the caps.
        changed();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setTransform(hoverTransform());
        const QList<QRectF> faces = caps();
        // caps() gives one frame per label in the same order, which is why a single index serves
        // both lists.
        for (qsizetype i = 0; i < faces.size(); ++i) KeyCap::paint(painter, faces[i], labels_[i], scheme_);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        changed();
    }

private:
    // The caps' frames, left to right.
    QList<QRectF> caps() const {
        QList<QRectF> rects;
        const QRectF content = kitFrame(*this);
        qreal x = content.left();
        for (const QString& label : labels_) {
            const QSizeF size = KeyCap::frameSize(label);
            rects.append(QRectF(QPointF(x, content.top()), size));
            x += size.width() + capSpacing;
        }
        return rects;
    }
    QTransform hoverTransform() const {
        // Scales around the middle of the content: hover 0.5 gives 1.03. Caps, shadows and glow
        // all use this one transform, so they grow together.
        return aboutCenter(kitFrame(*this).center(), lerp(1, capsHoverScale, hover_));
    }
    // Must run after any change of labels, look or size, since the shadow caster holds shapes
    // computed here.
    void changed() {
        QList<KitShadow> shadows;
        QPainterPath all;
        for (const QRectF& face : caps()) {
            KitShadow shadow = KeyCap::shadow(face, scheme_);
            all.addPath(shadow.path);
            shadow.transform = hoverTransform();
            shadows.append(shadow);
        }
        if (hover_ > 0) {
            // The clamp keeps the glow's opacity between 0 and 0.35 even if the hover value goes
            // past 1.
            KitShadow glow(all, faded(GlossTint::purple().deep, 0.35 * std::clamp(hover_, 0.0, 1.0)), 8, QPointF(0, 2));
            glow.transform = hoverTransform();
            // Put first in the list, ahead of the caps' own shadows.
            shadows.prepend(glow);
        }
        caster_.setShadows(shadows);
        update();
    }

    QStringList labels_;
    ColorScheme scheme_ = ColorScheme::light;
    qreal hover_ = 0;
    ShadowCaster caster_;
};

// The clickable part of the recorder: its whole frame takes clicks and toggles recording. For
// screen readers, a button named by the recorder's title whose value is the shortcut.
class RecorderControl final : public KitButton {
public:
    RecorderControl(KitEnvironment& environment, HotKeyRecorder& recorder, QWidget* parent)
        : KitButton(environment, Animation::spring(0.25, 0.7), parent), recorder_(recorder) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const int room = static_cast<int>(std::ceil(controlOutset));
        setKitOutsets(*this, QMargins(room, room, room, room));
    }

    HotKeyRecorder& recorder() const { return recorder_; }
    std::function<void()> onAppearance;
    QSizeF faceSize;

    QSize sizeHint() const override {
        const QMargins m = kitOutsets(*this);
        // The width never falls below the minimum, so a short shortcut still leaves a comfortable
        // target; a wider face widens the control. The outsets, 4 on each side, come on top of
        // that.
        return {static_cast<int>(std::ceil(std::max(HotKeyRecorder::minimumControlWidth, faceSize.width()))) + m.left() + m.right(),
                static_cast<int>(HotKeyRecorder::controlHeight) + m.top() + m.bottom()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    ColorScheme currentScheme() const { return scheme(); }

protected:
    void appearanceChanged() override {
        if (onAppearance) onAppearance();
    }
    // The outsets are room for drawing only; a click there does not count.
    bool hitButton(const QPoint& position) const override { return kitFrame(*this).contains(position); }
    void paintEvent(QPaintEvent*) override {
        if (!showsFocusRing()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = kitFrame(*this);
        // The ring goes round the face rather than the whole clickable frame. Faces sit at the
        // right edge, so with a frame 100 wide and a face 60 wide the ring covers the right-hand
        // 60.
        const qreal width = std::min(frame.width(), faceSize.width());
        drawFocusRing(painter, KitShape::capsule(),
                      QRectF(frame.right() - width, frame.top(), width, HotKeyRecorder::controlHeight));
    }

private:
    HotKeyRecorder& recorder_;
};

namespace {

class RecorderControlAccessible final : public QAccessibleWidget {
public:
    explicit RecorderControlAccessible(RecorderControl* control) : QAccessibleWidget(control, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        // The shortcut is the control's value; the bridge to the desktop's screen readers carries
        // it as the description.
        if (t == QAccessible::Value || t == QAccessible::Description) return control()->recorder().accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        // A click here follows the same path as the mouse: the clicked signal toggles recording.
        if (action == pressAction()) control()->click();
        else QAccessibleWidget::doAction(action);
    }

private:
    RecorderControl* control() const { return static_cast<RecorderControl*>(widget()); }
};

QAccessibleInterface* recorderFactory(const QString&, QObject* object) {
    // The cast decides, not the class name passed in: RecorderControl has no Q_OBJECT, so its
    // meta-object carries a base class's name. Returning null leaves other objects to Qt's
    // remaining factories.
    if (auto* control = dynamic_cast<RecorderControl*>(object)) return new RecorderControlAccessible(control);
    return nullptr;
}

}  // namespace

// The application-wide filter of key presses while a recorder records.
class RecorderKeyMonitor final : public QObject {
public:
    explicit RecorderKeyMonitor(HotKeyRecorder& recorder) : recorder_(recorder) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (HotKeyRecorder::passesThrough(*key)) {
                // Stopping takes this filter off the application, so the key press that follows
                // reaches its usual shortcut.
                recorder_.stopRecording();
                return false;
            }
            // Claimed, so that no shortcut of the application takes the press: it comes as a
            // key press, caught below.
            key->accept();
            return true;
        }
        // The two results have opposite senses: handleKeyDown returns true for a press to let
        // through, an event filter returns true for one to swallow. Key releases are not held
        // back.
        if (event->type() == QEvent::KeyPress) return !recorder_.handleKeyDown(*static_cast<QKeyEvent*>(event));
        return false;
    }

private:
    HotKeyRecorder& recorder_;
};

// MARK: - Recorder

HotKeyRecorder::HotKeyRecorder(KitEnvironment& environment, ComboSource combo, ChangeHandler onChange,
                               RecordingHandler onRecordingChange, const QString& accessibilityTitle, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      combo_(std::move(combo)),
      onChange_(std::move(onChange)),
      onRecordingChange_(std::move(onRecordingChange)),
      title_(accessibilityTitle),
      token_(QUuid::createUuid()),
      beep_([] { QApplication::beep(); }),
      monitor_(std::make_unique<RecorderKeyMonitor>(*this)),
      render_(environment.loop(), [this] { render(); }) {
    // Factories are registered for the whole process, so the static makes the first recorder
    // install it and later ones skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(recorderFactory);
        return true;
    }();
    (void)factoryInstalled;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    control_ = new RecorderControl(environment, *this, this);
    control_->setAccessibleName(title_);
    connect(control_, &QAbstractButton::clicked, this, [this] { toggleRecording(); });
    noneFace_ = new NoneFace(control_);
    keysFace_ = new KeysFace(control_);
    capsule_ = new RecordingCapsule(environment, control_);

    auto* slot = new QWidget(this);
    clear_ = new GlossCircleButton(environment, QStringLiteral("xmark"), GlossTint::red(), clearButtonSize, true,
                                   title_.isEmpty() ? Strings::hotKeyClear() : Strings::hotKeyClearShortcut(title_), [this] {
                                       // The handler's answer is not used: the display changes
                                       // only when the combo source gives a new value to render.
                                       if (onChange_) onChange_(std::nullopt);
                                   },
                                   slot);
    // The slot keeps the button's room whether or not it shows, so that nothing moves.
    slot->setFixedSize(clear_->sizeHint());
    setKitOutsets(*slot, kitOutsets(*clear_));
    clear_->setGeometry(slot->rect());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* row = kitRow({control_, slot}, 8, this);
    layout->addWidget(row);
    setKitOutsets(*this, kitOutsets(*row));

    // The first look shows at once; later changes come and go with the recorder's spring.
    const std::optional<HotKeyCombo> initial = withoutObservationTracking([this] {
        return combo_ ? combo_() : std::nullopt;
    });
    face_ = initial ? Face::keys : Face::none;
    const auto transition = [&](QWidget* face, qreal hiddenScale, bool visible) {
        auto* t = new KitTransition(environment, *face, {hiddenScale, 0}, animation(), visible);
        // The target is hidden once faded out, which for the capsule also stops its animation
        // through hideEvent.
        t->setHidesTarget(true);
        if (!visible) face->hide();
        return t;
    };
    // A hidden scale of 1 makes the "none" face fade without shrinking, while the keys and the
    // capsule grow from 0.9.
    noneIn_ = transition(noneFace_, 1, face_ == Face::none);
    keysIn_ = transition(keysFace_, faceHiddenScale, face_ == Face::keys);
    capsuleIn_ = transition(capsule_, faceHiddenScale, false);
    clearIn_ = transition(clear_, 0.00001, initial.has_value());
    // Hover, scheme and size of the control.
    control_->onAppearance = [this] {
        noneFace_->setLook(control_->currentScheme(), control_->hoverProgress());
        keysFace_->setLook(control_->currentScheme(), control_->hoverProgress());
        placeFaces();
    };
    control_->onAppearance();

    observation_ = HotKeyRecordingNotifier::shared().observe([this](const QUuid& token) { recordingStarted(token); });
    // Last, because render uses the control, the three faces and the four transitions without
    // checking that they exist.
    render_.renderNow();
}

HotKeyRecorder::~HotKeyRecorder() {
    // Leaves the notifier first, then ends recording without a render. The recording handler still
    // hears false if recording was on, so a count of active recorders stays right.
    observation_.reset();
    endRecording();
}

QAbstractButton& HotKeyRecorder::control() const { return *control_; }

void HotKeyRecorder::toggleRecording() {
    if (isRecording()) stopRecording();
    else startRecording();
}

void HotKeyRecorder::startRecording() {
    if (isRecording()) return;
    // Posted before this recorder reports its own start, so another one has already reported its
    // end; the two are not recording at once. Its own token comes back too, and recordingStarted
    // ignores it.
    HotKeyRecordingNotifier::shared().post(token_);
    isRecording_.set(true);
    if (onRecordingChange_) onRecordingChange_(true);
    qApp->installEventFilter(monitor_.get());
    keyWindow_ = QGuiApplication::focusWindow();
    focusConnection_ = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                               [this](QWindow* window) { keyWindowChanged(window); });
    render_.renderNow();
}

void HotKeyRecorder::stopRecording() {
    if (endRecording()) render_.renderNow();
}

bool HotKeyRecorder::endRecording() {
    // The application object may already be gone when a recorder is destroyed at exit. The
    // clean-up above the recording check can be repeated harmlessly; the returned value tells
    // whether recording was really on, and so whether a render is due.
    if (qApp) qApp->removeEventFilter(monitor_.get());
    disconnect(focusConnection_);
    keyWindow_ = nullptr;
    if (!isRecording()) return false;
    isRecording_.set(false);
    if (onRecordingChange_) onRecordingChange_(false);
    return true;
}

void HotKeyRecorder::keyWindowChanged(QWindow* window) {
    // Any window of the application giving up the keyboard ends recording.
    if (keyWindow_ && window != keyWindow_) {
        stopRecording();
        return;
    }
    // Recording may begin while no window has the keyboard. The first window to gain it is then
    // taken as the one to watch, and a later change, even to no window, ends recording.
    keyWindow_ = window;
}

void HotKeyRecorder::recordingStarted(const QUuid& token) {
    if (token.isNull() || token == token_) return;
    stopRecording();
}

void HotKeyRecorder::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Without this, the filter would go on swallowing the application's key presses with no
    // recorder in view.
    stopRecording();
}

// Holds for Super alone with W or Q; Super+Shift+W is offered as a shortcut like other presses.
bool HotKeyRecorder::passesThrough(const QKeyEvent& event) {
    const ModifierFlags held = modifierFlagsOf(event.modifiers());
    return held == ModifierFlags(ModifierFlag::command) && (event.key() == Qt::Key_W || event.key() == Qt::Key_Q);
}

// Returns true when the press should go on to the application, false when it is used up here. The
// order of checks matters: steering keys are sorted out before the press is read as a combination.
bool HotKeyRecorder::handleKeyDown(const QKeyEvent& event) {
    // Holding a modifier before the key is part of pressing a shortcut.
    if (isModifierKey(event)) return false;
    if (passesThrough(event)) {
        stopRecording();
        return true;
    }
    const std::optional<quint32> position = positionOf(event);
    const bool noModifiers = modifierFlagsOf(event.modifiers()) == ModifierFlags();
    // Only the bare keys clear the shortcut; Ctrl+Backspace goes on and may be recorded. An
    // unknown position equals neither code.
    if ((position == backspaceKeyCode || position == deleteKeyCode) && noModifiers) {
        if (onChange_) onChange_(std::nullopt);
        stopRecording();
        return false;
    }
    // Modifiers are not looked at, so Ctrl+Escape cancels as well and cannot be recorded.
    if (position == escapeKeyCode) {
        stopRecording();
        return false;
    }
    const std::optional<KeyEvent> key = keyEventFrom(event);
    const std::optional<HotKeyCombo> combo = key ? HotKeyCombo::fromEvent(*key) : std::nullopt;
    // The handler is asked last, and only about a combination with accepted modifiers. It runs
    // before recording stops, so the closing render already reads the new shortcut. A refusal
    // beeps and leaves recording on for another try.
    if (combo && combo->hasAcceptedModifiers() && onChange_ && onChange_(*combo)) {
        stopRecording();
    } else if (beep_) {
        beep_();
    }
    return false;
}

QString HotKeyRecorder::accessibleValue() const {
    if (isRecording()) return Strings::hotKeyRecording();
    // Untracked, so a caller inside a render does not come to depend on the shortcut.
    const std::optional<HotKeyCombo> combo = withoutObservationTracking([this] { return combo_ ? combo_() : std::nullopt; });
    // The keys as a screen reader should say them: "Ctrl+Alt+P".
    return combo ? combo->displayPieces().join(u'+') : Strings::hotKeyNone();
}

bool HotKeyRecorder::isAnimating() const {
    return noneIn_->isAnimating() || keysIn_->isAnimating() || capsuleIn_->isAnimating() || clearIn_->isAnimating() ||
           static_cast<const KitButton*>(control_)->isAnimating();
}

void HotKeyRecorder::render() {
    // Both reads are tracked, so a change of the shortcut or of the recording state runs this
    // again.
    const std::optional<HotKeyCombo> combo = combo_ ? combo_() : std::nullopt;
    const bool recording = isRecording_.get();
    // Recording comes before the shortcut: while it is on, the capsule shows even if a shortcut is
    // set.
    face_ = recording ? Face::recording : combo ? Face::keys : Face::none;
    // The caps keep their last keys while they fade out.
    if (combo) keysFace_->setLabels(combo->displayPieces());
    caps_ = face_ == Face::keys ? keysFace_->labels() : QStringList();
    noneIn_->setIsVisible(face_ == Face::none);
    keysIn_->setIsVisible(face_ == Face::keys);
    capsuleIn_->setIsVisible(face_ == Face::recording);
    // Hidden while recording, when Backspace or Delete clears the shortcut instead.
    clearIn_->setIsVisible(combo && !recording);
    switch (face_) {
    case Face::none: control_->faceSize = noneFace_->contentSize(); break;
    case Face::keys: control_->faceSize = keysFace_->contentSize(); break;
    case Face::recording: control_->faceSize = QSizeF(capsule_->sizeHint()); break;
    }
    // The size hint follows faceSize, so the layout has to be told to ask for it again.
    control_->updateGeometry();
    placeFaces();
    QAccessibleEvent event(control_, QAccessible::ValueChanged);
    QAccessible::updateAccessibility(&event);
}

void HotKeyRecorder::placeFaces() {
    const QRectF frame = kitFrame(*control_);
    const auto place = [&](QWidget* face, QSizeF content) {
        // Faces share the right edge and the vertical middle, so they fade into each other in
        // place. Rounding goes outwards to whole pixels, so no edge is cut off, and each face's
        // outsets are added around that.
        const QRectF box(frame.right() - content.width(), frame.center().y() - content.height() / 2, content.width(),
                         content.height());
        face->setGeometry(box.toAlignedRect().marginsAdded(kitOutsets(*face)));
    };
    place(noneFace_, noneFace_->contentSize());
    place(keysFace_, keysFace_->contentSize());
    place(capsule_, QSizeF(capsule_->sizeHint()));
}

}  // namespace brim
