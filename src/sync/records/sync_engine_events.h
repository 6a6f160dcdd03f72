#pragma once
// What a sync engine tells its delegate: a closed set of events.

#include <QList>

#include <variant>

#include "sync/records/backend.h"
#include "sync/records/record.h"
#include "sync/records/record_error.h"
#include "sync/records/record_ids.h"
#include "sync/records/sync_engine_state.h"

namespace brim::records {

// The state changed (a token, the pending changes, the account); keep this serialisation.
struct StateUpdateEvent {
    SyncEngineStateSerialization stateSerialization;
};

struct AccountChangeEvent {
    enum class Type { signIn, signOut, switchAccounts };
    Type changeType = Type::signIn;
};

struct FetchedDatabaseChangesEvent {
    QList<RecordZoneID> modifications;
    QList<ZoneDeletion> deletions;
};

// One page of a zone's changes. The first page of a fetch from the zone's beginning (without a
// token) is reported even when it holds nothing: the delegate learns that the zone exists and that
// it was listed whole.
struct FetchedRecordZoneChangesEvent {
    RecordZoneID zoneID;
    QList<Record> modifications;
    QList<RecordDeletion> deletions;
    // Records the zone holds but the server could not hand out (ZoneChanges::unreadable): they
    // exist, and are no deletion.
    QList<RecordID> unreadable;
};

struct FailedZoneChange {
    RecordZoneID zoneID;
    RecordError error;
};

struct SentDatabaseChangesEvent {
    QList<RecordZoneID> savedZones;
    QList<FailedZoneChange> failedZoneSaves;
    QList<RecordZoneID> deletedZoneIDs;
    QList<FailedZoneChange> failedZoneDeletes;
};

struct FailedRecordSave {
    Record record;  // as it was sent
    RecordError error;
};

struct FailedRecordDeletion {
    RecordID recordID;
    RecordError error;
};

struct SentRecordZoneChangesEvent {
    QList<Record> savedRecords;  // as the server holds them now
    QList<FailedRecordSave> failedRecordSaves;
    QList<RecordID> deletedRecordIDs;
    QList<FailedRecordDeletion> failedRecordDeletes;
};

struct WillFetchChangesEvent {};
struct DidFetchChangesEvent {};
struct WillSendChangesEvent {};
struct DidSendChangesEvent {};

using SyncEngineEvent = std::variant<StateUpdateEvent, AccountChangeEvent, FetchedDatabaseChangesEvent,
                                     FetchedRecordZoneChangesEvent, SentDatabaseChangesEvent, SentRecordZoneChangesEvent,
                                     WillFetchChangesEvent, DidFetchChangesEvent, WillSendChangesEvent, DidSendChangesEvent>;

}  // namespace brim::records
