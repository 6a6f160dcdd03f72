/*
 * Builds, edits and serialises notes, whose content is either plain text or a checklist. lines is
 * the common splitter: titles, conversion to a checklist and applied drafts all go through it, so
 * they agree on what a line is. Writing a note first checks its dates and numbers and then emits
 * the members, delegating content, style and placement to their own writers. Reading mirrors this
 * with the field readers of json, stops at the first failure and passes the values to the
 * constructor.
 */
#include "model/note.h"

#include <cmath>

#include "model/iso_date.h"
#include "platform/graphemes.h"

namespace brim {

namespace {

using namespace Qt::StringLiterals;

constexpr QLatin1StringView textKey = "text"_L1;
constexpr QLatin1StringView checklistKey = "checklist"_L1;
constexpr QLatin1StringView payloadKey = "_0"_L1;
// singleCase returns a position in this array, and NoteContent::fromJson turns it back into a key
// through the same array.
constexpr std::array<QLatin1StringView, 2> contentCases{textKey, checklistKey};

constexpr QLatin1StringView idKey = "id"_L1, isDoneKey = "isDone"_L1;
constexpr QLatin1StringView contentKey = "content"_L1, createdAtKey = "createdAt"_L1,
                            isClickThroughKey = "isClickThrough"_L1, isHiddenKey = "isHidden"_L1,
                            modifiedAtKey = "modifiedAt"_L1, placementKey = "placement"_L1,
                            screenIDKey = "screenID"_L1, styleKey = "style"_L1;

// Looks at the first UTF-16 unit of a character. CR LF gives the same lines whether it is counted
// as one character or two, because lines drops the empty piece that would lie between them.
bool isLineBreak(QChar first) {
    switch (first.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// Space separators (all in the Basic Multilingual Plane) and the tab.
bool isWhiteSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Trims spaces and tabs but not line breaks. Text made up of white space alone brings both ends
// together and gives an empty string. The result is a copy that does not depend on the view.
QString trimmedOfWhiteSpace(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin])) ++begin;
    while (end > begin && isWhiteSpace(text[end - 1])) --end;
    return text.sliced(begin, end - begin).toString();
}

// The items get new identifiers and start as not done, even when two lines are equal.
QList<ChecklistItem> itemsForLines(const QStringList& lines) {
    QList<ChecklistItem> items;
    items.reserve(lines.size());
    for (const QString& line : lines) items.append(ChecklistItem::make(line));
    return items;
}

// Gives the array reader the one-argument form that json::field calls.
Decoded<QList<ChecklistItem>> itemsFromJson(const JsonNode& value) { return json::arrayOf(value, ChecklistItem::fromJson); }

void writeDate(JsonWriter& writer, const std::array<char, 20>& text) {
    writer.string(QLatin1StringView(text.data(), qsizetype(text.size())));
}

// The first number of the note that JSON cannot hold, by its path in key order.
std::optional<QLatin1StringView> firstNonFiniteNumber(const Note& note) {
    // The components and the paths passed in are matched by position, so both must stay in the
    // order alpha, blue, green, red.
    const auto colour = [](const RGBAColor& c, std::array<QLatin1StringView, 4> paths) -> std::optional<QLatin1StringView> {
        const double components[] = {c.alpha, c.blue, c.green, c.red};
        for (size_t i = 0; i < 4; ++i)
            if (!std::isfinite(components[i])) return paths[i];
        return std::nullopt;
    };
    // The order of the tests decides which number is reported when several are not finite. A
    // floating-point member added to the note needs a test here, or writeJson will pass it on
    // unchecked.
    if (!std::isfinite(note.placement.left())) return "placement.free.left"_L1;
    if (!std::isfinite(note.placement.top())) return "placement.free.top"_L1;
    const NoteStyle& style = note.style;
    if (auto path = colour(style.background, {"style.background.alpha"_L1, "style.background.blue"_L1,
                                              "style.background.green"_L1, "style.background.red"_L1}))
        return path;
    if (!std::isfinite(style.cornerRadius)) return "style.cornerRadius"_L1;
    if (!std::isfinite(style.fontSize)) return "style.fontSize"_L1;
    if (!std::isfinite(style.opacity)) return "style.opacity"_L1;
    if (auto path = colour(style.text, {"style.text.alpha"_L1, "style.text.blue"_L1, "style.text.green"_L1,
                                        "style.text.red"_L1}))
        return path;
    if (!std::isfinite(style.width)) return "style.width"_L1;
    return std::nullopt;
}

}  // namespace

