#pragma once
// The synchronisation controller: keeps the notes of this machine and the server in step through a
// CloudTransport, and publishes a status for the settings window.
//
// It owns the synchronisation state (icloud.json), takes the ids of notes changed locally, hands
// them to the transport in order, runs passes (an ordinary one, or a full refresh that fetches
// every record), merges what the transport fetched into the store, settles what it sent, and
// reacts to account and record-zone events.
//
// Asynchrony: start(), setEnabled(), sync() and stopAndReset() are coroutines of this object
// (sync/async.h). Calling one runs it at once up to its first wait for the transport; the rest
// runs in later turns of the main loop. The returned Async may be ignored. Destroying the
// controller abandons whatever is still waiting.
//
// Main thread only. isEnabled(), status() and lastSyncDate() are observed reads.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "model/note.h"
#include "model/notes_store.h"
#include "platform/debouncer.h"
#include "platform/file_system.h"
#include "platform/lifetime.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/observation.h"
#include "sync/async.h"
#include "sync/cloud_sync_state.h"
#include "sync/cloud_transport.h"

namespace brim {

class CloudSync final : public CloudTransportDelegate {
public:
    // What a failed status is about: the network, a full quota, a note too large for the server,
    // anything else (a request or a record refused), a server or an account that cannot be used as
    // set up (the status's `reason` says why).
    enum class Problem { network, quota, other, tooLarge, refused };

    struct Status {
        enum class Kind {
            failed,       // the last start or pass failed (`problem`); it retries by itself
            disabled,     // synchronisation is off
            unavailable,  // no transport can be made in this build
            blocked,      // the notes file is unusable, so nothing is sent
            noAccount,    // no usable account
            starting,     // the transport is being started
            syncing,      // a pass or the engine's own activity is running
            upToDate,     // the last pass completed; lastSyncDate() tells when
        };
        Kind kind = Kind::disabled;
        Problem problem = Problem::other;  // only meaningful for failed
        QString reason = {};               // for a refused problem: the backend's sentence for the person

        static Status failed(Problem problem) { return {Kind::failed, problem, {}}; }
        static Status refused(QString reason) { return {Kind::failed, Problem::refused, std::move(reason)}; }
        static Status disabled() { return {Kind::disabled}; }
        static Status unavailable() { return {Kind::unavailable}; }
        static Status blocked() { return {Kind::blocked}; }
        static Status noAccount() { return {Kind::noAccount}; }
        static Status starting() { return {Kind::starting}; }
        static Status syncing() { return {Kind::syncing}; }
        static Status upToDate() { return {Kind::upToDate}; }
        // The status that an error of the transport leads to.
        static Status of(const CloudTransportError& error);

        friend bool operator==(const Status& a, const Status& b) {
            return a.kind == b.kind && (a.kind != Kind::failed || (a.problem == b.problem && a.reason == b.reason));
        }
    };

    // The outcome of the conflict rule between a local note and a version from the server.
    enum class MergeDecision { identical, keepLocal, takeRemote };

    struct Config {
        NotesStore& store;
        QString stateURL;  // icloud.json; see stateURLFor()
        FileSystem& fileManager;
        MainLoop& loop;
        bool isEnabled = false;                    // the preference, read once
        std::function<void(bool)> persistEnabled;  // writes the preference back
        // A new transport, or null when this build has none.
        std::function<std::shared_ptr<CloudTransport>()> makeTransport;
        std::chrono::milliseconds stateSaveDelay{500};
        std::function<QDateTime()> now;  // the current UTC date when empty
        LogSink* logSink = nullptr;      // category "icloud"; the system log when null
    };

    // icloud.json in the folder of the notes file.
    static QString stateURLFor(const QString& notesFileURL);

    // Reads the state file at once (an unreadable file gives the empty state, silently).
    explicit CloudSync(Config config);
    ~CloudSync() override;
    CloudSync(const CloudSync&) = delete;
    CloudSync& operator=(const CloudSync&) = delete;

    // Observed reads.
    bool isEnabled() const { return isEnabled_.get(); }
    Status status() const { return status_.get(); }
    std::optional<QDateTime> lastSyncDate() const { return lastSyncDate_.get(); }

