#include "model/note.h"

#include <QTextBoundaryFinder>

#include "model/iso_date.h"

namespace brim {

namespace {

const QString textKey = QStringLiteral("text");
const QString checklistKey = QStringLiteral("checklist");
const QString payloadKey = QStringLiteral("_0");

bool isLineBreak(QChar first) {
    switch (first.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// Space separators (all in the Basic Multilingual Plane) and the tab.
bool isWhiteSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmedOfWhiteSpace(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin])) ++begin;
    while (end > begin && isWhiteSpace(text[end - 1])) --end;
    return text.sliced(begin, end - begin).toString();
}

// The positions of the user-perceived character boundaries, from 0 to the text's length.
QList<qsizetype> graphemeBoundaries(const QString& text) {
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) boundaries.append(at);
    if (boundaries.last() != text.size()) boundaries.append(text.size());
    return boundaries;
}

QList<ChecklistItem> itemsForLines(const QStringList& lines) {
    QList<ChecklistItem> items;
    items.reserve(lines.size());
    for (const QString& line : lines) items.append(ChecklistItem::make(line));
    return items;
}

Decoded<QList<ChecklistItem>> itemsFromJson(const QJsonValue& value) { return json::arrayOf(value, ChecklistItem::fromJson); }

}  // namespace

// ChecklistItem

ChecklistItem ChecklistItem::make(QString text) { return ChecklistItem{QUuid::createUuid(), std::move(text), false}; }

QJsonObject ChecklistItem::toJson() const {
    return QJsonObject{{QStringLiteral("id"), json::uuidString(id)},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("isDone"), isDone}};
}

Decoded<ChecklistItem> ChecklistItem::fromJson(const QJsonValue& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    auto id = json::field(o, QStringLiteral("id"), json::uuid);
    if (!id) return id.error();
    auto text = json::field(o, QStringLiteral("text"), json::string);
    if (!text) return text.error();
    auto isDone = json::field(o, QStringLiteral("isDone"), json::boolean);
    if (!isDone) return isDone.error();
    return ChecklistItem{id.value(), text.value(), isDone.value()};
}

// NoteContent

