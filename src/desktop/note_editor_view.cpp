#include "desktop/note_editor_view.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>

#include "model/note.h"
#include "model/strings.h"
#include "ui/note_appearance.h"

namespace brim {

namespace {

// A one-line text that shortens itself with an ellipsis rather than widening its row.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setAccessibleName(text_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text_), metrics.height());
    }
    QSize minimumSizeHint() const override { return QSize(0, QFontMetrics(font()).height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(color_);
        const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QString text_;
    QColor color_;
};

// The plain-text editor with a caret in a colour of its own. Qt draws its caret by inverting the
// pixels below it, which on a yellow card gives a blue bar; this one hides Qt's and draws its own,
// blinking at the desktop's rate, solid while the user types.
class NoteTextEdit final : public QPlainTextEdit {
public:
    static constexpr int caretWidth = 2;

    explicit NoteTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
        setCursorWidth(0);
        blink_.setTimerType(Qt::CoarseTimer);
        connect(&blink_, &QTimer::timeout, this, [this] {
            caretShown_ = !caretShown_;
            updateCaret();
        });
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, &NoteTextEdit::restartBlink);
        connect(this, &QPlainTextEdit::textChanged, this, &NoteTextEdit::restartBlink);
    }

    void setCaretColor(const QColor& color) {
        if (caretColor_ == color) return;
        caretColor_ = color;
        updateCaret();
    }
    const QColor& caretColor() const { return caretColor_; }

    // Where the caret is drawn, in the viewport's coordinates.
    QRect caretRect() const {
        const QRect r = cursorRect();
        return QRect(r.left() - caretWidth / 2, r.top(), caretWidth, r.height());
    }

    // Input methods place their candidate window by the cursor rectangle. Qt's is as wide as the
    // cursor it draws, none here, and an empty rectangle is one that ibus ignores: the caret drawn
    // here is reported instead, in the editor's coordinates.
    using QPlainTextEdit::inputMethodQuery;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        if (query == Qt::ImCursorRectangle) return QRectF(caretRect().translated(viewport()->pos()));
        return QPlainTextEdit::inputMethodQuery(query);
    }

protected:
    // Pasting (Ctrl+V, a drop, the middle button's paste of the selection) inserts text only, as
    // plain text. A source that offers no text is ignored: the selection that nobody owns is one,
    // and Qt 6.4's own paste crashes on a source without a single format.
    void insertFromMimeData(const QMimeData* source) override {
        if (source && source->hasText()) QPlainTextEdit::insertFromMimeData(source);
    }

    void paintEvent(QPaintEvent* event) override {
        QPlainTextEdit::paintEvent(event);
        if (!hasFocus() || !caretShown_ || isReadOnly()) return;
        QPainter painter(viewport());
        painter.fillRect(caretRect(), caretColor_);
    }
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        restartBlink();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        blink_.stop();
        updateCaret();
    }

private:
    void restartBlink() {
        caretShown_ = true;
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        if (hasFocus() && flash > 0)
            blink_.start(flash / 2);
        else
            blink_.stop();
        updateCaret();
    }
    void updateCaret() {
        // The old place as well as the new one: the caret may have moved since it was drawn.
        viewport()->update(drawnAt_);
        drawnAt_ = caretRect().adjusted(-1, 0, 1, 0);
        viewport()->update(drawnAt_);
    }

    QColor caretColor_ = Qt::black;
    QTimer blink_;
    bool caretShown_ = true;
    QRect drawnAt_;
};

// The done button: a small rounded button in the note's text colour over a faint wash of it,
// stronger under the pointer and while pressed.
class DoneButton final : public QPushButton {
public:
    static constexpr int borderWidth = 1;
    static constexpr qreal radius = 5;
    static constexpr int horizontalPadding = 10, verticalPadding = 2;

    DoneButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { setAttribute(Qt::WA_Hover); }

    void setColor(const QColor& color) {
        if (color_ == color) return;
        color_ = color;
        update();
    }

    QSize sizeHint() const override {
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
        return QSize(text.width() + 2 * (horizontalPadding + borderWidth),
                     text.height() + 2 * (verticalPadding + borderWidth));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal wash = isDown() ? 0.3 : underMouse() ? 0.2 : 0.1;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(faded(0.22), borderWidth));
        painter.setBrush(faded(wash));
        painter.drawRoundedRect(box, radius, radius);
        painter.setPen(color_);
        const QRect inside =
            rect().adjusted(horizontalPadding + borderWidth, verticalPadding + borderWidth,
                            -(horizontalPadding + borderWidth), -(verticalPadding + borderWidth));
        painter.drawText(inside, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }

private:
    QColor faded(qreal alpha) const {
        QColor color = color_;
        color.setAlphaF(color.alphaF() * static_cast<float>(alpha));
        return color;
    }

