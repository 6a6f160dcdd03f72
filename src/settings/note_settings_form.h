#pragma once
// The settings of one note: a live preview and five sections (content, colours, text, shape,
// position). Every control is bound to one field of the note as the store holds it: the form reads
// the note from the store each time it draws and hands each change at once to a store operation,
// so it keeps no copy of the note and has no apply step. A change that alters the note is stamped,
// saved and reported by the store, and the note's panel on the desktop follows; changes made
// elsewhere (on the desktop, from the tray menu, from synchronisation) show in the form at once.
// Slider drags write one store change per step crossed; the store's debounced save keeps the
// notes file from being written at every step.
//
// The form scrolls vertically. Its scroll area overhangs the form's frame (its kit outsets,
// `shadowRoom`), where the shadows of its cards fade out and its scroll bar lies: place it with
// addKitWidget in a parent that shows that room.
//
// When the note is gone while the form shows (deleted by synchronisation, for example), the form
// draws a placeholder note and its controls show their defaults; every change then reaches a store
// operation that ignores the unknown id. The Notes tab replaces the form once it draws again.
//
//     auto* form = new NoteSettingsForm(environment, {store, screens, refreshWindows, beginEditing}, noteID);

#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/screen_resolver.h"
#include "model/note.h"
#include "model/notes_store.h"
#include "platform/observation.h"
#include "platform/screens.h"
#include "platform/tracked_render.h"
#include "settings/kit/binding.h"
#include "settings/kit/capsule_picker.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_button.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

namespace brim {

class EntranceModifier;
class GlossButton;
class GlossSlider;
class GlossSwitch;
class NotePreview;
class SettingsSection;
class ValueBadge;

// A field of a note, as a key path names it: `[](Note& note) -> bool& { return note.isHidden; }`.
template <typename T>
using NoteKeyPath = T& (*)(Note&);

// One palette's circle: the palette's colour with a sheen; the selected one carries a white and a
// pink ring and a check mark. Under the pointer it grows and its coloured shadow deepens. For
// screen readers it is a button named after the palette, checked while selected.
class PaletteSwatch : public KitButton {
    Q_OBJECT
public:
    static constexpr qreal diameter = 22;

    PaletteSwatch(KitEnvironment& environment, NotePalette palette, std::function<void()> action,
                  QWidget* parent = nullptr);

