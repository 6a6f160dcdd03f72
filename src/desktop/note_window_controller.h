#pragma once
// One note on the desktop. The window controller owns the note's panel and its session, hosts the
// note view in the panel, applies the note to the panel on every pass of the application
// controller's loop (capture sharing, click-through, size and position, shadow, visibility), runs
// in-place editing, and stores where a drag left the panel. Main thread only.
//
// Every platform call is made only when its value changes, and the session's values are written
// only on a real change, so a pass that changes nothing calls nothing and starts no further pass of
// the observation-driven loop.

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/note_drag.h"
#include "desktop/note_session.h"
#include "model/note.h"
#include "model/note_placement.h"
#include "platform/geometry.h"
#include "platform/lifetime.h"
#include "platform/note_panel.h"
#include "platform/workspace.h"

namespace brim {

class MainLoop;
class NoteView;
class NotesStore;
class PointerPort;
class ScreenResolver;

class NoteWindowController {
public:
    // Makes the panel of a new controller; never returns null.
    using PanelFactory = std::function<std::unique_ptr<NotePanelPort>()>;
    // Hands the keyboard focus back to the application that had it before editing (none: to
    // whatever the desktop chooses).
    using FocusReturn = std::function<void(const std::optional<RunningApplication>& app)>;

    // What the controllers of all notes share. None of the references is owned; all must outlive
    // the controller.
    struct Desktop {
        PanelFactory makePanel;
        const ScreenResolver& screens;
        const PointerPort& pointer;
        MainLoop& loop;
    };

    // Sizing of the panel: a line is the font size times lineHeightFactor; the panel is at least
    // one line plus `minimumPadding`; while editing it wants the content plus `editingPadding`, and
    // at least `editingLines` lines plus `editingChrome`. It grows to maximumHeightShare of the
    // screen's visible height at most, unless its minimum is larger.
    static constexpr double lineHeightFactor = 1.35;
    static constexpr double minimumPadding = 16;
    static constexpr double editingPadding = 32;
    static constexpr double editingLines = 4;
    static constexpr double editingChrome = 48;
    static constexpr double maximumHeightShare = 0.4;
    // Content height reports closer than this to the recorded height are measurement jitter.
    static constexpr double contentHeightTolerance = 0.5;

    // Makes the session, the panel and the note view in it, reading the note from the store. The
    // store must outlive the controller.
    NoteWindowController(QUuid noteID, NotesStore& store, NoteActions actions, FocusReturn returnFocus,
                         Desktop desktop);
    ~NoteWindowController();
    NoteWindowController(const NoteWindowController&) = delete;
    NoteWindowController& operator=(const NoteWindowController&) = delete;

    const QUuid& noteID() const { return noteID_; }
    NoteSession& session() { return session_; }
    const NoteSession& session() const { return session_; }
    NotePanelPort& panel() { return *panel_; }
    const NotePanelPort& panel() const { return *panel_; }
    // The view hosted in the panel; owned by the panel.
    NoteView* view() const;

    // The drag under way: set by the application controller at the first movement of a drag and
    // kept up to date as it moves the panel; cleared by finishDrag(). While set, refresh() leaves
    // the panel's frame alone.
    const std::optional<NoteDrag>& dragStart() const { return dragStart_; }
    void setDragStart(std::optional<NoteDrag> drag) { dragStart_ = std::move(drag); }

    // The application that gets the focus back when the current edit ends.
    const std::optional<RunningApplication>& previousApp() const { return previousApp_; }

    // Applies the note to the panel: finishes a drag whose mouse-up was missed, then sets the
    // session's maximum height, the sharing type, click-through, the frame (not during a drag), the
    // shadow (on a style change) and the visibility. Without screens the panel is only ordered out.
    // Reads the session's editing state and content height as tracked reads. Nothing once closed.
    void refresh(const Note& note, const QList<ScreenGeometry>& screens, bool onFullScreenDisplay,
                 bool excludeFromCapture, bool optionKeyDown);

    // Opens the editor on the note's plain text and gives the panel the keyboard focus; nothing
    // while editing, once closed, or when the store no longer has the note.
    void beginEditing(std::optional<RunningApplication> previousApp);
    // Closes the editor and commits the draft to the store, with the text an input method was
    // still composing; then releaseFocus(returnFocus). Nothing when not editing.
    void endEditing(bool returnFocus);
    // Closes the editor without committing and hands the focus back. Nothing when not editing.
    void cancelEditing();
    // The panel may no longer take the focus; forgets the remembered application and, when asked,
    // hands the focus back to it.
    void releaseFocus(bool returnFocus);
    // Records the measured content height, unless it is within contentHeightTolerance of the
    // recorded one.
    void contentHeightChanged(double height);
    // Stores the panel's position as a free placement on the screen the drag left it on, in that
    // screen's points (when that screen is gone, on the one it overlaps most, else the nearest);
    // nothing without a drag, and nothing stored without screens.
    void finishDrag();
    // Takes the panel down for good; an open edit is dropped without a commit.
    void close();
    bool isClosed() const { return closed_; }

private:
    void keyStatusChanged(bool isKey);
    void applyFrame(const Note& note, const ScreenGeometry& screen, bool editing);

    QUuid noteID_;
    NotesStore& store_;
    FocusReturn returnFocus_;
    const ScreenResolver& screens_;
    const PointerPort& pointer_;
    NoteSession session_;                  // before the panel: the view in it uses the session
    std::unique_ptr<NotePanelPort> panel_;
    std::optional<NoteDrag> dragStart_;
    std::optional<RunningApplication> previousApp_;
    std::optional<NoteStyle> lastStyle_;
    bool closed_ = false;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
