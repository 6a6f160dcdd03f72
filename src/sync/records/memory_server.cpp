/*
 * Keeps each user's zones and records in memory and answers the requests of simulated devices
 * against them. A device method packs its work into a closure and hands it to serve, which applies
 * pauses, injected faults and the account check, runs the closure on the user's database at once
 * and posts only the reply to the loop. Two kinds of counter drive the change feeds: one per
 * database orders changes to zones, one per zone orders changes to records, and a change to a
 * record must advance both. Change tokens carry a counter value, and a fetch lists what has a
 * higher one.
 */
#include "sync/records/memory_server.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "platform/json_reader.h"

namespace brim::records {

// --- the stored data

struct MemoryServer::Zone {
    // A record name is in a zone's records or in its tombstones, not in both: saveRecord drops the
    // tombstone and eraseRecord drops the record. Overwriting keeps bornSeq, while a record saved
    // again after its deletion gets a new one.
    struct Stored {
        Record record;
        qint64 changeSeq = 0;
        qint64 bornSeq = 0;  // of the save that made the record
        bool unreadable = false;
    };
    struct Tombstone {
        QString recordType;
        qint64 changeSeq = 0;
        // For a record removed like a file: listed only to tokens taken once it existed.
        std::optional<qint64> bornSeq;
    };
    // Starts at 1 for a zone name that is new to the database. It is part of zone tokens and of
    // each record's system fields, which is what makes those of an earlier generation fail to
    // match.
    qint64 generation = 1;
    qint64 changeSeq = 0;    // of the last change inside the zone
    // Compared with database tokens, whereas changeSeq is compared with zone tokens. The two
    // values are unrelated and must not be mixed.
    qint64 databaseSeq = 0;  // of the last change of the zone in its database
    QMap<QString, Stored> records;
    QMap<QString, Tombstone> tombstones;
};

struct MemoryServer::UserDatabase {
    struct LoggedDeletion {
        ZoneDeletion deletion;
        qint64 databaseSeq = 0;
    };
    qint64 databaseSeq = 0;
    QMap<RecordZoneID, Zone> zones;
    // Entries stay after the zone is made again, and the next removal overwrites them. An entry in
    // deletionReasons, by contrast, goes as soon as the zone is back.
    QMap<RecordZoneID, qint64> lastGeneration;              // of zones that were deleted
    QMap<RecordZoneID, ZoneDeletionReason> deletionReasons;  // of zones that are missing now
    // Kept in rising databaseSeq order, because removeZone appends with a fresh number. Entries
    // survive the zone being made again, so one fetch can report a zone both as deleted and as
    // modified.
    QList<LoggedDeletion> deletions;
    std::optional<qint64> quota;

    // Added up afresh on each call, so there is no running total to keep in step. Unreadable
    // records count with their full stored size.
    qint64 usedBytes() const {
        qint64 total = 0;
        for (const Zone& zone : zones)
            for (const Zone::Stored& stored : zone.records) total += stored.record.size();
        return total;
    }
};

// --- tokens: compact JSON that names the user (and the zone and its generation)

namespace {

ChangeToken makeToken(QJsonObject fields) { return ChangeToken{QJsonDocument(fields).toJson(QJsonDocument::Compact)}; }

// The sequence number in `token` when it is one of `expected`'s kind (all members but "s" equal).
std::optional<qint64> tokenSeq(const ChangeToken& token, QJsonObject expected) {
    const auto document = readJsonDocument(token.data);
    if (!document || !document.value().isObject()) return std::nullopt;
    QJsonObject fields = document.value().object();
    const QJsonValue seq = fields.take(QStringLiteral("s"));
    // "s" has been taken out by now, so the rest must match exactly: a zone token with "g" 1 fails
    // once the zone is at generation 2.
    if (fields != expected || !seq.isDouble()) return std::nullopt;
    const double value = seq.toDouble();
    // Refuses negative and fractional numbers: 3.5 is cast to 3, which differs from 3.5.
    if (value < 0 || value != static_cast<double>(static_cast<qint64>(value))) return std::nullopt;
    return static_cast<qint64>(value);
}

QJsonObject databaseTokenFields(const QString& user) {
    return QJsonObject{{QStringLiteral("k"), QStringLiteral("database")}, {QStringLiteral("u"), user}};
}

QJsonObject zoneTokenFields(const QString& user, const RecordZoneID& zoneID, qint64 generation) {
    return QJsonObject{{QStringLiteral("k"), QStringLiteral("zone")},
                       {QStringLiteral("u"), user},
                       {QStringLiteral("z"), zoneID.zoneName},
                       {QStringLiteral("o"), zoneID.ownerName},
                       {QStringLiteral("g"), generation}};
}

RecordError expired() { return RecordError::of(ErrorCode::changeTokenExpired); }

// Returns nothing when requests may go ahead. The two statuses that break out of the switch share
// notAuthenticated with any value the switch does not list.
std::optional<ErrorCode> unusableAccount(const AccountInfo& account) {
    switch (account.status) {
    case AccountStatus::available: return std::nullopt;
    case AccountStatus::restricted: return ErrorCode::managedAccountRestricted;
    case AccountStatus::temporarilyUnavailable: return ErrorCode::accountTemporarilyUnavailable;
    case AccountStatus::noAccount:
    case AccountStatus::couldNotDetermine: break;
    }
    return ErrorCode::notAuthenticated;
}

}  // namespace

// --- devices

class MemoryServer::Device final : public Backend {
public:
    Device(MemoryServer& server, QString name) : server_(server), name_(std::move(name)) {}

