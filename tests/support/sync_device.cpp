/*
 * Builds and tears down one simulated computer on a shared virtual clock and server. launch
 * creates the store and the CloudSync over the device's fake files and joins them with callbacks;
 * quit and kill destroy both, and the files stay for the next launch. The callbacks hold a raw
 * pointer to the CloudSync, so teardown drops the account observation first, then the CloudSync,
 * then the store it was built on.
 */
#include "support/sync_device.h"

#include <QFileInfo>

#include "model/notes_file_codec.h"
#include "sync/cloudkit_note_transport.h"

namespace brim::test {

QDateTime virtualDate(const ManualMainLoop& loop) {
    static const QDateTime origin(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(loop.now().time_since_epoch());
    return origin.addMSecs(elapsed.count());
}

SyncDevice::SyncDevice(QString name, records::MemoryServer& server, ManualMainLoop& loop, const QList<Note>& notes)
    : name_(std::move(name)),
      loop_(loop),
      container_(CloudKitNoteTransport::containerIdentifier, server.device(name_)) {
    notesURL_ = NotesFileCodec::defaultFileURL(files);
    files.directories.insert(QFileInfo(notesURL_).path());
    files.files[notesURL_] = NotesFileCodec::encodeFile(notes).value();
}

SyncDevice::~SyncDevice() = default;

void SyncDevice::launch() {
    if (isRunning()) return;
    const auto now = [this] { return virtualDate(loop_); };
    store_ = std::make_unique<NotesStore>(NotesStore::Config{notesURL_, files, loop_, std::chrono::milliseconds(500), {}, now, &log});
    sync_ = std::make_unique<CloudSync>(CloudSync::Config{
        *store_, CloudSync::stateURLFor(notesURL_), files, loop_, syncEnabled, [this](bool on) { syncEnabled = on; },
        [this]() -> std::shared_ptr<CloudTransport> {
            return std::make_shared<CloudKitNoteTransport>(CloudKitNoteTransport::Environment{loop_, loop_, container_},
                                                           CloudKitNoteTransport::notesZoneID());
        },
        std::chrono::milliseconds(500), now, &log});
    CloudSync* sync = sync_.get();
    store_->onLocalChange = [sync](const QSet<QUuid>& saved, const QSet<QUuid>& deleted) { sync->notesChanged(saved, deleted); };
    accountObservation_ = container_.observeAccountChanges(loop_, [sync] {
        if (!sync->transport()) sync->start();
    });
    // Posted rather than called, so launch returns before synchronisation starts; the caller has
    // to run the loop.
    loop_.post([sync] { sync->start(); });
}

void SyncDevice::quit() {
    if (!isRunning()) return;
    // The delayed save is cancelled because save writes right away; the same pair follows for the
    // state.
    store_->cancelPendingSave();
    store_->save();
    sync_->cancelPendingStateSave();
    sync_->saveState();
    accountObservation_ = records::AccountObservation();
    sync_.reset();
    store_.reset();
}

void SyncDevice::kill() {
    if (!isRunning()) return;
    // Nothing is written here, so a change still inside the 500 ms save delay is lost with the
    // store.
    accountObservation_ = records::AccountObservation();
    sync_.reset();
    store_.reset();
}

QHash<QUuid, Note> SyncDevice::notesByID() const {
    QList<Note> notes;
    // With no store and a file that does not decode, the result is empty.
    if (store_) {
        notes = store_->notes();
    } else if (auto decoded = NotesFileCodec::decode(files.files.value(notesURL_))) {
        notes = decoded.value();
    }
    QHash<QUuid, Note> byID;
    for (const Note& note : notes) byID.insert(note.id, note);
    return byID;
}

}  // namespace brim::test
