#pragma once
// What a sync engine remembers between runs: the account it works for, the change tokens it has
// fetched up to, the zones it still has to fetch, and the changes it still has to send.
//
// The serialisation is a value with a JSON form, which a client keeps and hands to the next engine.
// Its JSON is one object, read strictly: every member below is required except "user" and
// "databaseToken", no other member is allowed, tokens are standard Base64, names are never empty,
// and "format" must be 1.
//   {"format":1, "user":"...", "databaseToken":"<Base64>",
//    "zoneTokens":[{"zone":"...","owner":"...","token":"<Base64>"}, ...],
//    "zonesToFetch":[{"zone":"...","owner":"..."}, ...],
//    "pendingDatabaseChanges":[{"change":"saveZone"|"deleteZone","zone":"...","owner":"..."}, ...],
//    "pendingRecordZoneChanges":[{"change":"saveRecord"|"deleteRecord","record":"...","zone":"...",
//                                 "owner":"..."}, ...]}

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

#include "sync/records/backend.h"
#include "sync/records/record_ids.h"

namespace brim::records {

struct PendingDatabaseChange {
    enum class Type { saveZone, deleteZone };
    Type type = Type::saveZone;
    RecordZoneID zoneID;

    static PendingDatabaseChange saveZone(RecordZoneID zone) { return {Type::saveZone, std::move(zone)}; }
    static PendingDatabaseChange deleteZone(RecordZoneID zone) { return {Type::deleteZone, std::move(zone)}; }
    friend bool operator==(const PendingDatabaseChange&, const PendingDatabaseChange&) = default;
};

struct PendingRecordZoneChange {
    enum class Type { saveRecord, deleteRecord };
    Type type = Type::saveRecord;
    RecordID recordID;

    static PendingRecordZoneChange saveRecord(RecordID id) { return {Type::saveRecord, std::move(id)}; }
    static PendingRecordZoneChange deleteRecord(RecordID id) { return {Type::deleteRecord, std::move(id)}; }
    friend bool operator==(const PendingRecordZoneChange&, const PendingRecordZoneChange&) = default;
};

struct SyncEngineStateSerialization {
    std::optional<QString> userID;  // the account the rest belongs to; none before the first check
    std::optional<ChangeToken> databaseToken;
    QMap<RecordZoneID, ChangeToken> zoneTokens;
    QList<RecordZoneID> zonesToFetch;  // reported changed, not yet fetched to the end
    QList<PendingDatabaseChange> pendingDatabaseChanges;
    QList<PendingRecordZoneChange> pendingRecordZoneChanges;

    QByteArray toJson() const;
    // None unless the bytes are exactly the form above.
    static std::optional<SyncEngineStateSerialization> fromJson(const QByteArray& json);

    friend bool operator==(const SyncEngineStateSerialization&, const SyncEngineStateSerialization&) = default;
};

// The live state of one engine. The pending changes are ordered sets: adding a change that is
// there already, or removing one that is not, changes nothing. Every real change is reported to
// the engine, which emits a state update.
class SyncEngineState {
public:
    const QList<PendingDatabaseChange>& pendingDatabaseChanges() const { return data_.pendingDatabaseChanges; }
    const QList<PendingRecordZoneChange>& pendingRecordZoneChanges() const { return data_.pendingRecordZoneChanges; }

    void add(const QList<PendingDatabaseChange>& changes);
    void remove(const QList<PendingDatabaseChange>& changes);
    void add(const QList<PendingRecordZoneChange>& changes);
    void remove(const QList<PendingRecordZoneChange>& changes);

    const SyncEngineStateSerialization& serialization() const { return data_; }

private:
    friend class SyncEngine;
    enum class Change { tokens, pendingAdded, pendingRemoved };

    SyncEngineState(SyncEngineStateSerialization data, std::function<void(Change)> changed)
        : data_(std::move(data)), changed_(std::move(changed)) {}
    // For the engine: `edit` may change anything; a state update follows when it did.
    void update(Change kind, const std::function<void(SyncEngineStateSerialization&)>& edit);

    SyncEngineStateSerialization data_;
    std::function<void(Change)> changed_;
};

}  // namespace brim::records