    const QString& name() const { return name_; }
    AccountInfo account;

    // Callers must store the new account first. The handler is copied into the task, so replacing
    // it before the task runs does not redirect a notice already posted.
    void accountChanged() {
        if (!handler_) return;
        server_.loop_.post([handler = handler_] { handler(); });
    }

    void fetchAccount(Reply<AccountInfo> reply) override {
        server_.log_.append(LoggedRequest{name_, account.userID, RequestKind::account, {}, std::nullopt, false});
        // The account is copied at the time of the call, so a sign-out before the reply runs does
        // not show in the answer.
        server_.loop_.post([reply = std::move(reply), info = account] { reply(info); });
    }

    void fetchDatabaseChanges(std::optional<ChangeToken> since, Reply<DatabaseChanges> reply) override {
        server_.serve<DatabaseChanges>(
            *this, RequestKind::databaseChanges, {},
            [this, since](const QString& user) { return server_.databaseChanges(user, since); }, std::move(reply));
    }

    void fetchZoneChanges(RecordZoneID zoneID, std::optional<ChangeToken> since, Reply<ZoneChanges> reply) override {
        server_.serve<ZoneChanges>(
            *this, RequestKind::zoneChanges, {zoneID.zoneName},
            [this, zoneID, since](const QString& user) { return server_.zoneChanges(user, zoneID, since); }, std::move(reply));
    }

    void modifyZones(QList<RecordZoneID> saves, QList<RecordZoneID> deletions, Reply<ZoneModifyResults> reply) override {
        QStringList items;
        for (const RecordZoneID& zoneID : saves) items << QStringLiteral("save:") + zoneID.zoneName;
        for (const RecordZoneID& zoneID : deletions) items << QStringLiteral("delete:") + zoneID.zoneName;
        server_.serve<ZoneModifyResults>(
            *this, RequestKind::modifyZones, items,
            [this, saves, deletions](const QString& user) -> Result<ZoneModifyResults, RecordError> {
                return server_.modifyZones(user, saves, deletions);
            },
            std::move(reply));
    }

    void modifyRecords(QList<Record> saves, QList<RecordID> deletions, Reply<RecordModifyResults> reply) override {
        QStringList items;
        for (const Record& record : saves) items << QStringLiteral("save:") + record.recordID().recordName;
        for (const RecordID& id : deletions) items << QStringLiteral("delete:") + id.recordName;
        server_.serve<RecordModifyResults>(
            *this, RequestKind::modifyRecords, items,
            [this, saves, deletions](const QString& user) -> Result<RecordModifyResults, RecordError> {
                return server_.modifyRecords(user, saves, deletions);
            },
            std::move(reply));
    }

