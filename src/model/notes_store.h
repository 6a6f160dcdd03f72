#pragma once
// The one owner of the list of notes.
//
// The store loads notes.json once, when it is made, keeps the notes in memory as observed state and
// performs every change through a named operation. A local change stamps the note (whole seconds),
// schedules a save 0.5 s after the first unsaved change and tells `onLocalChange` which ids were
// saved or deleted. Changes fetched from another machine come in through applyRemoteChanges(),
// which neither stamps nor reports back.
//
// When the file exists but cannot be used (unreadable, a later format, or undecodable without a
// backup), writes are blocked for the whole run: every operation still works in memory, but nothing
// reaches the disk. An undecodable file is moved (else copied) aside as
// "notes.json.corrompu-yyyyMMdd-HHmmss-XXXXXXXX" and replaced by the first note at the next save.
//
// Main thread only. Reads of notes(), loadIssue() and lastSaveFailed() are tracked by observation.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

#include "model/note.h"
#include "model/note_placement.h"
#include "model/note_style.h"
#include "platform/debouncer.h"
#include "platform/file_system.h"
#include "platform/lifetime.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/observation.h"

namespace brim {

class NotesStore {
public:
    // What went wrong when the file was loaded.
    struct LoadIssue {
        enum class Kind {
            corrupted,     // undecodable; a backup was made at `backup` and the file will be replaced
            blocked,       // unusable and not backed up: nothing may be written
            newerVersion,  // written by a later version: nothing may be written
        };
        Kind kind = Kind::blocked;
        QString backup;  // only for corrupted

        static LoadIssue corrupted(QString backup) { return {Kind::corrupted, std::move(backup)}; }
        static LoadIssue blocked() { return {Kind::blocked, {}}; }
        static LoadIssue newerVersion() { return {Kind::newerVersion, {}}; }

        friend bool operator==(const LoadIssue&, const LoadIssue&) = default;
    };

    struct Config {
        QString fileURL;  // path of notes.json
        FileSystem& fileManager;
        MainLoop& loop;
        std::chrono::milliseconds saveDelay{500};
        std::function<Note()> makeFirstNote;  // the note a store without a usable file starts with
        std::function<QDateTime()> now;       // the current UTC date when empty
        LogSink* logSink = nullptr;           // category "notes"; the system log when null
    };

    // Loads the file at once, so that the first observer already sees the loaded notes.
    explicit NotesStore(Config config);
    NotesStore(const NotesStore&) = delete;
    NotesStore& operator=(const NotesStore&) = delete;

    // Observed reads.
    const QList<Note>& notes() const { return notes_.get(); }
    std::optional<LoadIssue> loadIssue() const { return loadIssue_.get(); }
    bool lastSaveFailed() const { return lastSaveFailed_.get(); }

    // Called at most once per store, on the first failed save that finds it installed.
    std::function<void(const QString& errorDescription)> onSaveFailure;
    // Whether the notes in memory are not yet what the file holds: after any change, until a save
    // succeeds; also a first note that no file holds yet. Never while writes are blocked, since
    // nothing could be written. Not observed.
    bool hasUnsavedChanges() const;
    // Called with true just before a change makes the notes unsaved (while they were saved), and
    // with false after each save that succeeds: what quitting would have to write is known the
    // moment it changes, before anything else sees the change.
    std::function<void(bool unsaved)> onUnsavedChanges;
    // Called after every local change with the ids changed or added (`saved`) or removed
    // (`deleted`); one of the two sets is always empty. Never called by the load or by a merge.
    std::function<void(const QSet<QUuid>& saved, const QSet<QUuid>& deleted)> onLocalChange;

    // The first note with this id (a tracked read of the notes).
    std::optional<Note> note(const QUuid& id) const;
    // True when the load left the file unusable (blocked or newerVersion).
    bool writesBlocked() const;
    const QString& fileURL() const { return config_.fileURL; }

    // Per-note operations. Each acts on the first note with the id; an unknown id, or a change that
    // leaves the note equal, has no effect at all.
    void setText(const QUuid& id, const QString& text);
    void toggleChecklist(const QUuid& id);
    void setPlacement(const QUuid& id, const NotePlacement& placement, const std::optional<QString>& screenID);
    void setPlacement(const QUuid& id, const NotePlacement& placement);  // keeps the screen
    void setHidden(const QUuid& id, bool hidden);
    void hide(const QUuid& id) { setHidden(id, true); }
    void show(const QUuid& id) { setHidden(id, false); }
    void setVisible(const QUuid& id, bool visible) { setHidden(id, !visible); }
    void applyPalette(const QUuid& id, NotePalette palette);
    enum class ColorKey { background, text };
    // Puts each component of the colour on the 1/255 grid (RGBAColor::fromComponents) first.
    void setColor(const QUuid& id, ColorKey key, const RGBAColor& color);
    void update(const QUuid& id, const std::function<void(Note&)>& mutate);

    // Whole-list operations.
    // Appends the note as it is (its own dates, no check of its id) and returns it.
    Note add(const Note& note);
    // A visible copy with a new id, created now, inserted right after the note; none for an unknown id.
    std::optional<Note> duplicate(const QUuid& id);
    // Removes every note with the id.
    void deleteNote(const QUuid& id);
    // Hides every note when at least one is visible, else shows every note; one stamp for all.
    void toggleAllHidden();
    // Merges fetched changes: deletions first (a deletion wins over an upsert of the same id), then
    // the upserts in order of creation, clamped, each replacing the first note with its id or
    // appended. Nothing is stamped or reported; a save is scheduled when anything changed.
    void applyRemoteChanges(const QList<Note>& upserts, const QSet<QUuid>& deletions);

    // Persistence.
    void load();  // run by the constructor
    // Saves `saveDelay` after the first request; later requests while it waits are covered by it.
    void scheduleSave();
    // Writes the file now (nothing when writes are blocked).
    void save();
    bool hasPendingSave() const;
    void cancelPendingSave();  // forgets the pending save without saving
    // Moves the file aside (else copies it) and returns the backup's path; none when both failed.
    std::optional<QString> backupCorruptedFile();

private:
    // The per-note change rule: change a copy, and only when it differs stamp, store, save, report.
    void change(const QUuid& id, const std::function<void(Note&)>& mutate);
    qsizetype indexOf(const QUuid& id) const;
    // Every write of the list goes through these two, so that the positions below stay true and
    // the notes count as unsaved before anybody hears of the change.
    void setNotes(QList<Note> notes);
    template <typename Edit>
    void updateNotes(Edit&& edit) {
        willChange();
        positions_.reset();
        notes_.update(std::forward<Edit>(edit));
    }
    void willChange();
    QList<Note> firstNoteList() const;
    QDateTime currentDate() const;
    QDateTime stamp() const;
    void reportLocalChange(const QSet<QUuid>& saved, const QSet<QUuid>& deleted);
    void saveFailed(const QString& description);

    Config config_;
    Logger logger_;
    Observable<QList<Note>> notes_;
    // Where each id first appears in notes_, built on the first lookup after a write: every note
    // view reads its note by id, and thousands of linear searches added up.
    mutable std::optional<QHash<QUuid, qsizetype>> positions_;
    Observable<std::optional<LoadIssue>> loadIssue_;
    Observable<bool> lastSaveFailed_{false};
    bool hasReportedSaveFailure_ = false;
    bool unsaved_ = false;
    std::optional<Debouncer> pendingSave_;  // made in the constructor, once the token exists
    LifetimeToken lifetime_;                // last
};

}  // namespace brim
