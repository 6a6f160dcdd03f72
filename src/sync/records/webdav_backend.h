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
// Writes: a new record is put with If-None-Match: *, a known version with If-Match: its tag.
// Tags are kept as the server gives them, weak (W/"x") or strong; two tags name the same version
// when their opaque parts are equal (weak comparison), so a record listed with a weak tag (Apache
// gives one for a file written less than a second ago) is an unchanged or a changed record, never
// a missing one. If-Match sends the opaque part, which the server compares strongly: it succeeds
// only once the server holds that version under a strong tag, and a refusal because the server
// still holds our very version under a weak tag waits for the tag to become strong and tries
// again. A write whose answer carries no tag (Apache) succeeds all the same: its tag is
// "unconfirmed" ("?" and a digest of what was written, never sent) until the next listing, which
// reads the record again; a write over an unconfirmed version first reads the server's version
// and counts it as ours only when its content is what we wrote.
//
// HTTP answers, for a request or one item:
//   412          the server holds another version: it is read, and the save fails with
//                serverRecordChanged carrying it, or unknownItem when it is gone
//   404, 409     the zone's folder is missing: zoneNotFound (a record that is missing: unknownItem)
//   507          quotaExceeded
//   401, 403     accountTemporarilyUnavailable (the password is asked for again next time)
//   429, 503     requestRateLimited, serviceUnavailable; with Retry-After, nothing is sent before
//                that time and every request fails the same way until then
//   refused TLS  serverRejectedRequest: the certificate is refused or no encryption could be agreed
//   no answer    networkUnavailable when the server cannot be reached, else networkFailure; also
//                an answer cut off, too slow (fewer than minimumRate bytes a second over a whole
//                rateWindow) or past requestDeadline
//   too large    internalError for a listing; a record over maxRecordBytes is unreadable
//   other        serverRejectedRequest ("HTTP N")
//
// What the server can do: once per account and folder, before anything is written, the backend
// writes the zone's marker with its own content three times: with If-Match naming a tag nobody
// has and with If-None-Match: *, which must both be refused (412), then with If-Match naming its
// current tag (once strong), which must go through. A server without tags, that ignores either
// header (rclone 1.60) or that never honours If-Match cannot tell a conflicting write from another
// and is refused: every request fails with serverRejectedRequest and one log line naming what the
// server lacks, until it is probed again after probeRetry.
//
// Change tokens:
// - database: the zone's generation, or none when the zone is missing. A generation other than
//   the token's reports the zone deleted (it was reset); the zone is listed as modified whenever
//   it exists.
// - zone: the generation and a snapshot {record name -> tag}. A Depth-1 PROPFIND of the folder
//   finds the differences; only changed records are read, and not even those when this backend
//   already holds that very version (one it wrote or read). Where the server is of the ownCloud
//   family (it gives the folder an oc:id, and a strong tag that changes with the folder's
//   content), a Depth-0 PROPFIND of the folder alone tells that nothing changed. A listing taken
//   moments ago (listingReuse), with no write since, serves the next fetch as is. Records that
//   cannot be read (too large, or not decodable) are in ZoneChanges::unreadable: every time
//   without a token, and with a token once their tag moved.
//
// Safety: the password comes from the account source and stays in memory; requests go over https
// only, or to a loopback address; an https server whose certificate is refused (not signed by an
// authority the system trusts, expired, or issued for another name) gets nothing, not even a
// header: serverRejectedRequest, and a log line that says why; redirects are not followed; bytes are counted as they arrive
// and every answer is cut at its limit, its deadline or below the minimum rate; XML is read
// strictly (without a DTD). Only names that are exactly an upper-case UUID followed by ".json"
// count as records; anything else the server lists is ignored.
//
// Lives on the executor: it is called there, and its network objects live there.

#include <QList>
#include <QSslCertificate>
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
        std::chrono::milliseconds requestDeadline{120000};  // a whole request, from its start
        qint64 minimumRate = 512;                           // bytes a second, over each window
        std::chrono::milliseconds rateWindow{30000};
        std::chrono::milliseconds strongTagWait{1100};      // before a weak tag is asked again
        int strongTagTries = 3;
        std::chrono::milliseconds probeRetry{600000};       // a refused server is probed again after
        // Authorities trusted besides the system's store for an https server's certificate. The
        // application gives none; tests give their throw-away authority.
        QList<QSslCertificate> extraAuthorities;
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
    void writeRecords(QList<Record> saves, QList<RecordID> deletions, Reply<RecordModifyResults> reply);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brim::records