    // Starts a transport when synchronisation is on and none runs, then runs a pass: a full
    // refresh when a saved engine state was found, an ordinary pass on a first start.
    Async<void> start();
    // Turns synchronisation on (start) or off (stop, forget the state, delete the file).
    Async<void> setEnabled(bool enabled);
    // One pass: fetch, then send (and up to three more sends while a resend is asked). A full
    // refresh fetches with the saved state first, then restarts the engine without it and fetches
    // every record, to find the notes deleted on the server. A request during a pass is dropped.
    Async<void> sync(bool refreshAll);
    // After a local edit: records the ids as pending and hands them to the transport.
    void notesChanged(const QSet<QUuid>& saved, const QSet<QUuid>& deleted);
    // Hands ids to the transport, after every earlier hand-over.
    void enqueue(const QList<QUuid>& saves, const QList<QUuid>& deletions);
    // Records a completed pass.
    void markUpToDate();

    // State file. saveState() writes now, only while synchronisation is on; scheduleStateSave()
    // writes once, `stateSaveDelay` after the first request. To write on quit:
    // cancelPendingStateSave() then saveState(). The state file is never ahead of the notes file:
    // a save of the notes that waits is made first, and when it fails the state is not written
    // (the state names versions of notes, and says which ones the server already has).
    void saveState();
    void scheduleStateSave();
    bool hasPendingStateSave() const { return pendingStateSave_->isPending(); }
    void cancelPendingStateSave() { pendingStateSave_->cancel(); }
    // Called each time scheduleStateSave() is asked for: a change of the state waits to be written.
    std::function<void()> onStateSaveScheduled;
    // Drops the transport, forgets the state, deletes the file, then waits for the transport to stop.
    Async<void> stopAndReset();

    // The conflict rule: identical encodings are identical. A version this computer already knows
    // (the one it last saw of the note, the one they last agreed on, or one it sent itself) is no
    // news: the local note descends from it and wins. Otherwise, between two computers, the local
    // note wins only with a pending save and a modification date later by whole seconds; else the
    // remote wins.
    MergeDecision resolveConflict(const QUuid& id, const Note& remote, const std::optional<QByteArray>& remotePayload) const;
    // After a full refresh's fetch: deletes locally the confirmed notes that the server no longer
    // has, unless they have a pending save, or the zone was not listed whole (it is missing, or
    // was deleted or reset meanwhile).
    void finishRefresh();

    // CloudTransportDelegate
    QHash<QUuid, CloudNoteRecord> recordsToSend(const QList<QUuid>& ids) override;
    void transportDidFetch(const QList<CloudNoteRecord>& records, const QList<QUuid>& deletions,
                           const QList<QUuid>& unreadable) override;
    void transportDidSend(const QList<CloudNoteRecord>& saved, const QList<QUuid>& deleted,
                          const QHash<QUuid, CloudSendFailure>& saveFailures,
                          const QHash<QUuid, CloudSendFailure>& deletionFailures) override;
    void transportDidUpdateState(const QByteArray& state) override;
    void transportActivityChanged(bool active) override;
    void transportAccountChanged(CloudAccountChange change) override;
    void transportZoneDeleted(bool encryptedDataReset) override;

    // Reads for the wiring and for tests.
    const CloudSyncState& state() const { return state_; }
    const std::shared_ptr<CloudTransport>& transport() const { return transport_; }
    const QString& stateURL() const { return config_.stateURL; }
    bool isStarting() const { return isStarting_; }
    bool isSyncing() const { return isSyncing_; }
    bool needsResend() const { return needsResend_; }
    bool isRefreshing() const { return refresh_.has_value(); }

    AsyncContext& asyncContext() { return async_; }

private:
    // A full refresh: the ids the server had confirmed when it began, those fetched since (read or
    // not), whether the engine was started afresh, and whether it has since listed the zone whole.
    struct Refresh {
        QSet<QUuid> known;
        QSet<QUuid> seen;
        bool restarted = false;
        bool listed = false;
    };

