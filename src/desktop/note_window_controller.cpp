#include "desktop/note_window_controller.h"

#include <QtGlobal>

#include <cmath>
#include <utility>

#include "desktop/note_editor_view.h"
#include "desktop/note_view.h"
#include "desktop/screen_resolver.h"
#include "model/notes_store.h"
#include "platform/pointer.h"

namespace brim {

NoteWindowController::NoteWindowController(QUuid noteID, NotesStore& store, NoteActions actions,
                                           FocusReturn returnFocus, Desktop desktop)
    : noteID_(noteID),
      store_(store),
      returnFocus_(std::move(returnFocus)),
      screens_(desktop.screens),
      pointer_(desktop.pointer),
      panel_(desktop.makePanel()) {
    Q_ASSERT(panel_);
    // The panel never takes its size from the view: only refresh() sizes it.
    // Made in the panel's window from the start, so that its widgets are not moved there after.
    auto* view = new NoteView(
        noteID_, [&store, id = noteID_] { return store.note(id); }, session_, std::move(actions), desktop.loop,
        panel_->contentParent());
    view->setBackdrop(panel_->isTranslucent() ? NoteView::Backdrop::translucent : NoteView::Backdrop::opaque);
    panel_->setContent(view);
    // Without a compositor, sized for its content from the first refresh: the panel is then shown
    // once at its height, not shown small and grown when the view first reports (which it does once
    // it is on screen). Growing thousands of overlapping windows just after they are mapped floods
    // the application with expose events, which hide all then waits behind. A translucent panel
    // still grows on the report: shown at once at its final size, the compositor draws its edges
    // differently.
    if (!panel_->isTranslucent())
        if (const std::optional<double> height = view->naturalContentHeight()) contentHeightChanged(*height);
    // When the user puts the keyboard focus elsewhere, an open edit is committed and the focus
    // stays where the user put it.
    panel_->setKeyStatusHandler(lifetime_.guard([this](bool isKey) { keyStatusChanged(isKey); }));
}

NoteWindowController::~NoteWindowController() {
    if (panel_) panel_->setKeyStatusHandler(nullptr);
}

NoteView* NoteWindowController::view() const { return qobject_cast<NoteView*>(panel_->content()); }

void NoteWindowController::keyStatusChanged(bool isKey) {
    if (!isKey) endEditing(false);
}

// Refresh

void NoteWindowController::refresh(const Note& passed, const QList<ScreenGeometry>& screens, bool onFullScreenDisplay,
                                   bool excludeFromCapture, bool optionKeyDown) {
    if (closed_) return;

    // A drag whose mouse-up never reached the view: store where it ended, and go on with the
    // note as that left it.
    std::optional<Note> afterDrag;
    if (dragStart_ && !(pointer_.pressedMouseButtons() & MouseButton::left)) {
        finishDrag();
        afterDrag = store_.note(noteID_);
    }
    const Note& note = afterDrag ? *afterDrag : passed;

    const std::optional<ScreenGeometry> screen = ScreenGeometry::screen(note.screenID, screens);
    if (!screen) {
        if (panel_->isVisible()) panel_->orderOut();
        return;
    }

    session_.maximumHeight.set(std::floor(maximumHeightShare * screen->visibleFrame.height));

    const NoteSharingType sharing = excludeFromCapture ? NoteSharingType::none : NoteSharingType::readOnly;
    if (panel_->sharingType() != sharing) panel_->setSharingType(sharing);

    const bool editing = session_.isEditing.get();
    const bool ignoresMouse = note.isClickThrough && !optionKeyDown && !editing;
    if (panel_->ignoresMouseEvents() != ignoresMouse) panel_->setIgnoresMouseEvents(ignoresMouse);

    // During a drag the panel stays where the mouse put it.
    if (!dragStart_) applyFrame(note, *screen, editing);

    if (lastStyle_ != note.style) {
        lastStyle_ = note.style;
        panel_->invalidateShadow();
    }

    // A full-screen window never takes away a note being edited.
    const bool wanted = !note.isHidden && (!onFullScreenDisplay || editing);
    if (wanted) {
        if (!panel_->isVisible()) panel_->orderFrontRegardless();
    } else if (panel_->isVisible()) {
        endEditing(true);
        panel_->orderOut();
    }
}

void NoteWindowController::applyFrame(const Note& note, const ScreenGeometry& screen, bool editing) {
    // The view draws the style brought into its ranges; the panel is sized for the same style.
    const NoteStyle style = note.style.clamped();
    const double line = style.fontSize * lineHeightFactor;
    const double minimumHeight = std::ceil(line + minimumPadding);
    const double contentHeight = session_.contentHeight.get();
    const double wantedHeight = editing
                                    ? std::max(contentHeight + editingPadding, editingLines * line + editingChrome)
                                    : std::max(contentHeight, minimumHeight);
    const double height =
        std::min(std::max(minimumHeight, session_.maximumHeight.peek()), std::ceil(wantedHeight));
    const Rect frame = note.placement.frame(Size{style.width, height}, screen);
    if (panel_->frame() != frame) panel_->setFrame(frame);
}

// Editing

void NoteWindowController::beginEditing(std::optional<RunningApplication> previousApp) {
    if (closed_ || session_.isEditing.peek()) return;
    const std::optional<Note> note = withoutObservationTracking([&] { return store_.note(noteID_); });
    if (!note) return;

    session_.draft.set(note->content.plainText());
    session_.isEditing.set(true);
    if (panel_->ignoresMouseEvents()) panel_->setIgnoresMouseEvents(false);
    previousApp_ = std::move(previousApp);
    // Taking the keyboard focus activates the application on this desktop.
    if (!panel_->allowsKeyStatus()) panel_->setAllowsKeyStatus(true);
    panel_->makeKeyAndOrderFront();
}

void NoteWindowController::endEditing(bool returnFocus) {
    if (!session_.isEditing.peek()) return;
    // Text that an input method is still composing is part of what the user wrote.
    if (NoteEditorView* editor = view() ? view()->editorView() : nullptr) editor->commitComposition();
    const QString draft = session_.draft.peek();
    session_.isEditing.set(false);
    store_.setText(noteID_, draft);
    releaseFocus(returnFocus);
}

void NoteWindowController::cancelEditing() {
    if (!session_.isEditing.peek()) return;
    session_.isEditing.set(false);
    releaseFocus(true);
}

void NoteWindowController::releaseFocus(bool returnFocus) {
    if (panel_->allowsKeyStatus()) panel_->setAllowsKeyStatus(false);
    const std::optional<RunningApplication> app = std::exchange(previousApp_, std::nullopt);
    if (returnFocus && returnFocus_) returnFocus_(app);
}

void NoteWindowController::contentHeightChanged(double height) {
    if (std::abs(height - session_.contentHeight.peek()) > contentHeightTolerance) session_.contentHeight.set(height);
}

// Drag and close

void NoteWindowController::finishDrag() {
    if (!dragStart_) return;
    const QString droppedOn = std::exchange(dragStart_, std::nullopt)->screenID();
    const Rect frame = panel_->frame();
    // The frame is in the points of the screen the drag put the panel on.
    const QList<ScreenGeometry> geometries = screens_.geometries();
    std::optional<ScreenGeometry> screen;
    for (const ScreenGeometry& candidate : geometries) {
        if (candidate.id != droppedOn) continue;
        screen = candidate;
        break;
    }
    if (!screen) screen = ScreenGeometry::best(frame, geometries);
    if (!screen) return;
    const double left = frame.minX() - screen->frame.minX();
    const double top = screen->frame.maxY() - frame.maxY();
    store_.setPlacement(noteID_, NotePlacement::free(left, top), screen->id);
}

void NoteWindowController::close() {
    if (closed_) return;
    // The draft of a deleted note is not committed.
    cancelEditing();
    if (panel_->allowsKeyStatus()) panel_->setAllowsKeyStatus(false);
    panel_->setKeyStatusHandler(nullptr);
    if (panel_->isVisible()) panel_->orderOut();
    panel_->close();
    closed_ = true;
}

}  // namespace brim
