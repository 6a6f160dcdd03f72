#include "desktop/note_editor_view.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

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
      editor_(new QPlainTextEdit(this)),
      hint_(new ElidedLabel(Strings::noteEditingHint(), this)),
      done_(new QPushButton(Strings::noteDone(), this)) {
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
    static_cast<ElidedLabel*>(hint_)->setColor(viewColor(style.text, hintOpacity));
}

void NoteEditorView::setDraft(const QString& draft) {
    const QString shown = editorText(draft);
    if (text() == shown) return;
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
