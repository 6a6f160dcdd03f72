/*
 * Turns the engine's state into JSON text and back, and edits the live state. Writing and reading
 * mirror each other: small helpers handle a zone, a token or a change, and the reader accepts only
 * what the writer could have laid out, giving either a whole state or nothing. The add and remove
 * calls all pass through `update`, which edits a copy, compares it with the current data, and only
 * on a real difference stores it and calls the change callback.
 */
#include "sync/records/sync_engine_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "platform/json_reader.h"

namespace brim::records {

namespace {

// fromJson accepts this number alone, so raising it makes every state saved before unreadable.
constexpr int stateFormat = 1;
// The position carries the meaning: 0 saves, 1 deletes, in both tables. Writer and reader share
// these texts, so renaming one makes saved states that contain it unreadable.
const QString databaseChangeNames[] = {QStringLiteral("saveZone"), QStringLiteral("deleteZone")};
const QString recordChangeNames[] = {QStringLiteral("saveRecord"), QStringLiteral("deleteRecord")};

// Keeps the order of arrival and drops duplicates, also those within `changes`, because the check
// runs against the growing list: [A] with [B, A, B] becomes [A, B]. The lists must stay free of
// duplicates, since `list` refuses a saved state that has one.
template <typename T>
void addAll(QList<T>& list, const QList<T>& changes) {
    for (const T& change : changes)
        if (!list.contains(change)) list.append(change);
}

// Entries of `changes` that are not in the list are ignored, and the rest of the list keeps its
// order.
template <typename T>
void removeAll(QList<T>& list, const QList<T>& changes) {
    list.removeIf([&](const T& change) { return changes.contains(change); });
}

// --- writing

QJsonObject zoneObject(const RecordZoneID& zone) {
    return QJsonObject{{QStringLiteral("zone"), zone.zoneName}, {QStringLiteral("owner"), zone.ownerName}};
}

// Uses the default alphabet with padding; `token` encodes again in the same way to check what it
// reads, so the two must change together.
QString base64(const ChangeToken& token) { return QString::fromLatin1(token.data.toBase64()); }

// --- reading: every reader gives nothing at the first fault

using Object = QJsonObject;

// `required` is a copy that is used up: each key found is taken out, a key in neither set fails at
// once, and whatever remains at the end was missing. With zone and owner required, {zone} fails on
// the remainder and {zone, owner, x} fails on x.
bool hasExactly(const Object& object, QSet<QString> required, const QSet<QString>& optional = {}) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!required.remove(it.key()) && !optional.contains(it.key())) return false;
    }
    return required.isEmpty();
}

// A missing key yields an undefined value, which is no string, so missing, wrongly typed and empty
// members all give nothing.
std::optional<QString> name(const Object& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
    return value.toString();
}

std::optional<ChangeToken> token(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QByteArray text = value.toString().toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Accepts only the exact text that `base64` would write. "QR==" stands for the same byte as
    // "QQ==", but encoding that byte gives "QQ==", so "QR==" is refused.
    if (!decoded || decoded.decoded.toBase64() != text) return std::nullopt;
    return ChangeToken{std::move(decoded.decoded)};
}

std::optional<RecordZoneID> zone(const Object& object) {
    const auto zoneName = name(object, QStringLiteral("zone"));
    const auto owner = name(object, QStringLiteral("owner"));
    if (!zoneName || !owner) return std::nullopt;
    return RecordZoneID{*zoneName, *owner};
}

// Each element of the array `key` as an object with exactly `keys`, read by `read`.
template <typename T, typename Read>
std::optional<QList<T>> list(const Object& root, const QString& key, const QSet<QString>& keys, Read read) {
    const QJsonValue array = root.value(key);
    // A missing member ends here too, while an empty array gives an empty list, which is a valid
    // result.
    if (!array.isArray()) return std::nullopt;
    QList<T> result;
    for (const QJsonValue& element : array.toArray()) {
        if (!element.isObject() || !hasExactly(element.toObject(), keys)) return std::nullopt;
        std::optional<T> item = read(element.toObject());
        // One bad or repeated element refuses the whole list. What counts as repeated is decided
        // by the == of T.
        if (!item || result.contains(*item)) return std::nullopt;
        result.append(std::move(*item));
    }
    return result;
}

