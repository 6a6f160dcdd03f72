#pragma once
// The transport of the notes over the record store (sync/records): it runs a sync engine over one
// record zone of the user's private database, turns notes into records and back, and turns the
// engine's events and errors into the closed values of the boundary (sync/cloud_transport.h).
//
// Threads. The transport object belongs to the main thread: CloudSync calls it there, and every
// Async it returns completes there. The engine, and everything that talks to it, lives on the
// executor: a serial loop of its own (QtWorkerLoop in the application) that also runs the
// container and its backend. Each operation is a task posted to the executor; each answer and
// each delegate call is a task posted back to the main loop; the engine waits for a delegate call
// through a continuation posted back to the executor. Nobody blocks. Tests give both sides one
// ManualMainLoop.
//
// Lifetime. Destroying the transport (main thread) hands its executor side to a task of the
// executor, which cancels the engine and drops it there. So the executor must outlive every
// transport, and must have stopped (or run that task) before the container and its backend go.
//
// Records: one per note, of type "Note", named by the note's id (upper-case canonical UUID), in
// the zone given at construction, with the fields "v" (the format version, an integer),
// "payload" (the note's compact JSON, bytes) and "modifiedAt" (the note's modification date, none
// when the payload does not decode). The client keeps each record's system fields as the bytes
// of Record::archiveSystemFields().

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>

#include "platform/lifetime.h"
#include "platform/main_loop.h"
#include "sync/cloud_transport.h"
#include "sync/records/container.h"
#include "sync/records/record.h"
#include "sync/records/record_error.h"
#include "sync/records/record_ids.h"

namespace brim {

class CloudKitNoteTransport final : public CloudTransport {
public:
    static inline const QString containerIdentifier = QStringLiteral("iCloud.com.ovandel.brimoleta");
    static inline const QString zoneName = QStringLiteral("Brimoleta");
    static inline const QString recordType = QStringLiteral("Note");
    static inline const QString versionKey = QStringLiteral("v");
    static inline const QString payloadKey = QStringLiteral("payload");
    static inline const QString modifiedAtKey = QStringLiteral("modifiedAt");

    // The zone of the notes: "Brimoleta", owned by the current user.
    static records::RecordZoneID notesZoneID() { return records::RecordZoneID{zoneName}; }

    struct Environment {
        MainLoop& mainLoop;  // where the transport's caller and delegate live
        MainLoop& executor;  // where the engine, the container and its backend live
        records::Container& container;
    };

    CloudKitNoteTransport(Environment environment, records::RecordZoneID zoneID);
    ~CloudKitNoteTransport() override;
    CloudKitNoteTransport(const CloudKitNoteTransport&) = delete;
    CloudKitNoteTransport& operator=(const CloudKitNoteTransport&) = delete;

    // Whether this build may synchronise at all: hasCloudKitEntitlement(), asked once and kept for the
    // life of the process. Without it the application makes no transport.
    static bool isAvailable();
    // The build's own answer: the application is built with synchronisation.
    static bool hasCloudKitEntitlement();
    // For tests: isAvailable() answers `available` while this lives.
    class AvailabilityOverride {
    public:
        explicit AvailabilityOverride(bool available);
        ~AvailabilityOverride();
        AvailabilityOverride(const AvailabilityOverride&) = delete;
        AvailabilityOverride& operator=(const AvailabilityOverride&) = delete;
    };

    // CloudTransport
    Async<CloudTransportResult> start(std::optional<QByteArray> stateData, CloudTransportDelegateRef delegate) override;
    Async<void> stop() override;
    Async<void> enqueue(QList<QUuid> saves, QList<QUuid> deletions) override;
    Async<CloudTransportResult> fetchChanges() override;
    Async<CloudTransportResult> sendChanges() override;

    // A record as a note record: none unless its type is "Note" and its name a UUID. A missing or
    // mistyped "v" reads 0, a missing or mistyped "payload" empty bytes.
    static std::optional<CloudNoteRecord> noteRecord(const records::Record& record);
    // The record to save for a note record: the version the system fields name (so that the save
    // replaces it on the server), or a new record when there are none or they do not belong to this
    // record; then "v", "payload" and "modifiedAt".
    static records::Record makeRecord(const CloudNoteRecord& note, const records::RecordZoneID& zoneID);

    // Errors of a whole operation, and of the change of one record.
    static CloudTransportError transportError(const records::RecordError& error);
    static CloudSendFailure sendFailure(const records::RecordError& error);

private:
    class EngineHost;
    // Runs `work` on the executor with the engine's host.
    void onExecutor(std::function<void(EngineHost&)> work);

    Environment environment_;
    // Main thread. Counts starts and stops: the delegate hears only the engine of the latest start,
    // and nothing after a stop.
    quint64 generation_ = 0;
    CloudTransportDelegateRef delegate_;
    // Lives on the executor; touched here only to hand it over.
    std::shared_ptr<EngineHost> host_;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