    Async<void> handOver(std::optional<Async<void>> previous, std::shared_ptr<CloudTransport> transport,
                         QList<QUuid> saves, QList<QUuid> deletions);
    Async<void> stopDropped(std::shared_ptr<CloudTransport> transport);
    // The hand-overs made so far, to wait for before a fetch or a send.
    Async<void> handedOver() const;
    // One step of a pass: waits for the hand-overs made so far, then runs `operation` on the
    // pass's transport. False when the pass must stop: the step failed (the pass has failed), or
    // the transport was dropped meanwhile (which has ended the pass already; it touches nothing).
    Async<bool> passStep(std::shared_ptr<CloudTransport> transport,
                         std::function<Async<CloudTransportResult>(CloudTransport&)> operation);
    void failPass(const CloudTransportError& error);
    // Clears `transport`, ends the pass that used it (which then stops without touching anything)
    // and forgets the hand-overs made to it.
    std::shared_ptr<CloudTransport> dropTransport();
    void resetState();
    void setStatus(const Status& status) { status_.set(status); }
    // A failure met while sending: shown at once, and what the running pass ends with.
    void noteProblem(Problem problem);
    // A change of one note that the server refused for good, or that could not be sent: until the
    // note changes or the change goes through, a pass ends with this problem.
    void noteRefused(const QUuid& id, Problem problem);
    // The problem of the refused changes still pending, if any.
    std::optional<Problem> refusedProblem();
    // What the transport of the moment reaches this controller through. Dropping a transport revokes
    // it, so that nothing that transport still has on its way (events of its engine for another
    // account, say) touches the state or the notes afterwards.
    CloudTransportDelegateRef delegateRef() { return {this, transportLifetime_.weak()}; }

    // Merge helpers (cloud_sync_merge.cpp).
    MergeDecision decide(const Note& local, const std::optional<QByteArray>& localPayload, const Note& remote,
                         const std::optional<QByteArray>& remotePayload,
                         const std::optional<QByteArray>& remoteSystemFields = std::nullopt) const;
    // Whether the server's version is one this computer already knows: the version it last saw of
    // the note (same system fields), the one they last agreed on, or one it sent itself.
    bool isKnownVersion(const QUuid& id, const std::optional<QByteArray>& payload,
                        const std::optional<QByteArray>& systemFields) const;
    // payloadDigest() of a payload of the note, kept with the note's encoding when it is that one.
    QByteArray digestOf(const QUuid& id, const QByteArray& payload) const;
    // The note and the server agree on this version: it is the one the next local edits descend
    // from, and the versions sent before it are history.
    void agreed(const QUuid& id, const QByteArray& payload);
    // The note is gone from both sides.
    void forget(const QUuid& id);
    // Adds to the pending saves the local notes whose last version may never have gone out.
    void queueUnsentNotes();
    // The note of a fetched or conflicting record, logged and none when its payload does not read.
    std::optional<Note> remoteNote(const CloudNoteRecord& record, const QString& consequence) const;
    void storeSystemFields(const CloudNoteRecord& record);
    // The note's single-note JSON; none when it cannot be encoded. Kept per note between calls.
    std::optional<QByteArray> encodingOf(const Note& note) const;
    // Forgets the encodings of notes that are no longer in the store.
    void pruneEncodings(const QHash<QUuid, const Note*>& notes);
    // Every note queued anew, with no system fields: the zone is gone on the server.
    QList<QUuid> requeueEveryNote();
    QList<QUuid> noteIDs() const;

    Config config_;
    Logger logger_;
    Observable<Status> status_;
    Observable<std::optional<QDateTime>> lastSyncDate_;
    Observable<bool> isEnabled_;
    CloudSyncState state_;
    std::shared_ptr<CloudTransport> transport_;
    bool isStarting_ = false;
    bool needsResend_ = false;
    bool isSyncing_ = false;
    std::optional<Problem> passProblem_;  // a failure met during the running pass
    QHash<QUuid, Problem> refused_;       // changes the server refused for good, or that cannot be sent
    std::optional<Refresh> refresh_;
    std::optional<Debouncer> pendingStateSave_;
    std::optional<Async<void>> lastEnqueue_;
    std::uint64_t stateGeneration_ = 0;  // counts the times the state was emptied
    // The last encoding of each note. The same note always gives the same bytes, and encoding is
    // the costly part of a batch, so a note is encoded once per version, not once per call.
    struct Encoding {
        Note note;
        QByteArray bytes;
        QByteArray digest;  // payloadDigest(bytes), once asked for
    };
    mutable QHash<QUuid, Encoding> encodings_;
    AsyncContext async_;
    LifetimeToken transportLifetime_;  // see delegateRef()
    LifetimeToken lifetime_;           // last
};

}  // namespace brim
