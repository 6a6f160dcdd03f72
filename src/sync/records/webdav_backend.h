#pragma once
// A record server on a WebDAV share (Nextcloud, ownCloud, any WebDAV server), behind the seam.
//
// Layout under the account's files address:
//   <zone name>/              the zone: one folder
//   <zone name>/zone.json     its marker: {"generation":N}; a zone made again gets a new N
//   <zone name>/<UUID>.json   one record: its fields (below); its change tag is the file's ETag
// Every record of the zone has the same type (Options::recordType). A record file is a JSON object
// with one member per field, each an object with one member naming its type:
//   {"modifiedAt":{"date":"2026-01-02T03:04:05.000Z"},"payload":{"bytes":"<Base64>"},"v":{"integer":1}}
//
// Writes: a new record is put with If-None-Match: *, a known version with If-Match: its ETag.
// HTTP answers, for a request or one item:
//   412          the server holds another version: it is read, and the save fails with
//                serverRecordChanged carrying it, or unknownItem when it is gone
//   404, 409     the zone's folder is missing: zoneNotFound (a record that is missing: unknownItem)
//   507          quotaExceeded
//   401, 403     accountTemporarilyUnavailable (the password is asked for again next time)
//   429, 503     requestRateLimited, serviceUnavailable; with Retry-After, nothing is sent before
//                that time and every request fails the same way until then
//   no answer    networkUnavailable when the server cannot be reached, else networkFailure
//   other        serverRejectedRequest ("HTTP N")
//
// Change tokens:
// - database: the zone's generation, or none when the zone is missing. A generation other than
//   the token's reports the zone deleted (it was reset); the zone is listed as modified whenever
//   it exists.
// - zone: the generation and a snapshot {record name -> ETag}. A Depth-1 PROPFIND of the folder
//   finds the differences; only changed records are read, and not even those when this backend
//   already holds that very version (one it wrote or read). Where the server changes a folder's
//   ETag with its content (OnlineAccount::tracksFolderChanges), a Depth-0 PROPFIND of the folder
//   alone tells that nothing changed. A listing taken moments ago (listingReuse), with no write
//   since, serves the next fetch as is.
//
// Safety: the password comes from the account source and stays in memory; requests go over https
// only, or to a loopback address; redirects are not followed; every answer is size-limited and
// read strictly (XML without a DTD). Only names that are exactly an upper-case UUID followed by
// ".json" count as records; anything else the server lists is ignored. A record file that does
// not decode is skipped and logged, and read again once it changes.
//
// Lives on the executor: it is called there, and its network objects live there.

#include <QString>

#include <chrono>
#include <memory>

#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/online_accounts.h"
#include "sync/records/backend.h"

namespace brim::records {

class WebDavBackend final : public Backend {
public:
    static inline const QString markerName = QStringLiteral("zone.json");

    struct Options {
        QString zoneName = QStringLiteral("Brimoleta");
        QString recordType = QStringLiteral("Note");
        qint64 maxListingBytes = 16 * 1024 * 1024;
        qint64 maxRecordBytes = records::maxRecordBytes;
        int parallelRequests = 6;
        std::chrono::milliseconds listingReuse{2000};
        std::chrono::milliseconds transferTimeout{30000};
    };

    WebDavBackend(MainLoop& executor, OnlineAccountsPort& accounts, Options options, Logger log = Logger(QStringLiteral("webdav")));
    WebDavBackend(MainLoop& executor, OnlineAccountsPort& accounts) : WebDavBackend(executor, accounts, Options{}) {}
    ~WebDavBackend() override;
    WebDavBackend(const WebDavBackend&) = delete;
    WebDavBackend& operator=(const WebDavBackend&) = delete;

    void fetchAccount(Reply<AccountInfo> reply) override;
    void fetchDatabaseChanges(std::optional<ChangeToken> since, Reply<DatabaseChanges> reply) override;
    void fetchZoneChanges(RecordZoneID zoneID, std::optional<ChangeToken> since, Reply<ZoneChanges> reply) override;
    void modifyZones(QList<RecordZoneID> saves, QList<RecordZoneID> deletions, Reply<ZoneModifyResults> reply) override;
    void modifyRecords(QList<Record> saves, QList<RecordID> deletions, Reply<RecordModifyResults> reply) override;
    void setAccountChangeHandler(std::function<void()> handler) override;

    // HTTP requests sent so far, for measurements.
    int requestCount() const;

    // A record's file and back; decoding is strict. Exposed for tests.
    static QByteArray encodeFields(const Record& record);
    static std::optional<Record> decodeRecord(const QByteArray& bytes, const QString& recordType, const RecordID& id);
    static bool isRecordFileName(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brim::records
