#include "sync/cloud_sync_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

#include "model/iso_date.h"
#include "sync/sync_json.h"

namespace brim {

namespace {

const QString engineStateKey = QStringLiteral("engineState");
const QString lastSyncDateKey = QStringLiteral("lastSyncDate");
const QString pendingDeletionsKey = QStringLiteral("pendingDeletions");
const QString pendingSavesKey = QStringLiteral("pendingSaves");
const QString systemFieldsKey = QStringLiteral("systemFields");

// Writes the compact JSON of the state. Every string written is Base64, a UUID or a date, so the
// only character to escape is "/".
class Writer {
public:
    void key(const QString& name) {
        out_ += first_ ? '{' : ',';
        first_ = false;
        string(name.toLatin1());
        out_ += ':';
    }
    void string(const QByteArray& ascii) {
        out_ += '"';
        for (const char c : ascii) {
            if (c == '/') out_ += '\\';
            out_ += c;
        }
        out_ += '"';
    }
    void strings(const QList<QByteArray>& values) {
        out_ += '[';
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0) out_ += ',';
            string(values[i]);
        }
        out_ += ']';
    }
    QByteArray finish() {
        out_ += first_ ? "{}" : "}";
        return std::move(out_);
    }

private:
    QByteArray out_;
    bool first_ = true;
};

QByteArray idText(const QUuid& id) { return json::uuidString(id).toLatin1(); }

QList<QByteArray> sortedIds(const QSet<QUuid>& ids) {
    QList<QByteArray> texts;
    texts.reserve(ids.size());
    for (const QUuid& id : ids) texts.append(idText(id));
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::optional<QByteArray> fromBase64(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<QSet<QUuid>> idSet(const QJsonValue& value) {
    auto ids = json::arrayOf(value, json::uuid);
    if (!ids) return std::nullopt;
    return QSet<QUuid>(ids.value().cbegin(), ids.value().cend());
}

// The flat array id, fields, id, fields...; none when an element is of the wrong kind.
std::optional<QHash<QUuid, QByteArray>> systemFieldsMap(const QJsonArray& flat) {
    QHash<QUuid, QByteArray> map;
    map.reserve(flat.size() / 2);
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2) {
        auto id = json::uuid(flat.at(i));
        const std::optional<QByteArray> fields = fromBase64(flat.at(i + 1));
        if (!id || !fields) return std::nullopt;
        map.insert(id.value(), *fields);
    }
    return map;
}

std::optional<CloudSyncState> read(const QByteArray& data) {
    const std::optional<QJsonValue> root = parseJson(data);
    if (!root || !root->isObject()) return std::nullopt;
    const QJsonObject object = root->toObject();
    CloudSyncState state;

    if (const QJsonValue engine = object.value(engineStateKey); !engine.isUndefined() && !engine.isNull()) {
        state.engineState = fromBase64(engine);
        if (!state.engineState) return std::nullopt;
    }
    if (const QJsonValue date = object.value(lastSyncDateKey); !date.isUndefined() && !date.isNull()) {
        auto parsed = json::date(date);
        if (!parsed) return std::nullopt;
        state.lastSyncDate = parsed.value();
    }

    std::optional<QSet<QUuid>> saves = idSet(object.value(pendingSavesKey));
    std::optional<QSet<QUuid>> deletions = idSet(object.value(pendingDeletionsKey));
    const QJsonValue fields = object.value(systemFieldsKey);
    if (!saves || !deletions || !fields.isArray()) return std::nullopt;
    state.pendingSaves = std::move(*saves);
    state.pendingDeletions = std::move(*deletions);

    const QJsonArray flat = fields.toArray();
    // An odd length leaves the pairs in doubt: drop the system fields alone. The server hands
    // them back with the next records, and the pending work is kept.
    if (flat.size() % 2 == 0) {
        std::optional<QHash<QUuid, QByteArray>> map = systemFieldsMap(flat);
        if (!map) return std::nullopt;
        state.systemFields = std::move(*map);
    }
    return state;
}

}  // namespace

Result<QByteArray, JsonEncodingError> CloudSyncState::encode() const {
    Writer writer;
    if (engineState) {
        writer.key(engineStateKey);
        writer.string(engineState->toBase64());
    }
    if (lastSyncDate) {
        const std::optional<QString> date = isoDateString(*lastSyncDate);
        if (!date) return JsonEncodingError{QStringLiteral("Date de synchronisation impossible à écrire")};
        writer.key(lastSyncDateKey);
        writer.string(date->toLatin1());
    }
    writer.key(pendingDeletionsKey);
    writer.strings(sortedIds(pendingDeletions));
    writer.key(pendingSavesKey);
    writer.strings(sortedIds(pendingSaves));

    QList<std::pair<QByteArray, QByteArray>> entries;  // id text, fields
    entries.reserve(systemFields.size());
    for (auto it = systemFields.cbegin(); it != systemFields.cend(); ++it) entries.append({idText(it.key()), it.value()});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QByteArray> flat;
    flat.reserve(entries.size() * 2);
    for (const auto& [id, fields] : entries) {
        flat.append(id);
        flat.append(fields.toBase64());
    }
    writer.key(systemFieldsKey);
    writer.strings(flat);
    return writer.finish();
}

CloudSyncState CloudSyncState::decode(const QByteArray& data) { return read(data).value_or(CloudSyncState{}); }

}  // namespace brim
