#pragma once
// The Notes tab of the settings window: on the left a card with the list of every note and a
// footer (new note, remove, the number of notes); on the right the settings form of the selected
// note, or a short prompt when none is selected.
//
// The selection belongs to the application controller (selectedNoteID), so that a note's "style"
// action opens the tab on that note and the selection outlives the tab and the window.

#include <QImage>
#include <QScrollArea>
#include <QUuid>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "model/note.h"
#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/kit_button.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

class QVBoxLayout;

namespace brim {

class AppController;
class EntranceModifier;
class GlossCircleButton;
class KitTransition;
class NoteSettingsForm;

// A miniature of a note's two colours: a small card with two lines of text. Only the colours
// show; the other parts of the style do not change it.
struct NoteThumbnail {
    static void paint(QPainter& painter, const QRectF& rect, const NoteStyle& style);
};

// One row of the list: the note's miniature, title and kind, and a mark when it is hidden. The
// selected row carries the focus ring while the list has the keyboard.
//
// For screen readers it is an item of the list, named after the note, described by its kind (and
// whether the note is hidden), selectable, and focused while it is selected and the list has the
// keyboard.
class NoteListRow : public KitButton {
    Q_OBJECT
public:
    NoteListRow(KitEnvironment& environment, std::function<void()> select, QWidget* parent = nullptr);
    void setNote(const Note& note, bool isSelected);
    void setSelectAction(std::function<void()> select);
    // The list that holds the row has the keyboard (the selected row then shows the focus ring).
    void setListHasFocus(bool hasFocus, bool showsRing);
    bool listHasFocus() const { return listHasFocus_; }
    const Note& note() const { return note_; }
    bool isSelected() const { return isChecked(); }
    QString title() const;
    QString kindText() const;
    // 1.015 while hovered and not selected, else 1.
    qreal rowScale() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void nextCheckState() override {}  // the selection follows the controller, not the click
    bool hoversWhenEntered() const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void appearanceChanged() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateShadow();
    // The row's face: all but the texts (the same for the rows of notes of one look), the texts
    // (title and kind), or both.
    void paintFace(QPainter& painter, bool decoration, bool texts);
    // All but the texts, drawn once for the rows of notes of one look in a list.
    QImage decoration(qreal deviceScale);

    // What the row looks like: the face is drawn again when any of it changes.
    struct FaceKey {
        Note note;
        bool selected = false;
        bool ring = false;
        ColorScheme scheme = ColorScheme::light;
        qreal scale = 1;
        QSize size;
        qreal deviceScale = 1;
        friend bool operator==(const FaceKey&, const FaceKey&) = default;
    };
    QImage face_;
    FaceKey faceKey_;
    QString title_;
    Note note_;
    std::function<void()> select_;
    bool listHasFocus_ = false;
    bool showsRing_ = false;
    ShadowCaster caster_;
};

class NotesSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int listWidth = 232;

    NotesSettingsView(KitEnvironment& environment, AppController& controller, QWidget* parent = nullptr);
    ~NotesSettingsView() override;

    // When the tab comes on screen: selects the first note when nothing is selected (a selection
    // already set is kept, even for a note that is gone), then plays the entrance.
    void ensureSelection();
    enum class Move { up, down, left, right };
    // An arrow key while the list has the keyboard. Never wraps around.
    void moveSelection(Move direction);
    // The new-note button: a note at the end of the list, selected and opened on the desktop.
    void addNote();
    // The remove button: deletes the selected note, asking first when it holds text.
    void removeSelectedNote();

    // The parts, for tests. The list is lazy: only the rows in view exist, in order.
    QList<NoteListRow*> rows() const;
    GlossCircleButton* addButton() const { return add_; }
    GlossCircleButton* removeButton() const { return remove_; }
    QString countText() const { return countText_; }
    NoteSettingsForm* form() const { return form_; }
    bool showsPrompt() const;
    bool hasAppeared() const { return appeared_; }
    QScrollArea* list() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void renderList();
    // Makes rows for the notes in view, from rows that left it where it can, and places them.
    void placeRows();
    // Scrolls the list so that the selected row shows whole.
    void showSelectedRow();
    // The rows learn whether the list has the keyboard; screen readers hear of the focused row.
    void listFocusChanged();
    void renderDetail();
    void select(const QUuid& id);

    KitEnvironment& environment_;
    AppController& controller_;
    bool appeared_ = false;
    // Forms made from now on come in with their transition (the first comes with the tab).
    bool formsComeIn_ = false;
    QScrollArea* list_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QList<Note> notes_;                // as the list last read them
    std::optional<QUuid> selected_;
    std::optional<QUuid> announced_;   // the row screen readers last heard as focused
    int rowStride_ = 0;                // from one row's top to the next one's
    std::map<int, NoteListRow*> rows_;  // the rows in view, by index
    std::vector<NoteListRow*> spareRows_;
    GlossCircleButton* add_ = nullptr;
    GlossCircleButton* remove_ = nullptr;
    QWidget* count_ = nullptr;
    QString countText_;
    QWidget* detail_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QWidget* prompt_ = nullptr;
    NoteSettingsForm* form_ = nullptr;
    KitTransition* formTransition_ = nullptr;
    EntranceModifier* listEntrance_ = nullptr;
    EntranceModifier* detailEntrance_ = nullptr;
    std::unique_ptr<TrackedRender> listRender_;
    std::unique_ptr<TrackedRender> detailRender_;
};

}  // namespace brim
