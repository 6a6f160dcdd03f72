#pragma once
// Computers that synchronise their notes through the record-store transport and one in-memory
// server, everything on one virtual-time loop: the multi-device tests and the simulation.
//
// A SyncDevice is one computer. Its notes file, its state file and its preference survive
// restarts; while it runs, it has a store, a CloudSync and what the application wires between
// them: local changes reach CloudSync, an account change starts synchronisation when no
// transport runs, and quitting writes the notes and the state at once.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "model/note.h"
#include "model/notes_store.h"
#include "support/fake_file_system.h"
#include "support/manual_main_loop.h"
#include "support/recording_log.h"
#include "sync/cloud_sync.h"
#include "sync/records/container.h"
#include "sync/records/memory_server.h"

namespace brim::test {

// The date the virtual clock of `loop` stands for: 1 March 2025, 08:00 UTC, plus the time the loop
// has run.
QDateTime virtualDate(const ManualMainLoop& loop);

class SyncDevice {
public:
    // A computer with `notes` in its notes file, synchronisation on, signed out.
    SyncDevice(QString name, records::MemoryServer& server, ManualMainLoop& loop, const QList<Note>& notes = {});
    ~SyncDevice();
    SyncDevice(const SyncDevice&) = delete;
    SyncDevice& operator=(const SyncDevice&) = delete;

    const QString& name() const { return name_; }

    // The application starts: the store and CloudSync are read from their files, then the
    // synchronisation starts (in a task, as at launch).
    void launch();
    // The quit sequence (notes and state written at once), then the application is gone.
    void quit();
    // The process is killed (kill -9): gone at once, and its files hold what was written so far.
    void kill();
    bool isRunning() const { return sync_ != nullptr; }

    NotesStore& store() const { return *store_; }
    CloudSync& sync() const { return *sync_; }
    // The notes by id (the running store's, else the notes file's).
    QHash<QUuid, Note> notesByID() const;

    // The preference, as the application keeps it across restarts.
    bool syncEnabled = true;
    FakeFileSystem files;
    RecordingLogSink log;

private:
    QString name_;
    ManualMainLoop& loop_;
    QString notesURL_;
    records::Container container_;
    std::unique_ptr<NotesStore> store_;
    std::unique_ptr<CloudSync> sync_;
    records::AccountObservation accountObservation_;
};

}  // namespace brim::test