    void setAccountChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    MemoryServer& server_;
    QString name_;
    std::function<void()> handler_;
};

MemoryServer::MemoryServer(MainLoop& loop) : loop_(loop) {}

// Defined here because the header only declares Device and UserDatabase, and destroying a
// unique_ptr needs the complete type.
MemoryServer::~MemoryServer() = default;

Backend& MemoryServer::device(const QString& name) { return deviceNamed(name); }

MemoryServer::Device& MemoryServer::deviceNamed(const QString& name) {
    // The map lookup creates an empty slot for a new name, filled just below. The device lives on
    // the heap, so references to it stay valid as more are added.
    auto& slot = devices_[name];
    if (!slot) slot = std::make_unique<Device>(*this, name);
    return *slot;
}

void MemoryServer::signIn(const QString& device, const QString& user) {
    Device& d = deviceNamed(device);
    const AccountInfo account{AccountStatus::available, user};
    // Signing in again as the same user changes nothing and posts no notice.
    if (d.account == account) return;
    d.account = account;
    d.accountChanged();
}

void MemoryServer::signOut(const QString& device) { setAccountStatus(device, AccountStatus::noAccount); }

void MemoryServer::setAccountStatus(const QString& device, AccountStatus status) {
    Device& d = deviceNamed(device);
    // The user ID is kept only under the available status. Any other status drops it, and it takes
    // signIn to name a user again.
    const AccountInfo account{status, status == AccountStatus::available ? d.account.userID : QString()};
    if (d.account == account) return;
    d.account = account;
    d.accountChanged();
}

AccountInfo MemoryServer::account(const QString& device) const {
    const auto it = devices_.find(device);
    return it == devices_.end() ? AccountInfo{} : it->second->account;
}

// --- what the server holds

MemoryServer::UserDatabase& MemoryServer::database(const QString& user) {
    // Makes an empty database on first use. The const queries go through findDatabase instead,
    // which creates nothing.
    auto& slot = users_[user];
    if (!slot) slot = std::make_unique<UserDatabase>();
    return *slot;
}

const MemoryServer::UserDatabase* MemoryServer::findDatabase(const QString& user) const {
    const auto it = users_.find(user);
    return it == users_.end() ? nullptr : it->second.get();
}

bool MemoryServer::hasZone(const QString& user, const RecordZoneID& zoneID) const {
    const UserDatabase* db = findDatabase(user);
    return db && db->zones.contains(zoneID);
}

std::optional<Record> MemoryServer::record(const QString& user, const RecordID& id) const {
    const UserDatabase* db = findDatabase(user);
    if (!db || !db->zones.contains(id.zoneID)) return std::nullopt;
    const Zone& zone = *db->zones.constFind(id.zoneID);
    const auto it = zone.records.constFind(id.recordName);
    if (it == zone.records.constEnd()) return std::nullopt;
    // An unreadable record is returned in full here; isUnreadable tells the two apart.
    return it->record;
}

QList<Record> MemoryServer::records(const QString& user, const RecordZoneID& zoneID) const {
    QList<Record> out;
    const UserDatabase* db = findDatabase(user);
    if (!db || !db->zones.contains(zoneID)) return out;
    for (const Zone::Stored& stored : db->zones.constFind(zoneID)->records) out.append(stored.record);
    return out;
}

qint64 MemoryServer::usedBytes(const QString& user) const {
    const UserDatabase* db = findDatabase(user);
    return db ? db->usedBytes() : 0;
}

void MemoryServer::deleteZone(const QString& user, const RecordZoneID& zoneID, ZoneDeletionReason reason) {
    UserDatabase& db = database(user);
    // For a missing zone nothing is logged and the reason of an earlier deletion stays as it was.
    if (db.zones.contains(zoneID)) removeZone(db, zoneID, reason);
}

bool MemoryServer::setUnreadable(const QString& user, const RecordID& id, bool unreadable) {
    UserDatabase& db = database(user);
    // Checked first because operator[] on the next line would insert an empty zone for an unknown
    // ID.
    if (!db.zones.contains(id.zoneID)) return false;
    Zone& zone = db.zones[id.zoneID];
    const auto stored = zone.records.find(id.recordName);
    if (stored == zone.records.end()) return false;
    stored->unreadable = unreadable;
    // The new tag makes the version a client holds out of date, even if the flag did not change.
    // Tags come from one counter for the whole server, so no two versions share one, whatever
    // their user or zone.
    stored->record.setSystemFields(SystemFields{QStringLiteral("t%1").arg(++nextTag_), zone.generation});
    // The first counter puts the record in the zone's changes, the second puts the zone in the
    // database's changes. Without the second, a client that begins with the database changes would
    // not be led to this zone.
    stored->changeSeq = ++zone.changeSeq;
    zone.databaseSeq = ++db.databaseSeq;
    return true;
}

bool MemoryServer::isUnreadable(const QString& user, const RecordID& id) const {
    const UserDatabase* db = findDatabase(user);
    if (!db || !db->zones.contains(id.zoneID)) return false;
    const Zone& zone = *db->zones.constFind(id.zoneID);
    const auto it = zone.records.constFind(id.recordName);
    return it != zone.records.constEnd() && it->unreadable;
}

bool MemoryServer::removeRecord(const QString& user, const RecordID& id) {
    UserDatabase& db = database(user);
    if (!db.zones.contains(id.zoneID)) return false;
    Zone& zone = db.zones[id.zoneID];
    const auto stored = zone.records.constFind(id.recordName);
    if (stored == zone.records.cend()) return false;
    // Passing bornSeq limits who hears of the removal. For a record born at 5 and removed at 8, a
    // token at 6 lists the deletion and a token at 4 does not.
    eraseRecord(db, zone, id.recordName, stored->bornSeq);
    return true;
}

// Lowering the quota below current use removes nothing; it only affects later saves. No value
// lifts the limit.
void MemoryServer::setQuota(const QString& user, std::optional<qint64> bytes) { database(user).quota = bytes; }

// At least 1, since a page size of 0 would give an empty page that claims more is coming, and
// zoneChanges reads the last entry of such a page.
void MemoryServer::setMaxChangesPerFetch(int count) { maxChangesPerFetch_ = std::max(count, 1); }

// --- faults

void MemoryServer::addFault(Fault fault) {
    // A count of 0 or less must not get in: takeFault removes a fault when its count falls to
    // exactly 0, so it would go on matching.
    if (fault.count > 0) faults_.append(std::move(fault));
}

void MemoryServer::failNextRequests(int count, ErrorCode code, const QString& device) {
    addFault(Fault{code, count, device, std::nullopt, false});
}

void MemoryServer::loseNextResponses(int count, const QString& device) {
    addFault(Fault{ErrorCode::networkFailure, count, device, std::nullopt, true});
}

void MemoryServer::failRecord(const QString& recordName, ErrorCode code, int times) {
    // Replaces an earlier fault for the same name. With 0 the call does nothing and an earlier
    // fault stays in force.
    if (times != 0) recordFaults_.insert(recordName, RecordFault{code, times});
}

void MemoryServer::clearFaults() {
    faults_.clear();
    recordFaults_.clear();
}

void MemoryServer::pause(std::optional<RequestKind> only) {
    paused_ = true;
    // A second pause replaces the filter, but requests that already wait keep waiting until
    // resume.
    pausedKind_ = only;
}

void MemoryServer::resume() {
    // Must be cleared before the loop: each closure calls serve again, which would put the request
    // back in the queue while paused_ is set. Requests run in the order they arrived.
    paused_ = false;
    for (const auto& request : std::exchange(waiting_, {})) request();
}

int MemoryServer::waitingRequestCount() const { return static_cast<int>(waiting_.size()); }

// The oldest fault that matches is used, and only that one is counted down. With two matching
// faults of counts 1 and 2, the first request takes the first fault and the next two take the
// second.
std::optional<MemoryServer::Fault> MemoryServer::takeFault(const QString& device, RequestKind kind) {
    for (qsizetype i = 0; i < faults_.size(); ++i) {
        Fault& fault = faults_[i];
        if (!fault.device.isEmpty() && fault.device != device) continue;
        if (fault.kind && *fault.kind != kind) continue;
        // A copy, because removeAt would leave the reference dangling.
        const Fault taken = fault;
        if (--fault.count == 0) faults_.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

std::optional<RecordError> MemoryServer::takeRecordFault(const QString& recordName) {
    const auto it = recordFaults_.find(recordName);
    if (it == recordFaults_.end()) return std::nullopt;
    const RecordError error = RecordError::of(it->code, QStringLiteral("injected"));
    // A negative count is never lowered, so the fault stays. A count of 2 goes to 1, then to 0,
    // when the entry is erased; the error is built before that because it reads the entry.
    if (it->remaining > 0 && --it->remaining == 0) recordFaults_.erase(it);
    return error;
}

template <typename T, typename Apply>
void MemoryServer::serve(Device& device, RequestKind kind, QStringList items, Apply apply, Reply<T> reply) {
    if (paused_ && (!pausedKind_ || *pausedKind_ == kind)) {
        // Waiting requests are neither logged nor charged a fault. On resume serve starts from the
        // top, so the account, the faults and the log entry are those of that moment.
        waiting_.append([this, &device, kind, items, apply, reply] { serve<T>(device, kind, items, apply, reply); });
        return;
    }
    LoggedRequest entry{device.name(), device.account.userID, kind, items, std::nullopt, false};
    // The entry is logged before the reply is posted, so the log already shows the request when
    // the reply runs. Fields of the entry must be set before this is called.
    const auto answer = [&](Result<T, RecordError> result) {
        if (!result) entry.error = result.error().code;
        log_.append(entry);
        loop_.post([reply, result = std::move(result)] { reply(result); });
    };
    const std::optional<Fault> fault = takeFault(device.name(), kind);
    if (fault && !fault->loseResponse) {
        answer(RecordError::of(fault->code, QStringLiteral("injected")));
        return;
    }
    if (const auto code = unusableAccount(device.account)) {
        answer(RecordError::of(*code));
        return;
    }
    // Changes take effect here, before the caller hears of them; only the answer is delayed.
    Result<T, RecordError> result = apply(device.account.userID);
    // Only a fault with loseResponse gets this far. The real result is dropped, including any
    // error in it, and the caller sees the fault's code while changes made by the work remain.
    if (fault) {
        entry.responseLost = true;
        answer(RecordError::of(fault->code, QStringLiteral("response lost")));
        return;
    }
    answer(std::move(result));
}

// --- requests

Result<DatabaseChanges, RecordError> MemoryServer::databaseChanges(const QString& user, const std::optional<ChangeToken>& since) {
    UserDatabase& db = database(user);
    std::optional<qint64> after;
    if (since) {
        after = tokenSeq(*since, databaseTokenFields(user));
        // A number above the current counter cannot have been handed out by this database, so it
        // is refused like a token that does not match.
        if (!after || *after > db.databaseSeq) return expired();
    }
    DatabaseChanges changes;
    // Without a token the caller has no earlier state, so just the existing zones are listed.
    if (after) {
        for (const auto& logged : std::as_const(db.deletions))
            if (logged.databaseSeq > *after) changes.deletions.append(logged.deletion);
    }
    QList<std::pair<qint64, RecordZoneID>> modified;
    for (auto it = db.zones.cbegin(); it != db.zones.cend(); ++it)
        if (!after || it->databaseSeq > *after) modified.append({it->databaseSeq, it.key()});
    // Oldest change first. Each step of databaseSeq is given to a single zone or deletion, so the
    // numbers do not tie.
    std::sort(modified.begin(), modified.end());
    for (const auto& entry : modified) changes.modifiedZoneIDs.append(entry.second);
    QJsonObject fields = databaseTokenFields(user);
    fields.insert(QStringLiteral("s"), db.databaseSeq);
    changes.token = makeToken(fields);
    return changes;
}

Result<ZoneChanges, RecordError> MemoryServer::zoneChanges(const QString& user, const RecordZoneID& zoneID,
                                                           const std::optional<ChangeToken>& since) {
    UserDatabase& db = database(user);
    if (!db.zones.contains(zoneID)) return zoneMissing(db, zoneID);
    const Zone& zone = *db.zones.constFind(zoneID);
    const QJsonObject tokenFields = zoneTokenFields(user, zoneID, zone.generation);
    std::optional<qint64> after;
    if (since) {
        after = tokenSeq(*since, tokenFields);
        if (!after || *after > zone.changeSeq) return expired();
    }
    struct Change {
        qint64 seq;
        QString name;
        bool deleted;
    };
    QList<Change> changes;
    // A record is listed once, under its latest change, however often it was saved since the
    // token.
    for (auto it = zone.records.cbegin(); it != zone.records.cend(); ++it)
        if (!after || it->changeSeq > *after) changes.append({it->changeSeq, it.key(), false});
    // A first fetch skips tombstones. Its later pages do carry a token, so they can list deletions
    // of records the caller was never given.
    if (after) {
        for (auto it = zone.tombstones.cbegin(); it != zone.tombstones.cend(); ++it)
            if (it->changeSeq > *after && (!it->bornSeq || *it->bornSeq <= *after)) changes.append({it->changeSeq, it.key(), true});
    }
    // Paging relies on this order, because a page's token means that everything up to its last
    // number was delivered.
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.seq < b.seq; });

    ZoneChanges result;
    // With changes 3, 5 and 9 and a page size of 2, the first page holds 3 and 5 and its token
    // says 5; the next fetch returns 9. Exactly two changes would fit and set no moreComing.
    result.moreComing = changes.size() > maxChangesPerFetch_;
    if (result.moreComing) changes.resize(maxChangesPerFetch_);
    for (const Change& change : std::as_const(changes)) {
        if (change.deleted) {
            result.deletions.append(RecordDeletion{RecordID{change.name, zoneID}, zone.tombstones.value(change.name).recordType});
            continue;
        }
        const Zone::Stored& stored = *zone.records.constFind(change.name);
        if (stored.unreadable) result.unreadable.append(stored.record.recordID());
        else result.modifications.append(stored.record);
    }
    QJsonObject fields = tokenFields;
    // The last page uses the zone's counter and not the last listed number: the list may be empty,
    // and a tombstone left out by its bornSeq can have a higher number.
    fields.insert(QStringLiteral("s"), result.moreComing ? changes.last().seq : zone.changeSeq);
    result.token = makeToken(fields);
    return result;
}

// Results stand in the order of the inputs. Saves run first, so a zone named in both lists ends up
// deleted.
ZoneModifyResults MemoryServer::modifyZones(const QString& user, const QList<RecordZoneID>& saves, const QList<RecordZoneID>& deletions) {
    UserDatabase& db = database(user);
    ZoneModifyResults results;
    for (const RecordZoneID& zoneID : saves) {
        // Saving a zone that exists succeeds and changes nothing, its records included.
        if (!db.zones.contains(zoneID)) {
            Zone zone;
            // 0 + 1 for a new name, 1 + 1 after the first deletion. The new zone counts its
            // changes from 0 again, so without the generation an old token at 3 would seem valid
            // once the new zone reached 3.
            zone.generation = db.lastGeneration.value(zoneID, 0) + 1;
            zone.databaseSeq = ++db.databaseSeq;
            db.zones.insert(zoneID, zone);
            db.deletionReasons.remove(zoneID);
        }
        results.saves.append(Ok{});
    }
    for (const RecordZoneID& zoneID : deletions) {
        if (!db.zones.contains(zoneID)) {
            results.deletions.append(zoneMissing(db, zoneID));
            continue;
        }
        removeZone(db, zoneID, ZoneDeletionReason::deleted);
        results.deletions.append(Ok{});
    }
    return results;
}

RecordModifyResults MemoryServer::modifyRecords(const QString& user, const QList<Record>& saves, const QList<RecordID>& deletions) {
    UserDatabase& db = database(user);
    RecordModifyResults results;
    // Each item stands alone: a failure neither stops the others nor undoes earlier ones. A record
    // both saved and deleted in one request ends up deleted.
    for (const Record& record : saves) results.saves.append(saveRecord(db, record));
    for (const RecordID& id : deletions) results.deletions.append(deleteRecord(db, id));
    return results;
}

// All checks come before the first change, so a refused save leaves the stored data as it was. The
// size check precedes the record fault, so an oversized save does not use one up.
Result<Record, RecordError> MemoryServer::saveRecord(UserDatabase& db, const Record& record) {
    const RecordID& id = record.recordID();
    if (record.size() > maxRecordBytes)
        return RecordError::of(ErrorCode::limitExceeded, QStringLiteral("%1 bytes, at most %2").arg(record.size()).arg(maxRecordBytes));
    if (auto fault = takeRecordFault(id.recordName)) return *fault;
    if (!db.zones.contains(id.zoneID)) return zoneMissing(db, id.zoneID);
    Zone& zone = db.zones[id.zoneID];
    const auto existing = zone.records.constFind(id.recordName);
    // A version is named by its tag within the zone's current generation.
    const bool namesCurrentVersion = existing != zone.records.constEnd() && !record.changeTag().isEmpty() &&
                                     record.systemFields() == existing->record.systemFields();
    if (existing != zone.records.constEnd() && !namesCurrentVersion) {
        // An unreadable version shows only what names it.
        Record shown = existing->record;
        if (existing->unreadable) {
            shown = Record(existing->record.recordType(), id);
            shown.setSystemFields(existing->record.systemFields());
        }
        return RecordError{ErrorCode::serverRecordChanged, QStringLiteral("the server holds another version"), shown, {}};
    }
    // With an empty tag the save goes on and creates the record.
    if (existing == zone.records.constEnd() && !record.changeTag().isEmpty())
        return RecordError::of(ErrorCode::unknownItem, QStringLiteral("the record no longer exists"));
    if (db.quota) {
        // The version being replaced gives its space back. With a quota of 100 and 90 in use,
        // replacing 30 bytes by 40 gives exactly 100 and passes; replacing them by 45 gives 105
        // and fails.
        const qint64 replaced = existing != zone.records.constEnd() ? existing->record.size() : 0;
        if (db.usedBytes() - replaced + record.size() > *db.quota) return RecordError::of(ErrorCode::quotaExceeded);
    }
    Record stored = record;
    stored.setSystemFields(SystemFields{QStringLiteral("t%1").arg(++nextTag_), zone.generation});
    const qint64 seq = ++zone.changeSeq;
    // Read before the insert below, which overwrites the entry that existing points to.
    const qint64 born = existing != zone.records.constEnd() ? existing->bornSeq : seq;
    zone.records.insert(id.recordName, Zone::Stored{stored, seq, born, false});
    // Otherwise the zone's changes could list the name both as a record and as a deletion.
    zone.tombstones.remove(id.recordName);
    zone.databaseSeq = ++db.databaseSeq;
    // Returned with its new tag, which the client has to send with its next save of this record.
    return stored;
}

// No version is compared: the deletion takes whatever version is stored, unlike a save.
Result<Ok, RecordError> MemoryServer::deleteRecord(UserDatabase& db, const RecordID& id) {
    if (auto fault = takeRecordFault(id.recordName)) return *fault;
    if (!db.zones.contains(id.zoneID)) return zoneMissing(db, id.zoneID);
    Zone& zone = db.zones[id.zoneID];
    if (!zone.records.contains(id.recordName)) return RecordError::of(ErrorCode::unknownItem, QStringLiteral("no such record"));
    // Without a bornSeq the deletion is listed to every older token of this zone generation, even
    // one from before the record existed.
    eraseRecord(db, zone, id.recordName, std::nullopt);
    return Ok{};
}

// The record must exist, since the lookup is used unchecked; both callers test for it. The
// tombstone has to be made before the erase because it takes its type from the record.
void MemoryServer::eraseRecord(UserDatabase& db, Zone& zone, const QString& recordName, std::optional<qint64> bornSeq) {
    const auto existing = zone.records.find(recordName);
    zone.tombstones.insert(recordName, Zone::Tombstone{existing->record.recordType(), ++zone.changeSeq, bornSeq});
    zone.records.erase(existing);
    zone.databaseSeq = ++db.databaseSeq;
}

RecordError MemoryServer::zoneMissing(const UserDatabase& db, const RecordZoneID& zoneID) const {
    // The default covers a zone that never existed, which is answered with zoneNotFound.
    if (db.deletionReasons.value(zoneID, ZoneDeletionReason::deleted) == ZoneDeletionReason::purged)
        return RecordError::of(ErrorCode::userDeletedZone);
    return RecordError::of(ErrorCode::zoneNotFound);
}

// The zone must exist, which both callers check. Its generation is saved before the removal, which
// also discards its records and tombstones.
void MemoryServer::removeZone(UserDatabase& db, const RecordZoneID& zoneID, ZoneDeletionReason reason) {
    db.lastGeneration.insert(zoneID, db.zones.value(zoneID).generation);
    db.zones.remove(zoneID);
    db.deletionReasons.insert(zoneID, reason);
    db.deletions.append(UserDatabase::LoggedDeletion{ZoneDeletion{zoneID, reason}, ++db.databaseSeq});
}

}  // namespace brim::records