// ChecklistItem

ChecklistItem ChecklistItem::make(QString text) { return ChecklistItem{QUuid::createUuid(), std::move(text), false}; }

// The keys are emitted in sorted order (id, isDone, text), as in the note itself; a new key
// belongs at its sorted place.
void ChecklistItem::writeJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.key(idKey);
    json::writeUuid(writer, id);
    writer.key(isDoneKey);
    writer.boolean(isDone);
    writer.key(textKey);
    writer.string(text);
    writer.endObject();
}

// Members are found by key, so their order in the JSON is irrelevant. The order of the reads
// decides which error is reported when several members are wrong.
Decoded<ChecklistItem> ChecklistItem::fromJson(const JsonNode& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    const JsonNode& o = object.value();
    auto id = json::field(o, idKey, json::uuid);
    if (!id) return id.error();
    auto text = json::field(o, textKey, json::string);
    if (!text) return text.error();
    auto isDone = json::field(o, isDoneKey, json::boolean);
    if (!isDone) return isDone.error();
    return ChecklistItem{id.value(), text.value(), isDone.value()};
}

// NoteContent

NoteContent NoteContent::text(QString text) {
    // kind_ is not assigned, so the result is a text only as long as that is the default of kind_.
    NoteContent content;
    content.text_ = std::move(text);
    return content;
}

NoteContent NoteContent::checklist(QList<ChecklistItem> items) {
    NoteContent content;
    content.kind_ = Kind::checklist;
    content.items_ = std::move(items);
    return content;
}

// For a checklist this keeps the item texts alone; identifiers and done marks are not part of the
// result.
QString NoteContent::plainText() const {
    if (kind_ == Kind::text) return text_;
    QStringList texts;
    texts.reserve(items_.size());
    for (const ChecklistItem& item : items_) texts.append(item.text);
    return texts.join(u'\n');
}

// Splits at characters that begin with a line break, trims each piece and drops the empty ones. "
// a", a blank line and "b " therefore give "a" and "b".
QStringList NoteContent::lines(const QString& text) {
    QStringList result;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    qsizetype pieceStart = 0;
    const auto closePiece = [&](qsizetype end) {
        const QString line = trimmedOfWhiteSpace(QStringView(text).sliced(pieceStart, end - pieceStart));
        if (!line.isEmpty()) result.append(line);
    };
    // The boundaries include the end of the text, so character i runs from entry i to entry i + 1
    // and the last entry starts no character.
    for (qsizetype i = 0; i + 1 < boundaries.size(); ++i) {
        const qsizetype start = boundaries[i];
        if (!isLineBreak(text[start])) continue;
        closePiece(start);
        // The next piece starts after the whole line-break character, which may be longer than one
        // unit.
        pieceStart = boundaries[i + 1];
    }
    // The last piece has no line break to close it. For an empty text this closes an empty piece,
    // and the result stays empty.
    closePiece(text.size());
    return result;
}

// Uses the first line that is not blank, and gives none when there is no such line. Length is
// counted in characters as the reader sees them, not in UTF-16 units.
std::optional<QString> NoteContent::title() const {
    const QStringList all = lines(plainText());
    if (all.isEmpty()) return std::nullopt;
    const QString& first = all.first();
    const QList<qsizetype> boundaries = graphemeBoundaries(first);
    const qsizetype characters = boundaries.size() - 1;
    if (characters <= titleLength) return first;
    // Keeps titleLength - 1 characters so that the ellipsis brings the total to titleLength. With
    // a limit of 5 and a line of six characters, boundaries[4] is where the fifth begins, so four
    // are kept. Cutting at a boundary avoids splitting a surrogate pair or a combined character.
    return first.left(boundaries[titleLength - 1]) + u'…';
}

