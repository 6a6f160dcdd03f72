#pragma once
// A note and its content, with the text rules the rest of the application relies on: the plain
// text, the non-empty lines, the display title, the switch between text and checklist, and how an
// edited draft is committed.

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

#include "model/json_coding.h"
#include "model/note_placement.h"
#include "model/note_style.h"

namespace brim {

struct ChecklistItem {
    QUuid id;
    QString text;
    bool isDone = false;

    // A new unchecked item with a random id.
    static ChecklistItem make(QString text);

    // {"id", "isDone", "text"}, all three required when reading.
    void writeJson(JsonWriter& writer) const;
    static Decoded<ChecklistItem> fromJson(const JsonNode& value);

    friend bool operator==(const ChecklistItem&, const ChecklistItem&) = default;
};

class NoteContent {
public:
    enum class Kind { text, checklist };
    static constexpr int titleLength = 32;  // user-perceived characters, the ellipsis included

    NoteContent() = default;  // empty text
    static NoteContent text(QString text);
    static NoteContent checklist(QList<ChecklistItem> items);

    Kind kind() const { return kind_; }
    bool isChecklist() const { return kind_ == Kind::checklist; }
    // The text of a text content; empty for a checklist.
    const QString& textValue() const { return text_; }
    // The items of a checklist; empty for a text.
    const QList<ChecklistItem>& checklistItems() const { return items_; }

    // The text itself, or the item texts joined with line feeds (checked or not).
    QString plainText() const;

    // The non-empty lines of a text: split at line breaks (U+000A, U+000B, U+000C, U+000D, U+0085,
    // U+2028, U+2029; CR LF is one break), each trimmed of space separators and tabs.
    static QStringList lines(const QString& text);

    // The first line of the plain text, shortened to 31 characters and "…" when longer than 32;
    // none when there is no non-empty line.
    std::optional<QString> title() const;

    // Text to checklist: one new unchecked item per line. Checklist to text: the plain text. Asking
    // for the kind the content already has returns it unchanged.
    NoteContent converted(bool toChecklist) const;

    // The content once the editor's draft is committed. A text becomes the draft as typed. A
    // checklist gets one item per line of the draft, reusing the first unused old item with the same
    // text (canonically equivalent) with its id and check mark, else a new unchecked item.
    NoteContent applyingDraft(const QString& draft) const;

    // {"text": {"_0": "..."}} or {"checklist": {"_0": [items]}}.
    void writeJson(JsonWriter& writer) const;
    static Decoded<NoteContent> fromJson(const JsonNode& value);

    friend bool operator==(const NoteContent&, const NoteContent&) = default;

private:
    Kind kind_ = Kind::text;
    QString text_;
    QList<ChecklistItem> items_;
};

struct Note {
    QUuid id;
    NoteContent content;
    NoteStyle style;
    NotePlacement placement;
    std::optional<QString> screenID;  // none: the main screen
    bool isHidden = false;
    bool isClickThrough = false;
    QDateTime createdAt;
    QDateTime modifiedAt;

    Note() = default;
    // Without `modifiedAt`, the note was last modified when it was created.
    Note(QUuid id, NoteContent content, NoteStyle style, NotePlacement placement, std::optional<QString> screenID,
         bool isHidden, bool isClickThrough, QDateTime createdAt, std::optional<QDateTime> modifiedAt = std::nullopt);

    // The keys "content", "createdAt", "id", "isClickThrough", "isHidden", "modifiedAt",
    // "placement", "screenID" (only when there is one) and "style", in that order. Fails, before
    // writing anything, for a number JSON cannot hold or a date that cannot be written.
    Result<Ok, JsonEncodingError> writeJson(JsonWriter& writer) const;
    // "screenID" and "modifiedAt" may be absent or null; every other key is required. Unknown keys
    // are ignored. The style is read as it is stored, not clamped.
    static Decoded<Note> fromJson(const JsonNode& value);

    friend bool operator==(const Note&, const Note&) = default;
};

size_t qHash(const ChecklistItem& item, size_t seed = 0) noexcept;
size_t qHash(const NoteContent& content, size_t seed = 0) noexcept;
size_t qHash(const Note& note, size_t seed = 0) noexcept;

}  // namespace brim