// The member "change": `first` or `second` by its text.
template <typename Type>
std::optional<Type> changeType(const Object& object, std::pair<QString, Type> first, std::pair<QString, Type> second) {
    // A missing or empty text leaves `text` without a value, which equals neither name, so it ends
    // as nothing, like an unknown text.
    const auto text = name(object, QStringLiteral("change"));
    if (text == first.first) return first.second;
    if (text == second.first) return second.second;
    return std::nullopt;
}

}  // namespace

// Absent optional members are left out, not written as null, whereas the four arrays are written
// even when empty, because fromJson requires them.
QByteArray SyncEngineStateSerialization::toJson() const {
    QJsonObject root;
    root.insert(QStringLiteral("format"), stateFormat);
    if (userID) root.insert(QStringLiteral("user"), *userID);
    if (databaseToken) root.insert(QStringLiteral("databaseToken"), base64(*databaseToken));
    QJsonArray tokens;
    for (auto it = zoneTokens.cbegin(); it != zoneTokens.cend(); ++it) {
        QJsonObject entry = zoneObject(it.key());
        entry.insert(QStringLiteral("token"), base64(it.value()));
        tokens.append(entry);
    }
    root.insert(QStringLiteral("zoneTokens"), tokens);
    QJsonArray toFetch;
    for (const RecordZoneID& zoneID : zonesToFetch) toFetch.append(zoneObject(zoneID));
    root.insert(QStringLiteral("zonesToFetch"), toFetch);
    QJsonArray database;
    for (const PendingDatabaseChange& change : pendingDatabaseChanges) {
        QJsonObject entry = zoneObject(change.zoneID);
        // Any type other than saveZone is written as a deletion, so a new type needs its own name
        // here and in fromJson.
        entry.insert(QStringLiteral("change"), databaseChangeNames[change.type == PendingDatabaseChange::Type::saveZone ? 0 : 1]);
        database.append(entry);
    }
    root.insert(QStringLiteral("pendingDatabaseChanges"), database);
    QJsonArray records;
    for (const PendingRecordZoneChange& change : pendingRecordZoneChanges) {
        QJsonObject entry = zoneObject(change.recordID.zoneID);
        entry.insert(QStringLiteral("record"), change.recordID.recordName);
        entry.insert(QStringLiteral("change"), recordChangeNames[change.type == PendingRecordZoneChange::Type::saveRecord ? 0 : 1]);
        records.append(entry);
    }
    root.insert(QStringLiteral("pendingRecordZoneChanges"), records);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<SyncEngineStateSerialization> SyncEngineStateSerialization::fromJson(const QByteArray& json) {
    const auto document = readJsonDocument(json);
    if (!document || !document.value().isObject()) return std::nullopt;
    const QJsonObject root = document.value().object();
    const QSet<QString> required{QStringLiteral("format"), QStringLiteral("zoneTokens"), QStringLiteral("zonesToFetch"),
                                 QStringLiteral("pendingDatabaseChanges"), QStringLiteral("pendingRecordZoneChanges")};
    if (!hasExactly(root, required, {QStringLiteral("user"), QStringLiteral("databaseToken")})) return std::nullopt;
    const QJsonValue format = root.value(QStringLiteral("format"));
    // Compared as a double, so 1.5 is refused and not cut down to 1.
    if (!format.isDouble() || format.toDouble() != stateFormat) return std::nullopt;

    SyncEngineStateSerialization state;
    if (root.contains(QStringLiteral("user"))) {
        state.userID = name(root, QStringLiteral("user"));
        // A member that is present but unreadable fails the whole state; treating it as absent
        // would pass a damaged state off as one without a user.
        if (!state.userID) return std::nullopt;
    }
    if (root.contains(QStringLiteral("databaseToken"))) {
        state.databaseToken = token(root.value(QStringLiteral("databaseToken")));
        if (!state.databaseToken) return std::nullopt;
    }

    const QSet<QString> zoneKeys{QStringLiteral("zone"), QStringLiteral("owner")};
    struct ZoneToken {
        RecordZoneID zoneID;
        ChangeToken token;
        // Compares the zone only, so that `list` refuses two entries for one zone even when their
        // tokens differ.
        bool operator==(const ZoneToken& other) const { return zoneID == other.zoneID; }
    };
    const auto tokens = list<ZoneToken>(root, QStringLiteral("zoneTokens"), zoneKeys + QSet<QString>{QStringLiteral("token")},
                                        [](const Object& o) -> std::optional<ZoneToken> {
                                            const auto zoneID = zone(o);
                                            const auto value = token(o.value(QStringLiteral("token")));
                                            if (!zoneID || !value) return std::nullopt;
                                            return ZoneToken{*zoneID, *value};
                                        });
    const auto toFetch = list<RecordZoneID>(root, QStringLiteral("zonesToFetch"), zoneKeys, zone);
    const auto database = list<PendingDatabaseChange>(
        root, QStringLiteral("pendingDatabaseChanges"), zoneKeys + QSet<QString>{QStringLiteral("change")},
        [](const Object& o) -> std::optional<PendingDatabaseChange> {
            const auto type = changeType(o, std::pair{databaseChangeNames[0], PendingDatabaseChange::Type::saveZone},
                                         std::pair{databaseChangeNames[1], PendingDatabaseChange::Type::deleteZone});
            const auto zoneID = zone(o);
            if (!type || !zoneID) return std::nullopt;
            return PendingDatabaseChange{*type, *zoneID};
        });
    const auto records = list<PendingRecordZoneChange>(
        root, QStringLiteral("pendingRecordZoneChanges"),
        zoneKeys + QSet<QString>{QStringLiteral("change"), QStringLiteral("record")},
        [](const Object& o) -> std::optional<PendingRecordZoneChange> {
            const auto type = changeType(o, std::pair{recordChangeNames[0], PendingRecordZoneChange::Type::saveRecord},
                                         std::pair{recordChangeNames[1], PendingRecordZoneChange::Type::deleteRecord});
            const auto zoneID = zone(o);
            const auto recordName = name(o, QStringLiteral("record"));
            if (!type || !zoneID || !recordName) return std::nullopt;
            return PendingRecordZoneChange{*type, RecordID{*recordName, *zoneID}};
        });
    // The lists are stored only once all four have been read, so no half-filled state gets out.
    if (!tokens || !toFetch || !database || !records) return std::nullopt;
    // No zone occurs twice by now, so no insert replaces an earlier token.
    for (const ZoneToken& entry : *tokens) state.zoneTokens.insert(entry.zoneID, entry.token);
    state.zonesToFetch = *toFetch;
    state.pendingDatabaseChanges = *database;
    state.pendingRecordZoneChanges = *records;
    return state;
}

void SyncEngineState::add(const QList<PendingDatabaseChange>& changes) {
    update(Change::pendingAdded, [&](SyncEngineStateSerialization& s) { addAll(s.pendingDatabaseChanges, changes); });
}

void SyncEngineState::remove(const QList<PendingDatabaseChange>& changes) {
    // The edit works on a copy, so `changes` may even refer to the state's own list without
    // shrinking during the removal.
    update(Change::pendingRemoved, [&](SyncEngineStateSerialization& s) { removeAll(s.pendingDatabaseChanges, changes); });
}

void SyncEngineState::add(const QList<PendingRecordZoneChange>& changes) {
    update(Change::pendingAdded, [&](SyncEngineStateSerialization& s) { addAll(s.pendingRecordZoneChanges, changes); });
}

void SyncEngineState::remove(const QList<PendingRecordZoneChange>& changes) {
    update(Change::pendingRemoved, [&](SyncEngineStateSerialization& s) { removeAll(s.pendingRecordZoneChanges, changes); });
}

// `kind` is only passed on to the callback; whether anything changed is decided by comparing the
// data.
void SyncEngineState::update(Change kind, const std::function<void(SyncEngineStateSerialization&)>& edit) {
    SyncEngineStateSerialization edited = data_;
    edit(edited);
    // Adding a change that is already pending, or removing one that is not, ends here without a
    // notification.
    if (edited == data_) return;
    // Stored before the callback runs, so the callback sees the new state, and an update made from
    // within it builds on this one and is not overwritten.
    data_ = std::move(edited);
    if (changed_) changed_(kind);
}

}  // namespace brim::records
