/*
 * Builds the settings pane of one note, a live preview above five sections of controls, and draws
 * the palette swatch, colour well and pop-up button it uses. Data runs in a circle through the
 * store: a control writes to the note through a binding or a store call, and tracked renders read
 * the note back and bring the widgets up to date. The form keeps the note's id and looks the note
 * up when needed, so a note that is gone shows default values. A tracked render runs once as soon
 * as it is registered, so the bindings and widgets it uses must exist by then.
 */
#include "settings/note_settings_form.h"

#include <QColorDialog>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <unicode/unum.h>

#include <cmath>
#include <map>

#include "model/strings.h"
#include "platform/qt/dialog_owner.h"
#include "settings/kit/entrance.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_keyboard.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/value_badge.h"
#include "settings/note_preview.h"
#include "settings/settings_controls.h"
#include "ui/note_appearance.h"
#include "ui/painting.h"

namespace brim {

namespace {

// The preview as the form shows it.
constexpr qreal previewScale = 0.62;
constexpr qreal previewMenuBarHeight = 14;
constexpr qreal previewMargin = 8;
// The width of the slider alone; sliderRow adds the slider's outsets to it.
constexpr int sliderWidth = 160;

// These accessors return references into the note, so one function serves both to read a field and
// to write it. They stand in for key paths when a binding is made.
bool& isHiddenOf(Note& note) { return note.isHidden; }
bool& isClickThroughOf(Note& note) { return note.isClickThrough; }
bool& isBoldOf(Note& note) { return note.style.isBold; }
double& opacityOf(Note& note) { return note.style.opacity; }
double& fontSizeOf(Note& note) { return note.style.fontSize; }
double& widthOf(Note& note) { return note.style.width; }
double& cornerRadiusOf(Note& note) { return note.style.cornerRadius; }
NoteTextAlignment& alignmentOf(Note& note) { return note.style.alignment; }
NotePlacement& placementOf(Note& note) { return note.placement; }
std::optional<QString>& screenIDOf(Note& note) { return note.screenID; }
// This one returns a plain value, since being a checklist follows from the content and is no field
// to assign. Its binding therefore needs setChecklist as a separate setter.
bool isChecklistOf(const Note& note) { return note.content.isChecklist(); }

// A size in points, rounded half away from zero: "14 pt".
QString pointsText(double points) { return Strings::settingsPoints(std::llround(points)); }


// A picker in the desktop's own style, as wide as its longest item, with the kit's focus ring in
// place of the style's focus frame.
class PopUpButton final : public QComboBox {
protected:
    // Paints the box and its label in the two steps a style expects, so that the focus state can
    // be changed in between.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const bool ring = showsKeyboardFocus(*this);
        // The focus flag is cleared only when the kit's ring will be drawn, otherwise both marks
        // would show at once. It changes this paint's option, not the widget's real focus.
        if (ring) option.state &= ~QStyle::State_HasFocus;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        // The ring lies on the button's edge: the row leaves no room around it.
        if (ring) drawFocusRing(painter, KitShape::continuous(4), QRectF(rect()).adjusted(3, 3, -3, -3));
    }
};

// The button has no parent yet; it gets one from the row it is put in. With AdjustToContents its
// size hint follows the items, so it changes when a render refills the list.
QComboBox* popUpButton(const QString& accessibleName) {
    auto* combo = new PopUpButton;
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    combo->setFont(kitFont(13, QFont::Normal));
    nameComboBoxByLabel(*combo, accessibleName);
    return combo;
}

}  // namespace

// MARK: - Percentages

