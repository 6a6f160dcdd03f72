#pragma once
// The note as it appears in its panel: the tinted card, the note's text or checklist (or the
// editor while the note is edited), its context menu, double-click to edit, drag to move, and the
// measured height of the content so that the panel can be sized.
//
// The view keeps no state of its own beyond keyboard focus. It renders from what it reads — the
// note, through the reader it was given, and the note's session — under observation tracking, and
// renders again (on a later turn of the main loop) after any of those values changes. It asks for
// everything else through the note's actions, and writes only the session's draft, from the editor.

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

#include "desktop/note_session.h"
#include "model/note.h"
#include "platform/lifetime.h"

class QMenu;
class QScrollArea;

namespace brim {

class MainLoop;
class NoteContentView;
class NoteEditorView;

class NoteView : public QWidget {
    Q_OBJECT
public:
    // Reads the note shown, as it is now; none when it no longer exists. The view calls it on every
    // render, inside its tracking scope, so the reader should read observed state (the store's).
    using NoteReader = std::function<std::optional<Note>()>;

    // What lies behind the card. With a compositor the window can be translucent and the desktop
    // shows through wherever the tint is not opaque (X11 has no backdrop blur). Without one, the
    // card is drawn opaque over a neutral grey standing for the desktop, so that the note's opacity
    // still shows, and fills the whole view: square corners, since nothing could show through
    // rounded ones. The window that hosts the view knows which applies; the default is opaque.
    enum class Backdrop { translucent, opaque };

    // A movement shorter than this with the button down is no drag, so a click stays a click.
    static constexpr qreal dragMinimumDistance = 3;

    NoteView(QUuid noteID, NoteReader readNote, NoteSession& session, NoteActions actions, MainLoop& loop,
             QWidget* parent = nullptr);
    ~NoteView() override;

    const QUuid& noteID() const { return noteID_; }

    Backdrop backdrop() const { return backdrop_; }
    void setBackdrop(Backdrop backdrop);

    // The note's context menu, its items wired to the note's actions. The caller owns it.
    QMenu* makeContextMenu(QWidget* parent = nullptr);

    // The content height last reported through contentHeightChanged, paddings included.
    std::optional<double> reportedContentHeight() const { return reportedHeight_; }
    // The height the content takes at the note's own width, which is the panel's, paddings
    // included; none without a note. Known before the view is first shown.
    std::optional<double> naturalContentHeight() const;
    // True while the content is taller than the panel may grow and therefore scrolls.
    bool isScrollEnabled() const { return scrollEnabled_; }
    // True while the note exists and its editor is shown.
    bool isShowingEditor() const;

    NoteContentView* contentView() const { return content_; }
    // None until the note is first edited.
    NoteEditorView* editorView() const { return editor_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A press becomes a drag once the pointer has gone dragMinimumDistance from where it went down.
    struct DragState {
        std::optional<QPointF> start;  // global position of the press; none when the button is up
        bool isDragging = false;
    };
    // What fills the view: nothing (no note), the content, or the editor.
    enum class Page { none, display, editor };

    void render();
    void scheduleRender();
    void apply();
    void applyStyle(const NoteStyle& style);
    // The editor, made on first use.
    NoteEditorView& editor();
    void showPage(Page page);
    void setScrollEnabled(bool enabled);
    // The scroll area, made the first time the content is taller than the panel may grow.
    QScrollArea& scrollArea();
    void tintScrollBar();
    // Sizes the content for the view's width, once the view is on screen or `sized` (its width is
    // the one it is shown at), and reports the height while on screen.
    void layoutDisplay(bool sized = false);
    void sizeHintChanged();
    void reportHeight(double height);

    bool acceptsPointer() const;
    void pressed(const QPointF& globalPosition);
    // True when the move belongs to a drag (and was reported).
    bool moved(const QPointF& globalPosition);
    // True when the release ended a drag (and was reported).
    bool released();

    // Calls one of the actions, outside any tracking scope, when it is set.
    template <typename Callback, typename... Args>
    void request(const Callback& callback, Args&&... args);

    QUuid noteID_;
    NoteReader readNote_;
    NoteSession& session_;
    NoteActions actions_;
    MainLoop& loop_;

    // The content is the view's own child while it fits, and moves into the scroll area while it
    // scrolls: most notes never scroll, and the scroll area with its bars would weigh more than
    // the rest of the view.
    NoteContentView* content_;
    QScrollArea* scrollArea_ = nullptr;
    NoteEditorView* editor_ = nullptr;
    Page page_ = Page::none;

    Backdrop backdrop_ = Backdrop::opaque;
    std::optional<NoteStyle> style_;  // of the note shown; none when there is no note
    bool scrollEnabled_ = false;
    bool renderPosted_ = false;
    bool layingOut_ = false;
    bool relayout_ = false;
    std::optional<double> reportedHeight_;
    DragState drag_;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