NoteContent NoteContent::converted(bool toChecklist) const {
    // Content already of the wanted kind is returned as it is, which keeps the identifiers and
    // done marks of a checklist.
    if (toChecklist == isChecklist()) return *this;
    // Going to text and back does not restore a checklist: the items made here have new
    // identifiers and are not done, and blank lines are gone.
    if (toChecklist) return checklist(itemsForLines(lines(text_)));
    return text(plainText());
}

// For a checklist, matches the lines of the draft to existing items by text, so items that were
// moved keep their identifier and done mark. With milk (done) and eggs, the draft eggs, milk,
// bread gives eggs, milk still done, and a new bread. The order follows the draft.
NoteContent NoteContent::applyingDraft(const QString& draft) const {
    if (kind_ == Kind::text) return text(draft);
    QList<ChecklistItem> pool = items_;
    QList<QString> poolKeys;
    poolKeys.reserve(pool.size());
    // Composed form makes an accented letter equal whether it is stored as one code point or as a
    // letter with a combining mark. The key at a position belongs to the item at the same position
    // in pool.
    for (const ChecklistItem& item : pool) poolKeys.append(item.text.normalized(QString::NormalizationForm_C));
    QList<ChecklistItem> items;
    for (const QString& line : lines(draft)) {
        // Takes the first item still unused, so equal lines are served in the order of the old
        // items.
        const qsizetype match = poolKeys.indexOf(line.normalized(QString::NormalizationForm_C));
        // An edited line no longer matches its old item and counts as new, which resets its done
        // mark.
        if (match < 0) {
            items.append(ChecklistItem::make(line));
            continue;
        }
        // The item leaves the pool so that it cannot be used twice, and its key must go from the
        // same position to keep the two lists in step. The item keeps its stored text, not the
        // spelling of the draft.
        items.append(pool.takeAt(match));
        poolKeys.removeAt(match);
    }
    // Items left in the pool had no line in the draft and are thereby deleted.
    return checklist(items);
}

// The outer key names the kind and an inner object holds the value: {"text":{"_0":"milk"}}, or
// {"checklist":{"_0":[...]}} with the items.
void NoteContent::writeJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.key(kind_ == Kind::text ? textKey : checklistKey);
    writer.beginObject();
    writer.key(payloadKey);
    if (kind_ == Kind::text) {
        writer.string(text_);
    } else {
        writer.beginArray();
        for (const ChecklistItem& item : items_) item.writeJson(writer);
        writer.endArray();
    }
    writer.endObject();
    writer.endObject();
}

Decoded<NoteContent> NoteContent::fromJson(const JsonNode& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    // On success exactly one of the two keys is present and its payload is known to be an object,
    // so the member lookup below is valid.
    auto entry = json::singleCase(object.value(), contentCases);
    if (!entry) return entry.error();
    const QLatin1StringView key = contentCases[size_t(entry.value().index)];
    if (key == textKey) {
        auto text = json::field(entry.value().payload, payloadKey, json::string);
        // json::field has already put "_0" in the path; adding the case key gives text._0, and the
        // caller's own field puts content in front.
        if (!text) return text.error().inside(key);
        return NoteContent::text(text.value());
    }
    auto items = json::field(entry.value().payload, payloadKey, itemsFromJson);
    if (!items) return items.error().inside(key);
    return checklist(items.value());
}

// Note

Note::Note(QUuid id, NoteContent content, NoteStyle style, NotePlacement placement, std::optional<QString> screenID,
           bool isHidden, bool isClickThrough, QDateTime createdAt, std::optional<QDateTime> modifiedAt)
    : id(id),
      content(std::move(content)),
      style(style),
      placement(placement),
      screenID(std::move(screenID)),
      isHidden(isHidden),
      isClickThrough(isClickThrough),
      createdAt(createdAt),
      modifiedAt(modifiedAt.value_or(createdAt)) {}

