#pragma once
// The seam between the sync engine and a server: what the engine asks of a user's private database.
//
// Every call is made on the executor (the serial loop the engine runs on) and answers through its
// reply, later, in a task of that executor: never inside the call, never on another thread, and
// exactly once unless the backend is destroyed first. A backend may answer a request whole (an
// error for the request: nothing was done, or nobody knows) or item by item (one result per item,
// in the order of the request).
//
// Change tokens are the backend's own bytes: the engine stores them and hands them back, and reads
// nothing in them. A token the backend no longer accepts (too old, of an earlier generation of the
// zone, of another account) gives changeTokenExpired; the engine then starts again from no token.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "platform/result.h"
#include "sync/records/record.h"
#include "sync/records/record_error.h"
#include "sync/records/record_ids.h"

namespace brim::records {

enum class AccountStatus {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// The account of the device: its status and, when available, who it is.
struct AccountInfo {
    AccountStatus status = AccountStatus::noAccount;
    QString userID;  // empty unless available

    friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

struct ChangeToken {
    QByteArray data;
    friend bool operator==(const ChangeToken&, const ChangeToken&) = default;
};

enum class ZoneDeletionReason {
    deleted,             // a client deleted it
    purged,              // the user deleted the data; saves give userDeletedZone until it is made again
    encryptedDataReset,  // the user reset the encrypted data; everything must be sent again
};

struct ZoneDeletion {
    RecordZoneID zoneID;
    ZoneDeletionReason reason = ZoneDeletionReason::deleted;
    friend bool operator==(const ZoneDeletion&, const ZoneDeletion&) = default;
};

// Zones made, changed or deleted since a token. A zone deleted and made again since then is in
// both lists.
struct DatabaseChanges {
    QList<RecordZoneID> modifiedZoneIDs;
    QList<ZoneDeletion> deletions;
    ChangeToken token;        // where the next request goes on from
    bool moreComing = false;  // ask again with `token` for the rest
};

struct RecordDeletion {
    RecordID recordID;
    QString recordType;
    friend bool operator==(const RecordDeletion&, const RecordDeletion&) = default;
};

// The largest record a backend stores or reads, in the bytes of its stored form. Sender and
// receiver hold to the same figure: a save over it is refused (limitExceeded) before it is sent,
// and a stored record over it is unreadable.
inline constexpr qint64 maxRecordBytes = 1024 * 1024;

// Records saved (their current version, with system fields) and deleted in a zone since a token.
// Without a token: every record of the zone and no deletions.
struct ZoneChanges {
    QList<Record> modifications;
    QList<RecordDeletion> deletions;
    // Records the zone holds but the backend could not read (they do not decode, or are over
    // maxRecordBytes). They exist: never take one for a deletion. A fetch without a token lists
    // every one of them again, and a fetch with a token lists one again once it has changed.
    QList<RecordID> unreadable;
    ChangeToken token;
    bool moreComing = false;
};

// One result per item, in the order of the request.
struct ZoneModifyResults {
    QList<Result<Ok, RecordError>> saves;
    QList<Result<Ok, RecordError>> deletions;
};

// A save gives the record as the server now holds it (new system fields), or:
// - limitExceeded, before anything is sent, when its stored form is over maxRecordBytes;
// - serverRecordChanged with the server's record, when the save names another version than the
//   server's (a stale change tag, or no tag over an existing record);
// - unknownItem when it names a version of a record that the server no longer has;
// - zoneNotFound or userDeletedZone when the zone is missing; quotaExceeded when it does not fit.
// A deletion of a record the server does not have gives unknownItem.
struct RecordModifyResults {
    QList<Result<Record, RecordError>> saves;
    QList<Result<Ok, RecordError>> deletions;
};

template <typename T>
using Reply = std::function<void(Result<T, RecordError>)>;

class Backend {
public:
    virtual ~Backend() = default;

    virtual void fetchAccount(Reply<AccountInfo> reply) = 0;
    virtual void fetchDatabaseChanges(std::optional<ChangeToken> since, Reply<DatabaseChanges> reply) = 0;
    // zoneNotFound or userDeletedZone when the zone is missing.
    virtual void fetchZoneChanges(RecordZoneID zoneID, std::optional<ChangeToken> since, Reply<ZoneChanges> reply) = 0;
    // Saving a zone that exists changes nothing; deleting one that does not gives zoneNotFound.
    virtual void modifyZones(QList<RecordZoneID> saves, QList<RecordZoneID> deletions, Reply<ZoneModifyResults> reply) = 0;
    virtual void modifyRecords(QList<Record> saves, QList<RecordID> deletions, Reply<RecordModifyResults> reply) = 0;

    // Called on the executor whenever the device's account may have changed (sign-in, sign-out,
    // another account). One handler; an empty one removes it.
    virtual void setAccountChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace brim::records
