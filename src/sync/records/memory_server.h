#pragma once
// A record server in memory, for tests and simulations: several devices, one account per device,
// one private database per user, and faults on demand.
//
// Each device is a Backend. A device signed in as a user reaches that user's database; a device
// without an available account gets notAuthenticated (restricted: managedAccountRestricted,
// temporarily unavailable: accountTemporarilyUnavailable) for every request but the account's.
//
// The database:
// - Zones have a generation: a zone made again after a deletion starts the next one, and every
//   change token and change tag of an earlier generation is stale.
// - Every saved version of a record gets a new change tag. A save must name the version it
//   replaces (see Backend): otherwise serverRecordChanged with the server's record, or unknownItem
//   for a version of a record that no longer exists.
// - A deleted record leaves a tombstone (its id and type), which the zone's changes report.
// - A zone that is missing gives zoneNotFound, or userDeletedZone after the user deleted it
//   (ZoneDeletionReason::purged), until a client makes it again.
// - A user may have a quota: the total size of the user's records (Record::size). A save that
//   would pass it gives quotaExceeded.
// - A save of a record whose size (Record::size) is over maxRecordBytes gives limitExceeded and
//   changes nothing.
// - Zone changes come in pages of `maxChangesPerFetch` (records, tombstones and unreadable records
//   together).
// - A record may be unreadable (setUnreadable): zone changes name it in `unreadable` instead of
//   handing it out, and a save that does not name its version conflicts with a record that has
//   its system fields and no fields. A save over it makes it readable again.
//
// Faults:
// - addFault: the next `count` matching requests fail whole with `code` and change nothing; or,
//   with `loseResponse`, they are carried out and their answer is lost (networkFailure).
// - failRecord: saves and deletions of a record name fail with `code`, `times` times (or always).
// - pause: requests (all of them, or those of one kind) wait, unanswered and not carried out,
//   until resume.
// Requests for the account are answered by the device itself: no fault and no pause touches them.
//
// Every request, as the server carries it out, is appended to requestLog().
//
// Replies come in later tasks of the loop given at construction, which is the executor of every
// engine that uses the server.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

#include "platform/main_loop.h"
#include "sync/records/backend.h"

namespace brim::records {

class MemoryServer {
public:
    enum class RequestKind { account, databaseChanges, zoneChanges, modifyZones, modifyRecords };

    struct LoggedRequest {
        QString device;
        QString user;  // empty when the device had no account
        RequestKind kind = RequestKind::account;
        // zoneChanges: the zone's name; modifyZones and modifyRecords: "save:NAME", "delete:NAME".
        QStringList items;
        std::optional<ErrorCode> error;  // the whole request failed with this code
        bool responseLost = false;       // carried out, answer lost
    };

    struct Fault {
        ErrorCode code = ErrorCode::networkFailure;
        int count = 1;
        QString device;                   // empty: any device
        std::optional<RequestKind> kind;  // none: any request but the account's
        bool loseResponse = false;
    };

    explicit MemoryServer(MainLoop& loop);
    ~MemoryServer();
    MemoryServer(const MemoryServer&) = delete;
    MemoryServer& operator=(const MemoryServer&) = delete;

    // The device's endpoint, made signed out on first use; it lives as long as the server.
    Backend& device(const QString& name);

    // Accounts. Each change that alters the device's account tells the device's handler.
    void signIn(const QString& device, const QString& user);  // also switches from another user
    void signOut(const QString& device);
    // The account is there but cannot be used (restricted, temporarily unavailable), or its
    // status is unknown.
    void setAccountStatus(const QString& device, AccountStatus status);
    AccountInfo account(const QString& device) const;

    // What the server holds.
    bool hasZone(const QString& user, const RecordZoneID& zoneID) const;
    std::optional<Record> record(const QString& user, const RecordID& id) const;
    QList<Record> records(const QString& user, const RecordZoneID& zoneID) const;
    qint64 usedBytes(const QString& user) const;

    // Changes made on the server's side, outside any client.
    void deleteZone(const QString& user, const RecordZoneID& zoneID, ZoneDeletionReason reason);
    // The record becomes unreadable (its stored form mangled, or grown past maxRecordBytes), or
    // readable again: either way a new version, with a new change tag. False when there is no
    // such record.
    bool setUnreadable(const QString& user, const RecordID& id, bool unreadable);
    bool isUnreadable(const QString& user, const RecordID& id) const;
    // Removes a record the way someone deleting its file from a shared folder would: a fetch
    // whose token knew the record lists its deletion, one whose token predates the record lists
    // nothing, and only a listing of the whole zone shows that it is gone.
    bool removeRecord(const QString& user, const RecordID& id);
    void setQuota(const QString& user, std::optional<qint64> bytes);
    void setMaxChangesPerFetch(int count);

    void addFault(Fault fault);
    void failNextRequests(int count, ErrorCode code, const QString& device = {});
    void loseNextResponses(int count, const QString& device = {});
    void failRecord(const QString& recordName, ErrorCode code, int times = -1);
    void clearFaults();
    void pause(std::optional<RequestKind> only = std::nullopt);
    void resume();
    int waitingRequestCount() const;

    const QList<LoggedRequest>& requestLog() const { return log_; }
    void clearRequestLog() { log_.clear(); }

private:
    class Device;
    struct UserDatabase;
    struct Zone;
    struct RecordFault {
        ErrorCode code;
        int remaining;  // negative: always
    };

    Device& deviceNamed(const QString& name);
    UserDatabase& database(const QString& user);
    const UserDatabase* findDatabase(const QString& user) const;

    // Carries out one request of `device` (or keeps it while paused) and posts the reply.
    template <typename T, typename Apply>
    void serve(Device& device, RequestKind kind, QStringList items, Apply apply, Reply<T> reply);
    std::optional<Fault> takeFault(const QString& device, RequestKind kind);
    std::optional<RecordError> takeRecordFault(const QString& recordName);

    Result<DatabaseChanges, RecordError> databaseChanges(const QString& user, const std::optional<ChangeToken>& since);
    Result<ZoneChanges, RecordError> zoneChanges(const QString& user, const RecordZoneID& zoneID, const std::optional<ChangeToken>& since);
    ZoneModifyResults modifyZones(const QString& user, const QList<RecordZoneID>& saves, const QList<RecordZoneID>& deletions);
    RecordModifyResults modifyRecords(const QString& user, const QList<Record>& saves, const QList<RecordID>& deletions);
    Result<Record, RecordError> saveRecord(UserDatabase& db, const Record& record);
    Result<Ok, RecordError> deleteRecord(UserDatabase& db, const RecordID& id);
    // The record leaves a tombstone; `bornSeq`: listed only to tokens taken once it existed.
    void eraseRecord(UserDatabase& db, Zone& zone, const QString& recordName, std::optional<qint64> bornSeq);
    RecordError zoneMissing(const UserDatabase& db, const RecordZoneID& zoneID) const;
    void removeZone(UserDatabase& db, const RecordZoneID& zoneID, ZoneDeletionReason reason);

    MainLoop& loop_;
    std::map<QString, std::unique_ptr<Device>> devices_;
    std::map<QString, std::unique_ptr<UserDatabase>> users_;
    QList<Fault> faults_;
    QMap<QString, RecordFault> recordFaults_;
    bool paused_ = false;
    std::optional<RequestKind> pausedKind_;  // none: every kind waits
    QList<std::function<void()>> waiting_;
    QList<LoggedRequest> log_;
    int maxChangesPerFetch_ = 200;
    qint64 nextTag_ = 0;
};

}  // namespace brim::records
