/*
 * Turns the synchronisation's saved state into JSON bytes and back. Encoding hands the members to
 * a JsonWriter one after another, so the order of the statements is the order of the keys, and
 * hashes and sets are sorted first so that equal states give equal bytes. Maps travel as flat
 * arrays in which an id text alternates with a base64 text. Decoding collects the members in
 * read(), which gives up with no state at all when a required member does not read; decode() turns
 * that into the empty state.
 */
#include "sync/cloud_sync_state.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

#include "model/iso_date.h"
#include "model/json_coding.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"

namespace brim {

namespace {

// The members, written in this (sorted) order.
constexpr QLatin1StringView engineStateKey("engineState");
constexpr QLatin1StringView knownVersionsKey("knownVersions");
constexpr QLatin1StringView lastSyncDateKey("lastSyncDate");
constexpr QLatin1StringView pendingDeletionsKey("pendingDeletions");
constexpr QLatin1StringView pendingSavesKey("pendingSaves");
constexpr QLatin1StringView systemFieldsKey("systemFields");

QByteArray idText(const QUuid& id) { return json::uuidString(id).toLatin1(); }

// Each value is viewed as Latin-1, so only ASCII text may come in here: UUID texts and base64.
void writeStrings(JsonWriter& writer, const QList<QByteArray>& values) {
    writer.beginArray();
    for (const QByteArray& value : values) writer.string(QLatin1StringView(value));
    writer.endArray();
}

// QSet iterates in an order that can differ from run to run; without the sort the same ids could
// give different bytes.
QList<QByteArray> sortedIds(const QSet<QUuid>& ids) {
    QList<QByteArray> texts;
    texts.reserve(ids.size());
    for (const QUuid& id : ids) texts.append(idText(id));
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::optional<QByteArray> fromBase64(const JsonNode& value) {
    if (!value.isString()) return std::nullopt;
    // Without the abort option Qt skips invalid characters and returns whatever is left, so
    // damaged text would pass for real bytes.
    auto decoded = QByteArray::fromBase64Encoding(value.utf8().toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// A missing member and an unreadable element both come out as none, so the caller needs one check.
// An id listed twice is kept once.
std::optional<QSet<QUuid>> idSet(const std::optional<JsonNode>& value) {
    if (!value) return std::nullopt;
    auto ids = json::arrayOf(*value, json::uuid);
    if (!ids) return std::nullopt;
    return QSet<QUuid>(ids.value().cbegin(), ids.value().cend());
}

// The flat array id, fields, id, fields...; none when an element is of the wrong kind.
std::optional<QHash<QUuid, QByteArray>> systemFieldsMap(const QList<JsonNode>& flat) {
    QHash<QUuid, QByteArray> map;
    map.reserve(flat.size() / 2);
    // Steps over whole pairs: four elements give i = 0 and 2. An id that comes twice keeps its
    // last fields.
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2) {
        auto id = json::uuid(flat.at(i));
        const std::optional<QByteArray> fields = fromBase64(flat.at(i + 1));
        if (!id || !fields) return std::nullopt;
        map.insert(id.value(), *fields);
    }
    return map;
}

// The flat array id, digest, id, digest...; an id once per version, oldest first. None when it
// does not read.
std::optional<QHash<QUuid, QList<QByteArray>>> knownVersionsMap(const JsonNode& value) {
    if (!value.isArray()) return std::nullopt;
    const QList<JsonNode> flat = value.elements();
    if (flat.size() % 2 != 0) return std::nullopt;
    QHash<QUuid, QList<QByteArray>> map;
    for (qsizetype i = 0; i < flat.size(); i += 2) {
        auto id = json::uuid(flat.at(i));
        const std::optional<QByteArray> digest = fromBase64(flat.at(i + 1));
        if (!id || !digest) return std::nullopt;
        // Appending keeps the file's order within each note: A, d1, A, d2, B, d3 becomes A with
        // d1, d2 and B with d3.
        map[id.value()].append(*digest);
    }
    return map;
}

// A member that is present and not null.
std::optional<JsonNode> present(const JsonNode& object, QUtf8StringView key) {
    std::optional<JsonNode> member = object.member(key);
    if (member && member->isNull()) return std::nullopt;
    return member;
}

// The keys are spelled out again here, so renaming a key constant above means changing it here
// too.
std::optional<CloudSyncState> read(const QByteArray& data) {
    const auto text = JsonText::parse(data);
    if (!text || !text.value().root().isObject()) return std::nullopt;
    const JsonNode object = text.value().root();
    CloudSyncState state;

    if (const std::optional<JsonNode> engine = present(object, "engineState")) {
        state.engineState = fromBase64(*engine);
        if (!state.engineState) return std::nullopt;
    }
    if (const std::optional<JsonNode> date = present(object, "lastSyncDate")) {
        auto parsed = json::date(*date);
        if (!parsed) return std::nullopt;
        state.lastSyncDate = parsed.value();
    }

    // encode() writes these three members even when they are empty, so a file lacking one is
    // rejected rather than read as having nothing pending.
    std::optional<QSet<QUuid>> saves = idSet(object.member("pendingSaves"));
    std::optional<QSet<QUuid>> deletions = idSet(object.member("pendingDeletions"));
    const std::optional<JsonNode> fields = object.member("systemFields");
    if (!saves || !deletions || !fields || !fields->isArray()) return std::nullopt;
    state.pendingSaves = std::move(*saves);
    state.pendingDeletions = std::move(*deletions);

    if (const std::optional<JsonNode> known = present(object, "knownVersions"))
        state.knownVersions = knownVersionsMap(*known).value_or(QHash<QUuid, QList<QByteArray>>{});

    const QList<JsonNode> flat = fields->elements();
    // An odd length leaves the pairs in doubt: drop the system fields alone. The server hands
    // them back with the next records, and the pending work is kept.
    if (flat.size() % 2 == 0) {
        // Only the odd length is forgiven. Three elements skip this block and leave the fields
        // empty, while four with one unreadable id fail the whole read, pending work included.
        std::optional<QHash<QUuid, QByteArray>> map = systemFieldsMap(flat);
        if (!map) return std::nullopt;
        state.systemFields = std::move(*map);
    }
    return state;
}

}  // namespace

Result<QByteArray, JsonEncodingError> CloudSyncState::encode() const {
    JsonWriter writer;
    writer.beginObject();
    if (engineState) {
        writer.key(engineStateKey);
        writer.string(QLatin1StringView(engineState->toBase64()));
    }
    if (!knownVersions.isEmpty()) {
        QList<std::pair<QByteArray, QList<QByteArray>>> known;  // id text, digests
        known.reserve(knownVersions.size());
        for (auto it = knownVersions.cbegin(); it != knownVersions.cend(); ++it) known.append({idText(it.key()), it.value()});
        // Compares the id texts alone, which are unique as hash keys; each digest list keeps its
        // own oldest-first order.
        std::sort(known.begin(), known.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<QByteArray> flat;
        for (const auto& [id, digests] : known) {
            // The id is repeated before each digest. A note whose list is empty writes nothing and
            // is gone after decoding.
            for (const QByteArray& digest : digests) {
                flat.append(id);
                flat.append(digest.toBase64());
            }
        }
        writer.key(knownVersionsKey);
        writeStrings(writer, flat);
    }

    if (lastSyncDate) {
        const std::optional<QString> date = isoDateString(*lastSyncDate);
        // Leaving here discards the half-written object, so the caller gets complete bytes or the
        // error.
        if (!date) return JsonEncodingError{QStringLiteral("Date de synchronisation impossible à écrire")};
        writer.key(lastSyncDateKey);
        writer.string(*date);
    }
    writer.key(pendingDeletionsKey);
    writeStrings(writer, sortedIds(pendingDeletions));
    writer.key(pendingSavesKey);
    writeStrings(writer, sortedIds(pendingSaves));

    QList<std::pair<QByteArray, QByteArray>> entries;  // id text, fields
    entries.reserve(systemFields.size());
    for (auto it = systemFields.cbegin(); it != systemFields.cend(); ++it) entries.append({idText(it.key()), it.value()});
    // The hash has no stable order either, so the entries are sorted by id text before being
    // flattened.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QByteArray> flat;
    flat.reserve(entries.size() * 2);
    for (const auto& [id, fields] : entries) {
        flat.append(id);
        flat.append(fields.toBase64());
    }
    writer.key(systemFieldsKey);
    writeStrings(writer, flat);
    writer.endObject();
    return writer.take();
}

// The result does not tell an unreadable file from a state that was really empty.
CloudSyncState CloudSyncState::decode(const QByteArray& data) { return read(data).value_or(CloudSyncState{}); }

QByteArray payloadDigest(const QByteArray& payload) {
    // Keeps half of the 32-byte hash. Digests are stored in the file, so another algorithm or
    // length would no longer match the ones saved earlier.
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256).left(16);
}

}  // namespace brim
