#pragma once
// The in-place editor of a note: a plain-text editor over the card, and below it a bar with the
// hint and the done button. Ctrl+Return asks to commit, Escape to cancel; the note view decides
// what follows.

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include "model/note_style.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace brim {

class NoteEditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 8;
    static constexpr int spacing = 4;
    static constexpr int hintPixelSize = 11;  // the caption size
    static constexpr qreal hintOpacity = 0.6;
    static constexpr qreal selectionOpacity = 0.2;

    explicit NoteEditorView(QWidget* parent = nullptr);

    // The note font, the text colour (the caret's, the selection's and the done button's too) and the
    // alignment of `style`.
    void setNoteStyle(const NoteStyle& style);
    // The caret's colour, and where it is drawn in the editor's viewport.
    QColor caretColor() const;
    QRect caretRect() const;

    // Puts `draft` in the editor, the cursor at its end, unless the editor already shows it; a
    // change made this way is not reported as an edit.
    void setDraft(const QString& draft);
    // The editor's text, its lines joined with line feeds.
    QString text() const;

    // Gives the editor keyboard focus (it takes it as soon as its window is active).
    void focusEditor();

    // The text an input method is composing in the editor (shown, underlined, at the cursor, but
    // not yet part of text()); empty when none.
    QString composition() const;
    // Makes the composition part of the text, as typed (textEdited follows), and leaves the input
    // method with nothing to compose. Nothing without a composition.
    void commitComposition();

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* doneButton() const { return done_; }
    // The hint text, shortened with an ellipsis when the bar is too narrow for it.
    QWidget* hint() const { return hint_; }

Q_SIGNALS:
    // The user changed the text.
    void textEdited(const QString& text);
    void commitRequested();
    void cancelRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* editor_;
    QWidget* hint_;
    QPushButton* done_;
    bool settingDraft_ = false;
};

}  // namespace brim