QString percentText(double fraction, const QByteArray& locale) {
    // One formatter per locale, made on first use (the main thread's only).
    static std::map<QByteArray, UNumberFormat*> formats;
    // A formatter that could not be opened is stored too, as null, so a locale that fails is tried
    // once and then goes straight to the plain fallback below.
    auto it = formats.find(locale);
    if (it == formats.end()) {
        UErrorCode status = U_ZERO_ERROR;
        // A null locale asks ICU for its default one.
        UNumberFormat* format = unum_open(UNUM_PERCENT, nullptr, 0, locale.isEmpty() ? nullptr : locale.constData(),
                                          nullptr, &status);
        if (U_FAILURE(status)) format = nullptr;
        // Whole percents: 0.35 gives 35 with the locale's own sign and spacing.
        if (format) unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
        it = formats.emplace(locale, format).first;
    }
    if (it->second) {
        // A fresh status for each call: ICU functions do nothing when handed a status that already
        // holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        UChar buffer[64];
        const int32_t length = unum_formatDouble(it->second, fraction, buffer, 64, nullptr, &status);
        // A text longer than the buffer comes back as a failure status. One of exactly 64 units is
        // only a warning about the missing terminator, which does no harm because the length is
        // passed on explicitly.
        if (U_SUCCESS(status) && length <= 64) return QString(reinterpret_cast<const QChar*>(buffer), length);
    }
    // Reached when ICU has no formatter or fails to format: 0.356 becomes 35.6, is rounded to 36
    // and shown as "36%", the same in every locale.
    return QString::number(std::llround(fraction * 100)) + QLatin1Char('%');
}

// MARK: - Palette swatch

PaletteSwatch::PaletteSwatch(KitEnvironment& environment, NotePalette palette, std::function<void()> action,
                             QWidget* parent)
    : KitButton(environment, Animation::spring(0.25, 0.6), parent),
      palette_(palette),
      action_(std::move(action)),
      selection_(environment.frames(), 0, [this] { update(); }),
      caster_(*this) {
    setCheckable(true);
    setAccessibleName(nameOf(palette));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Room for the rings of the selected swatch, grown under the pointer.
    setKitOutsets(*this, QMargins(8, 8, 8, 8));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

// The switch has no default, so a compiler that checks enum switches can report a palette added
// without a name. The empty text is for a value outside the enum.
QString PaletteSwatch::nameOf(NotePalette palette) {
    switch (palette) {
    case NotePalette::yellow: return Strings::paletteYellow();
    case NotePalette::pink: return Strings::palettePink();
    case NotePalette::green: return Strings::paletteGreen();
    case NotePalette::blue: return Strings::paletteBlue();
    case NotePalette::purple: return Strings::palettePurple();
    case NotePalette::graphite: return Strings::paletteGraphite();
    }
    return {};
}

void PaletteSwatch::setSelected(bool selected) {
    if (selected == isChecked()) return;
    setChecked(selected);
    selection_.setTarget(selected ? 1 : 0, Animation::spring(0.3, 0.7));
}

// The disc grows from its own size to 1.18 times it, so half way through the hover it stands at
// 1.09. The progress is not clamped here as it is for the shadow, which lets a spring that
// overshoots carry the size with it.
qreal PaletteSwatch::faceScale() const { return lerp(1, 1.18, hoverProgress()); }

// The widget is larger than the disc by its outsets on every side; the rings are painted in that
// extra room.
QSize PaletteSwatch::sizeHint() const {
    const QMargins m = kitOutsets(*this);
    return {static_cast<int>(diameter) + m.left() + m.right(), static_cast<int>(diameter) + m.top() + m.bottom()};
}

// The disc at rest, centred in the kit frame even if the layout gives more space. Painting, shadow
// and hit test start from this same circle, and the growth under the pointer is applied on top.
QRectF PaletteSwatch::circle() const {
    const QRectF frame = kitFrame(*this);
    return {frame.center().x() - diameter / 2, frame.center().y() - diameter / 2, diameter, diameter};
}

// Tests the circle at rest, so the area that takes a click stays the same while the disc grows,
// and the corners and outsets around it do not react.
bool PaletteSwatch::hitButton(const QPoint& position) const { return circlePath(circle()).contains(position); }

void PaletteSwatch::appearanceChanged() { updateShadow(); }

void PaletteSwatch::updateShadow() {
    // A spring can run past its ends. Clamping keeps the shadow's opacity between 0.5 and 0.9 and
    // its radius between 3 and 6; at half hover they are 0.7 and 4.5.
    const qreal hover = std::clamp(hoverProgress(), 0.0, 1.0);
    KitShadow shadow(circlePath(circle()), viewColor(brim::background(palette_), lerp(0.5, 0.9, hover)), lerp(3, 6, hover),
                     QPointF(0, 1.5));
    // The same transform as in paintEvent, so the shadow grows with the disc. Change the two
    // together.
    shadow.transform = aboutCenter(circle().center(), faceScale());
    caster_.setShadows({shadow});
}

void PaletteSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = circle();
    // Everything below is drawn in the disc's resting coordinates and scaled by this transform,
    // the selection rings, the check mark and the focus ring included.
    painter.setTransform(aboutCenter(disc.center(), faceScale()), true);
    const QPainterPath shape = circlePath(disc);
    painter.fillPath(shape, viewColor(brim::background(palette_)));
    fillSheen(painter, shape, 0.55);
    strokeInside(painter, KitShape::circle(), disc, black(0.15), 0.6);
    // Used as an opacity from here on, so the overshoot of the selection spring has to be cut off.
    const qreal selected = std::clamp(selection_.value(), 0.0, 1.0);
    if (selected > 0) {
        // The strokes lie inside their outlines: the white ring covers 1 to 3 points outside the
        // disc and the pink one 3.5 to 5, which leaves half a point between them.
        strokeInside(painter, KitShape::circle(), disc.adjusted(-3, -3, 3, 3), white(selected), 2);
        strokeInside(painter, KitShape::circle(), disc.adjusted(-5, -5, 5, 5), faded(GlossTint::pink().deep, 0.8 * selected), 1.5);
        drawSymbol(painter, disc.center(), 10, QStringLiteral("checkmark"), faded(viewColor(brim::text(palette_)), selected),
                   SymbolWeight::heavy);
    }
    if (showsFocusRing()) drawFocusRing(painter, KitShape::circle(), disc);
}