NoteContent NoteContent::text(QString text) {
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

QString NoteContent::plainText() const {
    if (kind_ == Kind::text) return text_;
    QStringList texts;
    texts.reserve(items_.size());
    for (const ChecklistItem& item : items_) texts.append(item.text);
    return texts.join(u'\n');
}

QStringList NoteContent::lines(const QString& text) {
    QStringList result;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    qsizetype pieceStart = 0;
    const auto closePiece = [&](qsizetype end) {
        const QString line = trimmedOfWhiteSpace(QStringView(text).sliced(pieceStart, end - pieceStart));
        if (!line.isEmpty()) result.append(line);
    };
    for (qsizetype i = 0; i + 1 < boundaries.size(); ++i) {
        const qsizetype start = boundaries[i];
        if (!isLineBreak(text[start])) continue;
        closePiece(start);
        pieceStart = boundaries[i + 1];
    }
    closePiece(text.size());
    return result;
}

std::optional<QString> NoteContent::title() const {
    const QStringList all = lines(plainText());
    if (all.isEmpty()) return std::nullopt;
    const QString& first = all.first();
    const QList<qsizetype> boundaries = graphemeBoundaries(first);
    const qsizetype characters = boundaries.size() - 1;
    if (characters <= titleLength) return first;
    return first.left(boundaries[titleLength - 1]) + u'…';
}

NoteContent NoteContent::converted(bool toChecklist) const {
    if (toChecklist == isChecklist()) return *this;
    if (toChecklist) return checklist(itemsForLines(lines(text_)));
    return text(plainText());
}

NoteContent NoteContent::applyingDraft(const QString& draft) const {
    if (kind_ == Kind::text) return text(draft);
    QList<ChecklistItem> pool = items_;
    QList<QString> poolKeys;
    poolKeys.reserve(pool.size());
    for (const ChecklistItem& item : pool) poolKeys.append(item.text.normalized(QString::NormalizationForm_C));
    QList<ChecklistItem> items;
    for (const QString& line : lines(draft)) {
        const qsizetype match = poolKeys.indexOf(line.normalized(QString::NormalizationForm_C));
        if (match < 0) {
            items.append(ChecklistItem::make(line));
            continue;
        }
        items.append(pool.takeAt(match));
        poolKeys.removeAt(match);
    }
    return checklist(items);
}

QJsonObject NoteContent::toJson() const {
    if (kind_ == Kind::text) return QJsonObject{{textKey, QJsonObject{{payloadKey, text_}}}};
    QJsonArray array;
    for (const ChecklistItem& item : items_) array.append(item.toJson());
    return QJsonObject{{checklistKey, QJsonObject{{payloadKey, array}}}};
}

Decoded<NoteContent> NoteContent::fromJson(const QJsonValue& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    auto entry = json::singleCase(object.value(), {textKey, checklistKey});
    if (!entry) return entry.error();
    const QString& key = entry.value().key;
    if (key == textKey) {
        auto text = json::field(entry.value().payload, payloadKey, json::string);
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

Result<QJsonObject, JsonEncodingError> Note::toJson() const {
    const std::optional<QString> created = isoDateString(createdAt);
    const std::optional<QString> modified = isoDateString(modifiedAt);
    if (!created || !modified)
        return JsonEncodingError{QStringLiteral("Note %1: a date cannot be written as ISO-8601 text.").arg(json::uuidString(id))};
    QJsonObject object{{QStringLiteral("id"), json::uuidString(id)},
                       {QStringLiteral("content"), content.toJson()},
                       {QStringLiteral("style"), style.toJson()},
                       {QStringLiteral("placement"), placement.toJson()},
                       {QStringLiteral("isHidden"), isHidden},
                       {QStringLiteral("isClickThrough"), isClickThrough},
                       {QStringLiteral("createdAt"), *created},
                       {QStringLiteral("modifiedAt"), *modified}};
    if (screenID) object.insert(QStringLiteral("screenID"), *screenID);
    if (const std::optional<QString> path = json::firstNonFiniteNumber(object))
        return JsonEncodingError{QStringLiteral("Note %1: %2 is not a finite number and cannot be written in JSON.")
                                     .arg(json::uuidString(id), *path)};
    return object;
}

Decoded<Note> Note::fromJson(const QJsonValue& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    auto id = json::field(o, QStringLiteral("id"), json::uuid);
    if (!id) return id.error();
    auto content = json::field(o, QStringLiteral("content"), NoteContent::fromJson);
    if (!content) return content.error();
    auto style = json::field(o, QStringLiteral("style"), NoteStyle::fromJson);
    if (!style) return style.error();
    auto placement = json::field(o, QStringLiteral("placement"), NotePlacement::fromJson);
    if (!placement) return placement.error();
    auto screenID = json::optionalField(o, QStringLiteral("screenID"), json::string);
    if (!screenID) return screenID.error();
    auto isHidden = json::field(o, QStringLiteral("isHidden"), json::boolean);
    if (!isHidden) return isHidden.error();
    auto isClickThrough = json::field(o, QStringLiteral("isClickThrough"), json::boolean);
    if (!isClickThrough) return isClickThrough.error();
    auto createdAt = json::field(o, QStringLiteral("createdAt"), json::date);
    if (!createdAt) return createdAt.error();
    auto modifiedAt = json::optionalField(o, QStringLiteral("modifiedAt"), json::date);
    if (!modifiedAt) return modifiedAt.error();
    return Note(id.value(), content.value(), style.value(), placement.value(), screenID.value(), isHidden.value(),
                isClickThrough.value(), createdAt.value(), modifiedAt.value());
}

size_t qHash(const ChecklistItem& item, size_t seed) noexcept { return qHashMulti(seed, item.id, item.text, item.isDone); }

size_t qHash(const NoteContent& content, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(content.kind()), content.textValue(), content.checklistItems());
}

size_t qHash(const Note& note, size_t seed) noexcept {
    return qHashMulti(seed, note.id, note.content, note.style, note.placement, note.screenID.has_value(),
                      note.screenID.value_or(QString()), note.isHidden, note.isClickThrough, note.createdAt,
                      note.modifiedAt);
}

}  // namespace brim
