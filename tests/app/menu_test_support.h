#pragma once
// Helpers shared by the tests of the application's menus: a readable picture of a menu, icon
// comparison and the notes the menus list.

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <memory>

#include "model/note.h"
#include "model/notes_file_codec.h"
#include "model/notes_store.h"
#include "support/fake_file_system.h"

namespace brim::test {

// The text of an action as the menu shows it: "&&" is one ampersand, a lone "&" marks a mnemonic.
inline QString shownText(const QAction& action) {
    const QString text = action.text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// One line per item: "---" for a separator, "[x] " or "[ ] " before a checkable item, " (off)"
// after a disabled one.
inline QStringList menuRows(const QMenu& menu) {
    QStringList rows;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible()) continue;
        if (action->isSeparator()) {
            rows << QStringLiteral("---");
            continue;
        }
        QString row;
        if (action->isCheckable()) row += action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
        row += shownText(*action);
        if (!action->isEnabled()) row += QStringLiteral(" (off)");
        rows << row;
    }
    return rows;
}

// The action that shows `text`; null when there is none.
inline QAction* actionShowing(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && shownText(*action) == text) return action;
    }
    return nullptr;
}

// An icon drawn at 16 x 16 pixels, for comparing icons by what they show.
inline QImage iconImage(const QIcon& icon, int side = 16) {
    return icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A text note with the given first line, hidden or not, in the colours of `palette`.
inline Note menuNote(const QString& text, bool hidden = false, NotePalette palette = NotePalette::yellow) {
    NoteStyle style = NoteStyle::defaultStyle();
    style.background = background(palette);
    style.text = brim::text(palette);
    const QDateTime created(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC);
    return Note(QUuid::createUuid(), NoteContent::text(text), style, NotePlacement::belowNotch(), std::nullopt, hidden,
                false, created);
}

// A store whose file, in `fs`, holds `notes`.
inline std::unique_ptr<NotesStore> makeStoreHolding(const QList<Note>& notes, FakeFileSystem& fs, MainLoop& loop,
                                                    LogSink* log) {
    const QString fileURL = QStringLiteral("/home/test/.local/share/Brimoleta/notes.json");
    fs.files.insert(fileURL, NotesFileCodec::encodeFile(notes).value());
    return std::make_unique<NotesStore>(NotesStore::Config{fileURL, fs, loop, std::chrono::milliseconds(500),
                                                           [] { return menuNote(QStringLiteral("Bienvenue")); }, {}, log});
}

}  // namespace brim::test