    QColor color_ = Qt::black;
};

// Line breaks as the editor keeps them: CR LF and a lone CR become one line feed.
QString editorText(const QString& text) {
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(u'\r', u'\n');
    return result;
}

bool isCommitKey(const QKeyEvent& event) {
    const bool returnKey = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return returnKey && modifiers == Qt::ControlModifier;
}

bool isCancelKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Escape && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

NoteEditorView::NoteEditorView(QWidget* parent)
    : QWidget(parent),
      editor_(new NoteTextEdit(this)),
      hint_(new ElidedLabel(Strings::noteEditingHint(), this)),
      done_(new DoneButton(Strings::noteDone(), this)) {
    setAttribute(Qt::WA_NoSystemBackground);

    editor_->setObjectName(QStringLiteral("noteEditor"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setTabChangesFocus(false);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->installEventFilter(this);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingDraft_) Q_EMIT textEdited(text());
    });

    QFont caption = hint_->font();
    caption.setPixelSize(hintPixelSize);
    hint_->setFont(caption);

    done_->setObjectName(QStringLiteral("noteDoneButton"));
    done_->setFocusPolicy(Qt::NoFocus);
    QFont small = done_->font();
    small.setPixelSize(hintPixelSize);
    done_->setFont(small);
    connect(done_, &QPushButton::clicked, this, &NoteEditorView::commitRequested);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(spacing);
    bar->addWidget(hint_, 1);
    bar->addWidget(done_, 0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addWidget(editor_, 1);
    column->addLayout(bar);
}

void NoteEditorView::setNoteStyle(const NoteStyle& style) {
    editor_->setFont(noteFont(style));
    static_cast<NoteTextEdit*>(editor_)->setCaretColor(viewColor(style.text));
    // Lines sit where the note shows them, so that the text does not jump when the edit ends.
    QTextOption option = editor_->document()->defaultTextOption();
    option.setAlignment(textAlignment(style.alignment));
    editor_->document()->setDefaultTextOption(option);
    static_cast<ElidedLabel*>(hint_)->setColor(viewColor(style.text, hintOpacity));
    static_cast<DoneButton*>(done_)->setColor(viewColor(style.text));

    // The editor over the card: no background of its own, the text and the selection in the
    // note's text colour.
    const QColor text = viewColor(style.text);
    QPalette palette = editor_->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::HighlightedText, text);
        palette.setColor(group, QPalette::Highlight, viewColor(style.text, selectionOpacity));
    }
    editor_->setPalette(palette);
}

QColor NoteEditorView::caretColor() const { return static_cast<const NoteTextEdit*>(editor_)->caretColor(); }

QRect NoteEditorView::caretRect() const { return static_cast<const NoteTextEdit*>(editor_)->caretRect(); }

void NoteEditorView::setDraft(const QString& draft) {
    const QString shown = editorText(draft);
    if (text() == shown) return;
    editor_->setAccessibleName(NoteContent::text(draft).title().value_or(Strings::menuUntitled()));  // screen readers: the note's title
    settingDraft_ = true;
    editor_->setPlainText(shown);
    editor_->moveCursor(QTextCursor::End);
    settingDraft_ = false;
}

QString NoteEditorView::text() const {
    // The raw text keeps what the user typed (no-break spaces included); only the paragraph
    // breaks between the editor's blocks become line feeds.
    QString raw = editor_->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

void NoteEditorView::focusEditor() {
    editor_->setFocus(Qt::OtherFocusReason);
}

QString NoteEditorView::composition() const {
    const QTextLayout* layout = editor_->textCursor().block().layout();
    return layout ? layout->preeditAreaText() : QString();
}

void NoteEditorView::commitComposition() {
    if (composition().isEmpty()) return;
    // The input method commits the text it composes, as it does when the user clicks elsewhere in
    // the text, and starts afresh. Only while it serves the editor: with the keyboard gone to
    // another application it no longer does.
    const bool served = QGuiApplication::focusObject() == editor_;
    if (served) QGuiApplication::inputMethod()->commit();
    // Otherwise, or when it commits nothing, the text as the user sees it is committed here, and an
    // input method that still serves the editor forgets it.
    const QString shown = composition();
    if (shown.isEmpty()) return;
    QInputMethodEvent commit;
    commit.setCommitString(shown);
    QCoreApplication::sendEvent(editor_, &commit);
    if (served) QGuiApplication::inputMethod()->reset();
}

bool NoteEditorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != editor_) return QWidget::eventFilter(watched, event);
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const bool commit = isCommitKey(key);
    const bool cancel = isCancelKey(key);
    if (!commit && !cancel) return false;
    // Claimed before any shortcut of the window can take them.
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        if (commit) Q_EMIT commitRequested();
        if (cancel) Q_EMIT cancelRequested();
    }
    return true;
}

}  // namespace brim
