#pragma once
// The boundary between the synchronisation controller (CloudSync) and the transport that talks to
// the server. The controller never sees the server's own types: records, failures and account
// events cross this boundary as the closed values below.
//
// Threads: every call in both directions happens on the main thread. A transport that works on
// another thread completes its Async results and calls its delegate from tasks posted to the main
// loop, one delegate call at a time; it waits for each call to return before it goes on
// (through a continuation, never a blocking wait).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

#include "platform/lifetime.h"
#include "platform/result.h"
#include "sync/async.h"

namespace brim {

// One note as a record on the server.
struct CloudNoteRecord {
    QUuid id;                  // the note's id; the record's name on the server
    qint64 formatVersion = 1;  // of the payload; 1 for every record this application writes
    QByteArray payload;        // the note's compact JSON (NotesFileCodec::encodeNote)
    // The server's metadata of the record, opaque here; absent for a record that the server has
    // never confirmed, which is not the same as present and empty.
    std::optional<QByteArray> systemFields;

    friend bool operator==(const CloudNoteRecord&, const CloudNoteRecord&) = default;
};

// Why an operation of the transport failed.
struct CloudTransportError {
    enum class Kind {
        other,               // `text` names the cause
        accountUnavailable,  // no usable account, or no running engine
        network,             // network or service temporarily unavailable
        quotaExceeded,       // the user's storage is full
        refused,             // the server or the account cannot be used as set up: `text` says why
    };
    Kind kind = Kind::other;
    QString text;  // for other (a few French words) and refused (a French sentence for the person)

    static CloudTransportError other(QString text) { return {Kind::other, std::move(text)}; }
    static CloudTransportError accountUnavailable() { return {Kind::accountUnavailable, {}}; }
    static CloudTransportError network() { return {Kind::network, {}}; }
    static CloudTransportError quotaExceeded() { return {Kind::quotaExceeded, {}}; }
    static CloudTransportError refused(QString sentence) { return {Kind::refused, std::move(sentence)}; }

    // The text of the log lines, in French words: what went wrong, never a code.
    QString description() const;

    friend bool operator==(const CloudTransportError&, const CloudTransportError&) = default;
};

using CloudTransportResult = Result<Ok, CloudTransportError>;

// Why the server refused the change of one record.
struct CloudSendFailure {
    enum class Kind {
        conflict,       // the server holds another version of the record: `server`
        other,          // any other refusal, described by `text`
        unknownItem,    // the server does not know the record
        zoneMissing,    // the record zone does not exist
        quotaExceeded,  // the user's storage is full
        retryLater,     // a temporary failure; the change may be sent again
        tooLarge,       // the record is larger than the server takes; it never goes as it is
    };
    Kind kind = Kind::other;
    std::optional<CloudNoteRecord> server;  // only for conflict
    QString text;                           // only for other

    static CloudSendFailure conflict(CloudNoteRecord server) { return {Kind::conflict, std::move(server), {}}; }
    static CloudSendFailure other(QString text) { return {Kind::other, std::nullopt, std::move(text)}; }
    static CloudSendFailure unknownItem() { return {Kind::unknownItem, std::nullopt, {}}; }
    static CloudSendFailure zoneMissing() { return {Kind::zoneMissing, std::nullopt, {}}; }
    static CloudSendFailure quotaExceeded() { return {Kind::quotaExceeded, std::nullopt, {}}; }
    static CloudSendFailure retryLater() { return {Kind::retryLater, std::nullopt, {}}; }
    static CloudSendFailure tooLarge() { return {Kind::tooLarge, std::nullopt, {}}; }

    friend bool operator==(const CloudSendFailure&, const CloudSendFailure&) = default;
};

enum class CloudAccountChange { signIn, signOut, switchAccounts };

// What the transport reports, called on the main thread, one call at a time; each runs to its end
// without waiting for anything.
class CloudTransportDelegate {
public:
    virtual ~CloudTransportDelegate() = default;

    // The records of the pending saves that the transport is about to send. An id left out of the
    // answer is sent without a record.
    virtual QHash<QUuid, CloudNoteRecord> recordsToSend(const QList<QUuid>& ids) = 0;
    // Records fetched from the server, the ids of records deleted there, and the ids of records the
    // server holds but that could not be read (undecodable, too large, not a note): they exist, and
    // are never a deletion. A listing of the whole zone is reported even when all three are empty.
    virtual void transportDidFetch(const QList<CloudNoteRecord>& records, const QList<QUuid>& deletions,
                                   const QList<QUuid>& unreadable) = 0;
    // The outcome of one send: the records the server saved (as it returned them), the ids it
    // deleted, and why it refused the other saves and the other deletions, kept apart.
    virtual void transportDidSend(const QList<CloudNoteRecord>& saved, const QList<QUuid>& deleted,
                                  const QHash<QUuid, CloudSendFailure>& saveFailures,
                                  const QHash<QUuid, CloudSendFailure>& deletionFailures) = 0;
    // The engine's serialised state, to hand back at the next start.
    virtual void transportDidUpdateState(const QByteArray& state) = 0;
    // The engine begins (true) or ends (false) a fetch or a send of its own.
    virtual void transportActivityChanged(bool active) = 0;
    virtual void transportAccountChanged(CloudAccountChange change) = 0;
    // The record zone was deleted on the server: by an encrypted-data reset, or for another reason.
    virtual void transportZoneDeleted(bool encryptedDataReset) = 0;
};

// How a transport holds its delegate: weakly. get() is null once the delegate is gone.
class CloudTransportDelegateRef {
public:
    CloudTransportDelegateRef() = default;
    CloudTransportDelegateRef(CloudTransportDelegate* delegate, WeakLifetime alive)
        : delegate_(delegate), alive_(std::move(alive)) {}
    CloudTransportDelegate* get() const { return alive_ ? delegate_ : nullptr; }

private:
    CloudTransportDelegate* delegate_ = nullptr;
    WeakLifetime alive_;
};

// The transport: five asynchronous operations, each completed on the main thread.
//
// What the controller relies on:
// - After stop(), the transport reports nothing more until it is started again; start() may be
//   called again on the same transport, with or without state data. stop() also ends the
//   operations that are still running: a fetch or a send then fails, a hand-over completes.
// - Without a running engine, fetchChanges() and sendChanges() fail with accountUnavailable and
//   enqueue() does nothing.
// - Ids handed to enqueue() are sent later, in batches; before each batch the transport asks the
//   delegate's recordsToSend() for the records of the pending saves.
// - A fetch made with the saved state of a previous run reports the deletion of the record zone
//   (transportZoneDeleted) when the zone was deleted or reset on the server since then.
class CloudTransport {
public:
    virtual ~CloudTransport() = default;

    // Starts an engine with the saved state (none: start from scratch, which also makes sure the
    // record zone exists).
    virtual Async<CloudTransportResult> start(std::optional<QByteArray> stateData, CloudTransportDelegateRef delegate) = 0;
    virtual Async<void> stop() = 0;
    // Pending changes for the engine: saves first, in list order, then deletions.
    virtual Async<void> enqueue(QList<QUuid> saves, QList<QUuid> deletions) = 0;
    virtual Async<CloudTransportResult> fetchChanges() = 0;
    virtual Async<CloudTransportResult> sendChanges() = 0;
};

}  // namespace brim