    NotePalette palette() const { return palette_; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    // As drawn now: 0 not selected, 1 selected; and the scale of the circle.
    qreal selectionProgress() const { return selection_.value(); }
    qreal faceScale() const;
    bool isAnimating() const { return KitButton::isAnimating() || selection_.isMoving(); }

    // The palette's name for screen readers ("Jaune").
    static QString nameOf(NotePalette palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void appearanceChanged() override;
    void nextCheckState() override {}  // selection follows the note, not the click
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QRectF circle() const;
    void updateShadow();

    NotePalette palette_;
    std::function<void()> action_;
    AnimatedValue selection_;
    ShadowCaster caster_;
};

// A colour well: a small bezel showing the colour; a click opens the desktop's colour picker,
// without opacity, in which every colour the user passes over is written through the binding at
// once (there is no confirm step, as in a colour panel). Closing the picker keeps the last colour.
class ColorWell : public KitButton {
    Q_OBJECT
public:
    ColorWell(KitEnvironment& environment, const QString& label, Binding<QColor> color, QWidget* parent = nullptr);
    ~ColorWell() override;

    QColor color() const { return shown_; }
    // The open picker, if any.
    QColorDialog* picker() const { return picker_; }
    void openPicker();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void appearanceChanged() override;

private:
    void picked(const QColor& color);

    QString label_;
    Binding<QColor> binding_;
    QColor shown_;
    bool showingInPicker_ = false;
    QPointer<QColorDialog> picker_;
    ShadowCaster caster_;
    TrackedRender render_;
};

// The opacity badge's text: the fraction as a percentage without decimals, written as `locale`
// writes percentages (ICU locale name; the user's when empty): "93 %" in French, "93%" in English.
QString percentText(double fraction, const QByteArray& locale = QByteArray());

class NoteSettingsForm : public QWidget {
    Q_OBJECT
public:
    // What the form works with.
    struct Controller {
        NotesStore& store;
        // The screens offered by the screen picker; a change of the screens redraws the form.
        ScreenPort& screens;
        // Brings every note's panel up to date at once.
        std::function<void()> refreshWindows;
        // Opens the editor of the note's panel on the desktop.
        std::function<void(const QUuid&)> beginEditing;
    };

    // How far the scroll area reaches beyond the form's frame: as far as the Notes tab leaves room
    // (its top margin, the space beside the list, its side and bottom margins), so that nothing of
    // the form is cut by what holds it.
    static constexpr QMargins shadowRoom{16, 6, 20, 20};

    // The defaults that the controls show while the note is missing.
    static constexpr double defaultOpacity = NoteStyle::minOpacity;
    static constexpr double defaultFontSize = NoteStyle::minFontSize;
    static constexpr double defaultWidth = NoteStyle::minWidth;
    static constexpr double defaultCornerRadius = NoteStyle::minCornerRadius;
    // The sliders' steps.
    static constexpr double opacityStep = 0.05;
    static constexpr double fontSizeStep = 1;
    static constexpr double widthStep = 10;
    static constexpr double cornerRadiusStep = 1;

    NoteSettingsForm(KitEnvironment& environment, Controller controller, const QUuid& noteID, QWidget* parent = nullptr);
    ~NoteSettingsForm() override;

    const QUuid& noteID() const { return noteID_; }

    // The note shown: the store's, or the placeholder while the store has none (a tracked read).
    Note shownNote() const;

    // The four ways a control reaches the note. Each get looks the note up again and each set is
    // one store operation on the note.
    // The value at `field`, written with NotesStore::update.
    template <typename T>
    Binding<T> binding(NoteKeyPath<T> field, T defaultValue);
    // A value read from the note and written by `change` through NotesStore::update.
    template <typename T>
    Binding<T> binding(T (*read)(const Note&), T defaultValue, void (*change)(Note&, const T&));
    // A colour of the style, written with NotesStore::setColor (on the 1/255 grid); opaque black
    // while the note is missing.
    Binding<QColor> colorBinding(NotesStore::ColorKey key);
    // Reads unchanged (a stored value off the grid shows as it is); writes the value rounded to
    // the nearest step (halves away from zero) and kept within the range.
    static Binding<double> stepped(Binding<double> value, double lower, double upper, double step);

    // The kind picker's change: the content converted to a checklist or to a text (nothing
    // changes when it already is one).
    static void setChecklist(Note& note, const bool& checklist);

    // The edit button: shows the note, brings its panel up to date and opens its editor.
    void editOnNote();

    // The screen picker's choices: the main screen, each connected screen, and while the note's
    // screen is unplugged, that screen.
    struct ScreenOption {
        std::optional<QString> screenID;
        QString text;
        friend bool operator==(const ScreenOption&, const ScreenOption&) = default;
    };
    QList<ScreenOption> screenOptions() const;
    // What the picker calls the screen at `index` of the list (0: the main screen), given the
    // model names of all of them (empty where a monitor does not tell): its model; "Écran 2" for a
    // screen without one; "DELL U2720Q (2)" when two monitors share the model.
    static QString screenName(const QStringList& models, qsizetype index);
    // The placement picker's choices: the five fixed positions, and the note's free position while
    // it has one.
    QList<NotePlacement> placementOptions() const;
    static QString placementText(const NotePlacement& placement);

    // The form's parts, for the windows that hold it and for tests.
    struct Controls {
        NotePreview* preview = nullptr;
        QList<SettingsSection*> sections;  // content, colours, text, shape, position
        CapsulePicker<bool>* kind = nullptr;
        GlossButton* edit = nullptr;
        GlossSwitch* hidden = nullptr;
        QList<PaletteSwatch*> swatches;  // in palette order
        ColorWell* background = nullptr;
        ColorWell* textColor = nullptr;
        GlossSlider* opacity = nullptr;
        ValueBadge* opacityBadge = nullptr;
        GlossSlider* fontSize = nullptr;
        ValueBadge* fontSizeBadge = nullptr;
        GlossSwitch* bold = nullptr;
        CapsulePicker<NoteTextAlignment>* alignment = nullptr;
        GlossSlider* width = nullptr;
        ValueBadge* widthBadge = nullptr;
        GlossSlider* cornerRadius = nullptr;
        ValueBadge* cornerRadiusBadge = nullptr;
        QComboBox* placement = nullptr;
        QComboBox* screen = nullptr;
        GlossSwitch* clickThrough = nullptr;
    };
    const Controls& controls() const { return controls_; }

    // The entrances of the preview and the sections, played when the form first shows.
    bool hasAppeared() const { return appeared_; }
    const QList<EntranceModifier*>& entrances() const { return entrances_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    template <typename T>
    T value(NoteKeyPath<T> field, T defaultValue) const;
    template <typename T>
    void setValue(const T& value, NoteKeyPath<T> field);
    QWidget* sliderRow(GlossSlider*& slider, ValueBadge*& badge, NoteKeyPath<double> field, double defaultValue,
                       double lower, double upper, double step, const GlossTint& tint, const QString& title,
                       std::function<QString(double)> badgeText);
    // Runs `render` now and again after anything it read changes, for the life of the form.
    void track(std::function<void()> render);
    void buildContent(QWidget* content);
    void renderPlacement();
    void renderScreens();

    KitEnvironment& environment_;
    Controller controller_;
    QUuid noteID_;
    ScreenResolver resolver_;
    Observable<int> screensRevision_{0};
    bool appeared_ = false;
    Controls controls_;
    QList<EntranceModifier*> entrances_;
    Binding<NotePlacement> placementBinding_;
    Binding<std::optional<QString>> screenBinding_;
    QList<NotePlacement> shownPlacements_;
    QList<ScreenOption> shownScreens_;
    std::vector<std::unique_ptr<TrackedRender>> renders_;
};

template <typename T>
T NoteSettingsForm::value(NoteKeyPath<T> field, T defaultValue) const {
    std::optional<Note> note = controller_.store.note(noteID_);
    if (!note) return defaultValue;
    return field(*note);
}

template <typename T>
void NoteSettingsForm::setValue(const T& value, NoteKeyPath<T> field) {
    controller_.store.update(noteID_, [&](Note& note) { field(note) = value; });
}

template <typename T>
Binding<T> NoteSettingsForm::binding(NoteKeyPath<T> field, T defaultValue) {
    return {[this, field, defaultValue] { return value(field, defaultValue); },
            [this, field](const T& v) { setValue(v, field); }};
}

template <typename T>
Binding<T> NoteSettingsForm::binding(T (*read)(const Note&), T defaultValue, void (*change)(Note&, const T&)) {
    return {[this, read, defaultValue] {
                const std::optional<Note> note = controller_.store.note(noteID_);
                return note ? read(*note) : defaultValue;
            },
            [this, change](const T& v) { controller_.store.update(noteID_, [&](Note& note) { change(note, v); }); }};
}

}  // namespace brim
