/*
 * Lets a test drive a CloudSync by hand and look at what it did. The constructor lays out the
 * files and opens the store, `make()` builds the sync and routes the store's local changes to it,
 * and `running()` also starts it and lets it come to rest. `confirmAll()` then plays the server's
 * answer, so it needs a sync already made. The printers give readable values in failed
 * expectations.
 */
#include "support/cloud_sync_harness.h"

#include "model/notes_file_codec.h"

namespace brim {

void PrintTo(const CloudSync::Status& status, std::ostream* os) {
    // Indexed by the enum's number, so the names must stay in the order of the enum; the same
    // holds for `problems` and for the merge decisions below.
    static const char* const kinds[] = {"failed", "disabled", "unavailable", "blocked",
                                        "noAccount", "starting", "syncing", "upToDate"};
    static const char* const problems[] = {"network", "quota", "other", "tooLarge", "refused"};
    *os << kinds[static_cast<int>(status.kind)];
    // A failure with problem "quota" prints as "failed(quota)", and with the reason "full" as
    // "failed(quota: full)".
    if (status.kind == CloudSync::Status::Kind::failed) {
        *os << '(' << problems[static_cast<int>(status.problem)];
        if (!status.reason.isEmpty()) *os << ": " << status.reason.toStdString();
        *os << ')';
    }
}

void PrintTo(CloudSync::MergeDecision decision, std::ostream* os) {
    static const char* const names[] = {"identical", "keepLocal", "takeRemote"};
    *os << names[static_cast<int>(decision)];
}

void PrintTo(const Note& note, std::ostream* os) {
    const auto json = NotesFileCodec::encodeNote(note);
    *os << (json ? json.value().toStdString() : std::string("<note>"));
}

namespace test {

Note syncNote(const QString& text, const QDateTime& modified, const QUuid& id) {
    return Note(id, NoteContent::text(text), NoteStyle::defaultStyle(), NotePlacement::topLeft(), std::nullopt, false,
                false, modified.addDays(-1), modified);
}

CloudNoteRecord recordOf(const Note& note, std::optional<QByteArray> systemFields) {
    return CloudNoteRecord{note.id, 1, NotesFileCodec::encodeNote(note).value(), std::move(systemFields)};
}

CloudSyncHarness::CloudSyncHarness(const QList<Note>& notes, const std::optional<CloudSyncState>& stateFile) {
    notesURL = NotesFileCodec::defaultFileURL(files);
    stateURL = CloudSync::stateURLFor(notesURL);
    files.directories.insert(QStringLiteral("/home/test/.local/share/Brimoleta"));
    // The files must be in place before the store is made over them.
    files.files[notesURL] = NotesFileCodec::encodeFile(notes).value();
    if (stateFile) files.files[stateURL] = stateFile->encode().value();
    store = std::make_unique<NotesStore>(NotesStore::Config{notesURL, files, loop, std::chrono::milliseconds(500), {},
                                                            [this] { return clock; }, &log});
}

CloudSync& CloudSyncHarness::make(bool enabled) {
    // A second call replaces the sync over the same store and files; the new one is built before
    // the old one is destroyed.
    sync = std::make_unique<CloudSync>(CloudSync::Config{
        *store, stateURL, files, loop, enabled, [this](bool on) { persisted.append(on); },
        [this]() -> std::shared_ptr<CloudTransport> {
            if (!transportsAvailable) return nullptr;
            auto transport = std::make_shared<ScriptedCloudTransport>(loop);
            // The script is set before the sync receives the transport, so even its first call is
            // answered as planned.
            if (prepare) prepare(*transport);
            transports.append(transport);
            return transport;
        },
        std::chrono::milliseconds(500), [this] { return clock; }, &log});
    // The callback looks `sync` up at each change, so it follows a replacement and does nothing
    // once a test has reset it.
    store->onLocalChange = [this](const QSet<QUuid>& saved, const QSet<QUuid>& deleted) {
        if (sync) sync->notesChanged(saved, deleted);
    };
    return *sync;
}

CloudSync& CloudSyncHarness::running() {
    CloudSync& made = make(true);
    made.start();
    settle();
    return made;
}

void CloudSyncHarness::confirmAll() {
    QList<CloudNoteRecord> records;
    for (const Note& n : store->notes()) records.append(recordOf(n));
    sync->transportDidSend(records, {}, {}, {});
    settle();
}

void CloudSyncHarness::settle() {
    loop.runUntilIdle();
    // `transport()` takes the last element, which an empty list does not have. Earlier transports
    // keep their record of calls.
    if (!transports.isEmpty()) transport().calls.clear();
    log.lines.clear();
}

QList<QUuid> CloudSyncHarness::noteIDs() const {
    QList<QUuid> ids;
    for (const Note& n : store->notes()) ids.append(n.id);
    return ids;
}

std::optional<CloudSyncState> CloudSyncHarness::stateOnDisk() const {
    if (!files.files.contains(stateURL)) return std::nullopt;
    return CloudSyncState::decode(files.files.value(stateURL));
}

// `settle()` leaves the file system's record alone, so this count keeps growing; compare it before
// and after a step.
int CloudSyncHarness::stateWrites() const { return files.calls.count(QStringLiteral("write ") + stateURL); }

}  // namespace test
}  // namespace brim