// All checks come before the first call on the writer, so a note that is refused leaves no partial
// object in the output.
Result<Ok, JsonEncodingError> Note::writeJson(JsonWriter& writer) const {
    // The texts made for the check are the ones written below, so each date is converted once.
    const std::optional<std::array<char, 20>> created = isoDateText(createdAt);
    const std::optional<std::array<char, 20>> modified = isoDateText(modifiedAt);
    if (!created || !modified)
        return JsonEncodingError{
            QStringLiteral("note %1 : une date est invalide ou hors des années 1 à 9999").arg(json::uuidString(id))};
    if (const std::optional<QLatin1StringView> path = firstNonFiniteNumber(*this))
        return JsonEncodingError{QStringLiteral("note %1 : %2 n’est pas un nombre fini, que JSON ne peut pas contenir")
                                     .arg(json::uuidString(id), *path)};
    // Keys in sorted order.
    writer.beginObject();
    writer.key(contentKey);
    content.writeJson(writer);
    writer.key(createdAtKey);
    writeDate(writer, *created);
    writer.key(idKey);
    json::writeUuid(writer, id);
    writer.key(isClickThroughKey);
    writer.boolean(isClickThrough);
    writer.key(isHiddenKey);
    writer.boolean(isHidden);
    writer.key(modifiedAtKey);
    writeDate(writer, *modified);
    writer.key(placementKey);
    placement.writeJson(writer);
    // Without a screen the key is left out rather than written as null; optionalField in fromJson
    // reads both as no value.
    if (screenID) {
        writer.key(screenIDKey);
        writer.string(*screenID);
    }
    writer.key(styleKey);
    style.writeJson(writer);
    writer.endObject();
    return Ok{};
}

// Every member but screenID and modifiedAt is required, and keys not asked for here are ignored.
// The first failing read ends the function, so no partly filled note is returned.
Decoded<Note> Note::fromJson(const JsonNode& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    const JsonNode& o = object.value();
    auto id = json::field(o, idKey, json::uuid);
    if (!id) return id.error();
    auto content = json::field(o, contentKey, NoteContent::fromJson);
    if (!content) return content.error();
    auto style = json::field(o, styleKey, NoteStyle::fromJson);
    if (!style) return style.error();
    auto placement = json::field(o, placementKey, NotePlacement::fromJson);
    if (!placement) return placement.error();
    auto screenID = json::optionalField(o, screenIDKey, json::string);
    if (!screenID) return screenID.error();
    auto isHidden = json::field(o, isHiddenKey, json::boolean);
    if (!isHidden) return isHidden.error();
    auto isClickThrough = json::field(o, isClickThroughKey, json::boolean);
    if (!isClickThrough) return isClickThrough.error();
    auto createdAt = json::field(o, createdAtKey, json::date);
    if (!createdAt) return createdAt.error();
    // May be missing: the constructor then uses createdAt as the modification date.
    auto modifiedAt = json::optionalField(o, modifiedAtKey, json::date);
    if (!modifiedAt) return modifiedAt.error();
    return Note(id.value(), content.value(), style.value(), placement.value(), screenID.value(), isHidden.value(),
                isClickThrough.value(), createdAt.value(), modifiedAt.value());
}

size_t qHash(const ChecklistItem& item, size_t seed) noexcept { return qHashMulti(seed, item.id, item.text, item.isDone); }

// Both the text and the items are hashed whatever the kind; the kind itself is mixed in so that an
// empty text and an empty checklist feed different input to the hash.
size_t qHash(const NoteContent& content, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(content.kind()), content.textValue(), content.checklistItems());
}

size_t qHash(const Note& note, size_t seed) noexcept {
    // has_value is hashed separately because value_or gives an empty string for a missing screen,
    // which would otherwise feed the same input as a screen with an empty identifier.
    return qHashMulti(seed, note.id, note.content, note.style, note.placement, note.screenID.has_value(),
                      note.screenID.value_or(QString()), note.isHidden, note.isClickThrough, note.createdAt,
                      note.modifiedAt);
}

}  // namespace brim
