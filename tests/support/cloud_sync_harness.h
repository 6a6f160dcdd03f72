#pragma once
// A CloudSync over a real NotesStore, an in-memory file system, a virtual-time loop, a settable
// clock and scripted transports, for the synchronisation tests.

#include <QDateTime>
#include <QList>

#include <memory>
#include <optional>
#include <ostream>

#include "model/notes_store.h"
#include "support/fake_file_system.h"
#include "support/manual_main_loop.h"
#include "support/recording_log.h"
#include "support/scripted_cloud_transport.h"
#include "sync/cloud_sync.h"

inline void PrintTo(const QUuid& id, std::ostream* os) { *os << id.toString(QUuid::WithoutBraces).toStdString(); }

namespace brim {

void PrintTo(const CloudSync::Status& status, std::ostream* os);
void PrintTo(CloudSync::MergeDecision decision, std::ostream* os);
void PrintTo(const Note& note, std::ostream* os);

namespace test {

inline QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

// A visible text note with the default style, modified at `modified` (created a day before).
Note syncNote(const QString& text, const QDateTime& modified = utc("2025-03-01T10:00:00Z"),
              const QUuid& id = QUuid::createUuid());

// The record of a note as the server would return it.
CloudNoteRecord recordOf(const Note& note, std::optional<QByteArray> systemFields = QByteArray("fields"));

struct CloudSyncHarness {
    // A notes file holding `notes` and, when given, a state file.
    explicit CloudSyncHarness(const QList<Note>& notes = {}, const std::optional<CloudSyncState>& stateFile = {});

    ManualMainLoop loop;
    FakeFileSystem files;
    RecordingLogSink log;
    QDateTime clock = utc("2025-03-02T12:00:00.250Z");
    QString notesURL;
    QString stateURL;
    std::unique_ptr<NotesStore> store;

    // Every transport made, in order. `prepare` sets up each new one; by default it answers every
    // call by itself. With `transportsAvailable` false the factory makes none.
    QList<std::shared_ptr<ScriptedCloudTransport>> transports;
    std::function<void(ScriptedCloudTransport&)> prepare = [](ScriptedCloudTransport& t) { t.answerAllAtOnce(); };
    bool transportsAvailable = true;
    QList<bool> persisted;  // every value written back to the preference

    std::unique_ptr<CloudSync> sync;

    CloudSync& make(bool enabled = true);
    // Made, started and run to rest with the current `prepare`; the transport's record of calls
    // is then cleared, so that a test reads only what follows.
    CloudSync& running();
    ScriptedCloudTransport& transport() const { return *transports.last(); }
    // The server confirms every note as it is (system fields "fields"): nothing is pending.
    void confirmAll();
    // Runs the loop to rest, then clears the transport's record of calls and the log.
    void settle();

    QList<QUuid> noteIDs() const;
    std::optional<Note> note(const QUuid& id) const { return store->note(id); }
    // The state file as it is on disk now; none when there is no file.
    std::optional<CloudSyncState> stateOnDisk() const;
    int stateWrites() const;
};

}  // namespace test
}  // namespace brim