// MARK: - Colour well

namespace {
constexpr QSizeF wellSize(44, 24);
constexpr qreal wellRadius = 7;
constexpr qreal wellInset = 4;
}  // namespace

// The render reads the colour through the binding, so a change made elsewhere in the note reaches
// the well, its description and an open picker by the same path.
ColorWell::ColorWell(KitEnvironment& environment, const QString& label, Binding<QColor> color, QWidget* parent)
    : KitButton(environment, Animation::spring(0.25, 0.7), parent),
      label_(label),
      binding_(std::move(color)),
      caster_(*this),
      render_(environment.loop(), [this] {
          // Kept as a member because paintEvent and openPicker use it; they do not read the
          // binding themselves. An unbound well shows black.
          shown_ = binding_ ? binding_.get() : QColor(Qt::black);
          // The name has the form #rrggbb and leaves out the alpha.
          setAccessibleDescription(shown_.name());
          if (picker_ && picker_->currentColor() != shown_) {
              // Setting the picker's colour emits currentColorChanged before the call returns. The
              // flag makes picked() ignore that echo, which would otherwise write the colour back
              // to the note as if the user had chosen it.
              showingInPicker_ = true;
              picker_->setCurrentColor(shown_);
              showingInPicker_ = false;
          }
          update();
      }) {
    setAccessibleName(label_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setKitOutsets(*this, QMargins(3, 3, 3, 3));
    connect(this, &QAbstractButton::clicked, this, [this] { openPicker(); });
    // The first run fills shown_ and starts following the binding; without it the well would have
    // no colour to paint.
    render_.renderNow();
}

// The picker is a child of the window, not of the well, so it would outlive the well if it were
// not deleted here. The pointer is null again once the dialog has deleted itself on closing.
ColorWell::~ColorWell() {
    if (picker_) delete picker_.data();
}

QSize ColorWell::sizeHint() const {
    const QMargins m = kitOutsets(*this);
    return {static_cast<int>(wellSize.width()) + m.left() + m.right(), static_cast<int>(wellSize.height()) + m.top() + m.bottom()};
}

// Takes clicks on the whole bezel but not in the outsets around it.
bool ColorWell::hitButton(const QPoint& position) const { return kitFrame(*this).contains(position); }

// A well has at most one picker: a click while it is open brings it to the front. Closing deletes
// the dialog, so the next click builds a new one from the colour then shown.
void ColorWell::openPicker() {
    if (!picker_) {
        picker_ = new QColorDialog(shown_, window());
        picker_->setAttribute(Qt::WA_DeleteOnClose);
        // A live picker: every colour passed over is the note's at once, with nothing to confirm.
        picker_->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        picker_->setWindowTitle(label_);
        // Connected after the dialog has received its first colour, so opening the picker writes
        // nothing to the note.
        connect(picker_, &QColorDialog::currentColorChanged, this, [this](const QColor& color) { picked(color); });
        // Closed (Escape, its close button), it gives the keyboard back to the settings window.
        connect(picker_, &QDialog::finished, this, [this] { returnKeyboardTo(window()); });
    }
    picker_->show();
    picker_->raise();
    picker_->activateWindow();
}

void ColorWell::picked(const QColor& color) {
    // Drops changes the render itself made in the picker; see the flag in the constructor.
    if (showingInPicker_ || !binding_) return;
    withoutObservationTracking([&] { binding_.set(color); });
    // Reads the colour back through the binding at once, so the well shows what the note now holds
    // rather than what was picked.
    render_.renderNow();
}

void ColorWell::appearanceChanged() {
    const QRectF frame = kitFrame(*this);
    const qreal hover = std::clamp(hoverProgress(), 0.0, 1.0);
    // In the dark scheme the opacity stays at 0.35. In the light one it goes from 0.1 to 0.18 with
    // the hover, 0.14 half way. The radius goes from 2 to 4 in both.
    caster_.setShadows({{continuousRoundedRect(frame, wellRadius), black(scheme() == ColorScheme::dark ? 0.35 : lerp(0.1, 0.18, hover)),
                         lerp(2, 4, hover), QPointF(0, 1)}});
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = scheme() == ColorScheme::dark;
    const QRectF frame = kitFrame(*this);
    const KitShape bezel = KitShape::continuous(wellRadius);
    painter.fillPath(bezel.path(frame), dark ? verticalGradient(grey(0.36), grey(0.26)) : verticalGradient(white(), grey(0.93)));
    strokeInside(painter, bezel, frame, dark ? white(0.14) : black(0.12), 0.6);
    // With an inset of 4 on each side, a bezel of 44 x 24 leaves a swatch of 36 x 16.
    const QRectF swatch = frame.adjusted(wellInset, wellInset, -wellInset, -wellInset);
    // 7 - 4 + 1 gives a radius of 4, one more than a strictly parallel inner corner would have.
    const KitShape inner = KitShape::continuous(wellRadius - wellInset + 1);
    // A translucent colour lets the bezel's gradient show through.
    painter.fillPath(inner.path(swatch), shown_);
    strokeInside(painter, inner, swatch, black(0.15), 0.6);
    if (showsFocusRing()) drawFocusRing(painter, bezel, frame);
}

// MARK: - Form

NoteSettingsForm::NoteSettingsForm(KitEnvironment& environment, Controller controller, const QUuid& noteID,
                                   QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      controller_(std::move(controller)),
      noteID_(noteID),
      resolver_(controller_.screens) {
    // These two must be set before buildContent: the renders of the two pop-up buttons run while
    // it builds and read them.
    placementBinding_ = binding<NotePlacement>(placementOf, NotePlacement::belowNotch());
    screenBinding_ = binding<std::optional<QString>>(screenIDOf, std::nullopt);

    auto* content = new QWidget;
    buildContent(content);
    fillWithScrollArea(*this, content);
    // The same room that buildContent adds to the content's margins; change both together.
    setKitOutsets(*this, shadowRoom);

    // The screen picker lists the screens anew whenever they change.
    connect(&controller_.screens, &ScreenPort::screensChanged, this,
            [this] { screensRevision_.set(screensRevision_.peek() + 1); });
}

NoteSettingsForm::~NoteSettingsForm() = default;

// Keeps a render alive as long as the form and runs it at once. The render sits behind a pointer,
// so it stays at its address when the list grows. Whatever the function touches has to be created
// before this call.
void NoteSettingsForm::track(std::function<void()> render) {
    renders_.push_back(std::make_unique<TrackedRender>(environment_.loop(), std::move(render)));
    renders_.back()->renderNow();
}

// Gives the preview and the swatches something to show when the store no longer has the note: an
// empty text note in the default style. It is made anew on each call, with a new id, and is never
// put in the store.
Note NoteSettingsForm::shownNote() const {
    if (std::optional<Note> note = controller_.store.note(noteID_)) return *note;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return Note(QUuid::createUuid(), NoteContent::text(QString()), NoteStyle::defaultStyle(), NotePlacement::belowNotch(),
                std::nullopt, false, false, now, now);
}

// Both ends look the note up by id when called, so the binding holds no copy that could go stale.
// Without a note it reads as black.
Binding<QColor> NoteSettingsForm::colorBinding(NotesStore::ColorKey key) {
    return {[this, key] {
                const std::optional<Note> note = controller_.store.note(noteID_);
                if (!note) return QColor(Qt::black);
                return viewColor(key == NotesStore::ColorKey::background ? note->style.background : note->style.text);
            },
            [this, key](const QColor& picked) {
                // The picker may hand over a colour in another model, such as HSV. It is converted
                // once, then read as four fractions from 0 to 1, alpha included.
                const QColor rgb = picked.toRgb();
                controller_.store.setColor(noteID_, key, RGBAColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()});
            }};
}

Binding<double> NoteSettingsForm::stepped(Binding<double> value, double lower, double upper, double step) {
    // Only writing snaps to the steps. Reading passes the value through unchanged, so a note whose
    // value lies between two steps is shown as it is and not altered by being looked at.
    return {value.get, [value, lower, upper, step](const double& v) { value.set(GlossSlider::snapped(v, lower, upper, step)); }};
}

// Replaces the whole content by its conversion to the other kind. The reference parameter matches
// the setter form the binding expects.
void NoteSettingsForm::setChecklist(Note& note, const bool& checklist) { note.content = note.content.converted(checklist); }

// The order matters: the note is first shown in the store, then the windows are brought in line
// with the store, and only then does editing begin, so a note that was hidden can have its window
// by that time. Both callbacks may be unset and are then skipped.
void NoteSettingsForm::editOnNote() {
    controller_.store.show(noteID_);
    if (controller_.refreshWindows) controller_.refreshWindows();
    if (controller_.beginEditing) controller_.beginEditing(noteID_);
}

// A free placement has one name whatever its coordinates.
QString NoteSettingsForm::placementText(const NotePlacement& placement) {
    switch (placement.kind()) {
    case NotePlacement::Kind::belowNotch: return Strings::placementBelowNotch();
    case NotePlacement::Kind::topLeft: return Strings::placementTopLeft();
    case NotePlacement::Kind::topRight: return Strings::placementTopRight();
    case NotePlacement::Kind::bottomLeft: return Strings::placementBottomLeft();
    case NotePlacement::Kind::bottomRight: return Strings::placementBottomRight();
    case NotePlacement::Kind::free: return Strings::placementFree();
    }
    return {};
}

QString NoteSettingsForm::screenName(const QStringList& models, qsizetype index) {
    // value() gives an empty text for an index out of range, which then falls under the numbered
    // name below.
    const QString& model = models.value(index);
    // A screen that does not tell its model is known by its rank; two monitors of one model are
    // told apart by theirs.
    if (model.isEmpty()) return Strings::settingsScreenNumber(index + 1);
    // The number is the rank among all screens, not among the equal ones: models A, B, A become "A
    // (1)", "B", "A (3)".
    if (models.count(model) > 1) return QStringLiteral("%1 (%2)").arg(model).arg(index + 1);
    return model;
}

// The free placement is offered only while the note has one, because it carries the note's own
// position and the list has none to propose. Once a fixed placement is chosen, the entry goes at
// the next render.
QList<NotePlacement> NoteSettingsForm::placementOptions() const {
    const auto fixed = NotePlacement::allFixed();
    QList<NotePlacement> options(fixed.begin(), fixed.end());
    const NotePlacement current = placementBinding_.get();
    if (current.isFree()) options.append(current);
    return options;
}

QList<NoteSettingsForm::ScreenOption> NoteSettingsForm::screenOptions() const {
    (void)screensRevision_.get();  // the screens are read anew after each change of them
    // No screen id stands for the main screen, so this entry comes first and is there whatever is
    // plugged in.
    QList<ScreenOption> options{{std::nullopt, Strings::settingsMainScreen()}};
    const QList<ScreenGeometry> geometries = resolver_.geometries();
    // Runs parallel to the geometries. A screen without information still adds an empty text,
    // otherwise the names after it would slip to the wrong screens.
    QStringList models;
    for (const ScreenGeometry& geometry : geometries) {
        const std::optional<ScreenInfo> screen = resolver_.screen(geometry.id);
        models.append(screen ? screen->name : QString());
    }
    for (qsizetype index = 0; index < geometries.size(); ++index)
        options.append({geometries[index].id, screenName(models, index)});
    // A screen that is unplugged stays the note's choice, shown as such.
    const std::optional<QString> current = screenBinding_.get();
    // Without this entry a note kept on an absent screen would match nothing in the list. Choosing
    // it again writes back the same id.
    if (current && !resolver_.screen(*current)) options.append({current, Strings::settingsDisconnectedScreen()});
    return options;
}

void NoteSettingsForm::renderPlacement() {
    QComboBox* combo = controls_.placement;
    const QList<NotePlacement> options = placementOptions();
    // The list is refilled only when it differs, since clearing it also resets the selection.
    // shownPlacements_ must stay in the order of the items: the handler in buildContent turns an
    // index back into a placement with it.
    if (options != shownPlacements_) {
        shownPlacements_ = options;
        combo->clear();
        for (const NotePlacement& placement : options) combo->addItem(placementText(placement));
    }
    // Emits no activated signal, so showing the note's value never writes to it. A placement
    // missing from the list gives -1, which selects nothing.
    combo->setCurrentIndex(static_cast<int>(shownPlacements_.indexOf(placementBinding_.get())));
}

// Works like renderPlacement, with shownScreens_ as the list that ties item indexes to screen ids.
void NoteSettingsForm::renderScreens() {
    QComboBox* combo = controls_.screen;
    const QList<ScreenOption> options = screenOptions();
    if (options != shownScreens_) {
        shownScreens_ = options;
        combo->clear();
        for (const ScreenOption& option : options) combo->addItem(option.text);
    }
    const std::optional<QString> current = screenBinding_.get();
    // Matched by id and not by text, since the text depends on the other screens and can change
    // for the same screen. An empty id finds the main screen's entry.
    const auto found = std::find_if(shownScreens_.cbegin(), shownScreens_.cend(),
                                    [&](const ScreenOption& option) { return option.screenID == current; });
    combo->setCurrentIndex(found == shownScreens_.cend() ? -1 : static_cast<int>(found - shownScreens_.cbegin()));
}

// Creates a slider and its badge, hands them back through the two reference parameters and returns
// the row that holds them. The slider writes snapped values through its binding; the badge is fed
// from the note, so it also follows changes that did not come from the slider.
QWidget* NoteSettingsForm::sliderRow(GlossSlider*& slider, ValueBadge*& badge, NoteKeyPath<double> field,
                                     double defaultValue, double lower, double upper, double step, const GlossTint& tint,
                                     const QString& title, std::function<QString(double)> badgeText) {
    slider = new GlossSlider(environment_, stepped(binding(field, defaultValue), lower, upper, step), lower, upper, step, tint);
    const QMargins outsets = kitOutsets(*slider);
    slider->setFixedWidth(sliderWidth + outsets.left() + outsets.right());
    slider->setAccessibleName(title);
    badge = new ValueBadge(environment_, QString(), tint);
    // The pointers are copied into the function because it outlives this call. Its first run gives
    // the badge its text, which is empty until then.
    track([this, slider = slider, badge = badge, field, defaultValue, badgeText = std::move(badgeText)] {
        const QString text = badgeText(value(field, defaultValue));
        badge->setText(text);
        slider->setAccessibleValueText(text);
    });
    return kitRow({slider, badge}, 10);
}

void NoteSettingsForm::buildContent(QWidget* content) {
    KitEnvironment& env = environment_;
    auto* stack = new QVBoxLayout(content);
    // The shadow room is part of the margins so that the scroll area does not cut off the shadows
    // of the sections at its edges.
    stack->setContentsMargins(4 + shadowRoom.left(), shadowRoom.top(), 4 + shadowRoom.right(), 8 + shadowRoom.bottom());
    stack->setSpacing(16);
    stack->setAlignment(Qt::AlignTop);

    // 0: the preview.
    controls_.preview = new NotePreview(env, previewScale, previewMenuBarHeight, previewMargin);
    // Every change of the note is passed on whole; the preview itself decides what to animate.
    track([this] { controls_.preview->setNote(shownNote()); });

    // 1: content.
    auto* contentSection = new SettingsSection(env, Strings::settingsContent(), QStringLiteral("square.and.pencil"), GlossTint::orange());
    controls_.kind = new CapsulePicker<bool>(
        env,
        {{false, Strings::settingsKindText(), QStringLiteral("text.alignleft"), GlossTint::orange()},
         {true, Strings::settingsKindChecklist(), QStringLiteral("checklist"), GlossTint::green()}},
        binding<bool>(isChecklistOf, false, setChecklist), false, Strings::settingsKind());
    contentSection->addWidget(settingsRow(env, "doc.text.fill", GlossTint::orange(), Strings::settingsKind(), controls_.kind));
    contentSection->addWidget(new RowDivider(env));
    controls_.edit = new GlossButton(env, Strings::noteMenuEdit(), GlossButtonStyle{GlossTint::blue()}, QStringLiteral("pencil.line"));
    connect(controls_.edit, &QAbstractButton::clicked, this, [this] { editOnNote(); });
    contentSection->addWidget(settingsRow(env, "pencil", GlossTint::blue(), Strings::settingsEditContent(), controls_.edit));
    contentSection->addWidget(new RowDivider(env));
    controls_.hidden = boundSwitch(env, GlossTint::purple(), Strings::settingsHideThisNote(), binding<bool>(isHiddenOf, false));
    contentSection->addWidget(settingsRow(env, "eye.slash.fill", GlossTint::purple(), Strings::settingsHideThisNote(), controls_.hidden));

    // 2: colours.
    auto* colors = new SettingsSection(env, Strings::settingsColors(), QStringLiteral("paintpalette.fill"), GlossTint::pink());
    QList<QWidget*> swatches;
    for (const NotePalette palette : allNotePalettes) {
        // A swatch does not select itself through its action: it writes the palette to the store,
        // and the render below sets the selection on all swatches from the note.
        auto* swatch = new PaletteSwatch(env, palette, [this, palette] { controller_.store.applyPalette(noteID_, palette); });
        controls_.swatches.append(swatch);
        swatches.append(swatch);
    }
    track([this] {
        // Colours that belong to no palette give an empty result, which equals no swatch, so none
        // is selected.
        const std::optional<NotePalette> palette = shownNote().style.palette();
        for (PaletteSwatch* swatch : std::as_const(controls_.swatches)) swatch->setSelected(palette == swatch->palette());
    });
    colors->addWidget(settingsRow(env, "swatchpalette.fill", GlossTint::pink(), Strings::settingsPalette(), kitRow(swatches, 8)));
    colors->addWidget(new RowDivider(env));
    controls_.background = new ColorWell(env, Strings::settingsBackground(), colorBinding(NotesStore::ColorKey::background));
    colors->addWidget(settingsRow(env, "square.fill", GlossTint::yellow(), Strings::settingsBackground(), controls_.background));
    colors->addWidget(new RowDivider(env));
    controls_.textColor = new ColorWell(env, Strings::settingsTextColor(), colorBinding(NotesStore::ColorKey::text));
    colors->addWidget(settingsRow(env, "character", GlossTint::graphite(), Strings::settingsTextColor(), controls_.textColor));
    colors->addWidget(new RowDivider(env));
    colors->addWidget(settingsRow(env, "circle.lefthalf.filled", GlossTint::indigo(), Strings::settingsOpacity(),
                          sliderRow(controls_.opacity, controls_.opacityBadge, opacityOf, defaultOpacity, NoteStyle::minOpacity,
                                    NoteStyle::maxOpacity, opacityStep, GlossTint::indigo(), Strings::settingsOpacity(),
                                    [](double v) { return percentText(v); })));

    // 3: text.
    auto* text = new SettingsSection(env, Strings::settingsTextSection(), QStringLiteral("textformat"), GlossTint::teal());
    text->addWidget(settingsRow(env, "textformat.size", GlossTint::teal(), Strings::settingsFontSize(),
                        sliderRow(controls_.fontSize, controls_.fontSizeBadge, fontSizeOf, defaultFontSize, NoteStyle::minFontSize,
                                  NoteStyle::maxFontSize, fontSizeStep, GlossTint::teal(), Strings::settingsFontSize(), pointsText)));
    text->addWidget(new RowDivider(env));
    controls_.bold = boundSwitch(env, GlossTint::teal(), Strings::settingsBold(), binding<bool>(isBoldOf, false));
    text->addWidget(settingsRow(env, "bold", GlossTint::teal(), Strings::settingsBold(), controls_.bold));
    text->addWidget(new RowDivider(env));
    controls_.alignment = new CapsulePicker<NoteTextAlignment>(
        env,
        {{NoteTextAlignment::leading, Strings::alignmentLeading(), QStringLiteral("text.alignleft"), GlossTint::teal()},
         {NoteTextAlignment::center, Strings::alignmentCenter(), QStringLiteral("text.aligncenter"), GlossTint::teal()},
         {NoteTextAlignment::trailing, Strings::alignmentTrailing(), QStringLiteral("text.alignright"), GlossTint::teal()}},
        binding<NoteTextAlignment>(alignmentOf, NoteTextAlignment::center), false, Strings::settingsAlignment());
    text->addWidget(settingsRow(env, "text.aligncenter", GlossTint::teal(), Strings::settingsAlignment(), controls_.alignment));

    // 4: shape.
    auto* shape = new SettingsSection(env, Strings::settingsShape(), QStringLiteral("square.on.square"), GlossTint::indigo());
    shape->addWidget(settingsRow(env, "arrow.left.and.right", GlossTint::indigo(), Strings::settingsWidth(),
                         sliderRow(controls_.width, controls_.widthBadge, widthOf, defaultWidth, NoteStyle::minWidth,
                                   NoteStyle::maxWidth, widthStep, GlossTint::indigo(), Strings::settingsWidth(), pointsText)));
    shape->addWidget(new RowDivider(env));
    shape->addWidget(settingsRow(env, "app", GlossTint::indigo(), Strings::settingsCornerRadius(),
                         sliderRow(controls_.cornerRadius, controls_.cornerRadiusBadge, cornerRadiusOf, defaultCornerRadius,
                                   NoteStyle::minCornerRadius, NoteStyle::maxCornerRadius, cornerRadiusStep, GlossTint::indigo(),
                                   Strings::settingsCornerRadius(), pointsText)));

    // 5: position.
    auto* position = new SettingsSection(env, Strings::settingsPosition(), QStringLiteral("location.fill"), GlossTint::green());
    controls_.placement = popUpButton(Strings::settingsPlacement());
    // activated comes from the user's choices alone, not from the index set by a render, so this
    // cannot loop. The bounds check covers an index that has no entry in the list.
    connect(controls_.placement, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < shownPlacements_.size()) placementBinding_.set(shownPlacements_[index]);
        // The box has already moved to the chosen item by itself. This puts it on what the note
        // really holds, should the write have had no effect.
        renderPlacement();
    });
    track([this] { renderPlacement(); });
    position->addWidget(settingsRow(env, "rectangle.inset.topright.filled", GlossTint::green(), Strings::settingsPlacement(),
                            controls_.placement));
    position->addWidget(new RowDivider(env));
    controls_.screen = popUpButton(Strings::settingsScreen());
    connect(controls_.screen, &QComboBox::activated, this, [this](int index) {
        // The first entry writes an empty id, which returns the note to the main screen.
        if (index >= 0 && index < shownScreens_.size()) screenBinding_.set(shownScreens_[index].screenID);
        renderScreens();
    });
    track([this] { renderScreens(); });
    position->addWidget(settingsRow(env, "display", GlossTint::sky(), Strings::settingsScreen(), controls_.screen));
    position->addWidget(new RowDivider(env));
    controls_.clickThrough =
        boundSwitch(env, GlossTint::orange(), Strings::settingsClickThrough(), binding<bool>(isClickThroughOf, false));
    position->addWidget(settingsRow(env, "cursorarrow.click.2", GlossTint::orange(), Strings::settingsClickThrough(),
                            controls_.clickThrough, Strings::settingsClickThroughFootnote()));

    controls_.sections = {contentSection, colors, text, shape, position};
    QList<QWidget*> elements{controls_.preview};
    for (SettingsSection* section : std::as_const(controls_.sections)) elements.append(section);
    // The index is both the place in the column and the rank of the entrance: 0 for the preview, 1
    // to 5 for the sections.
    for (qsizetype index = 0; index < elements.size(); ++index) {
        stack->addWidget(elements[index]);
        entrances_.append(entrance(env, *elements[index], static_cast<int>(index), false));
    }
}

void NoteSettingsForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag lets the entrance play for
    // the first one only.
    if (appeared_) return;
    appeared_ = true;
    for (EntranceModifier* entering : std::as_const(entrances_)) entering->setIsVisible(true);
}

}  // namespace brim
