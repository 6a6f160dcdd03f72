/*
 * Carries out each change to the notes in the same steps: work out the change, write it through
 * setNotes() or updateNotes(), schedule a save and, for a local change, report the ids. Both write
 * paths mark the notes unsaved and drop the id index first, so code that reacts to the change
 * finds both up to date. load() decides from the state of the file whether saving is allowed and
 * leaves the answer in loadIssue_, which save() checks before it touches the disk. The operations
 * read the list with peek(); get() serves the reads that observation tracks.
 */
#include "model/notes_store.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include "model/iso_date.h"
#include "model/notes_file_codec.h"

namespace brim {

NotesStore::NotesStore(Config config)
    : config_(std::move(config)), logger_(QStringLiteral("notes"), config_.logSink) {
    // Made before load(), which may call scheduleSave() and so needs the debouncer. The callback
    // is tied to lifetime_, which is declared last and therefore destroyed first, before the
    // members that save() uses.
    pendingSave_.emplace(config_.loop, config_.saveDelay, lifetime_.guard([this] { save(); }));
    load();
}

// Reading

std::optional<Note> NotesStore::note(const QUuid& id) const {
    // Needed even for an unknown id, since the lookup below reads with peek() only.
    notes_.get();  // registers the read
    const qsizetype index = indexOf(id);
    if (index < 0) return std::nullopt;
    return notes_.peek().at(index);
}

namespace {
// A corrupted file does not block: its bytes already lie in the backup, so its path may be written
// again.
bool blocksWrites(const std::optional<NotesStore::LoadIssue>& issue) {
    return issue && issue->kind != NotesStore::LoadIssue::Kind::corrupted;
}
}  // namespace

bool NotesStore::writesBlocked() const { return blocksWrites(loadIssue_.get()); }

qsizetype NotesStore::indexOf(const QUuid& id) const {
    if (!positions_) {
        const QList<Note>& notes = notes_.peek();
        positions_.emplace();
        positions_->reserve(notes.size());
        // Walks backwards because insert() overwrites: with one id at positions 1 and 3, 3 goes in
        // first and 1 then replaces it.
        for (qsizetype i = notes.size() - 1; i >= 0; --i) positions_->insert(notes.at(i).id, i);  // the first wins
    }
    return positions_->value(id, -1);
}

void NotesStore::setNotes(QList<Note> notes) {
    willChange();
    positions_.reset();  // before the change is announced: an observer may look a note up at once
    notes_.set(std::move(notes));
}

// Acts only on the step from saved to unsaved, so a run of changes is announced once. While writes
// are blocked the flag is still set, but the callback stays silent.
void NotesStore::willChange() {
    if (unsaved_) return;
    unsaved_ = true;
    if (onUnsavedChanges && !writesBlocked()) onUnsavedChanges(true);
}

bool NotesStore::hasUnsavedChanges() const { return unsaved_ && !blocksWrites(loadIssue_.peek()); }

QDateTime NotesStore::currentDate() const { return config_.now ? config_.now() : QDateTime::currentDateTimeUtc(); }

QDateTime NotesStore::stamp() const { return wholeSeconds(currentDate()); }

void NotesStore::reportLocalChange(const QSet<QUuid>& saved, const QSet<QUuid>& deleted) {
    if (onLocalChange) onLocalChange(saved, deleted);
}

// Per-note operations

void NotesStore::change(const QUuid& noteID, const std::function<void(Note&)>& mutate) {
    const QUuid id = noteID;  // the argument may lie in the list that is about to be replaced
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    Note copy = notes_.peek().at(index);
    // mutate must not add or remove notes in the store: index was taken before it runs and is used
    // again afterwards.
    mutate(copy);
    if (copy == notes_.peek().at(index)) return;
    // Stamped after the comparison, so that a change of nothing never moves modifiedAt.
    copy.modifiedAt = stamp();
    updateNotes([&](QList<Note>& notes) { notes[index] = std::move(copy); });
    scheduleSave();
    reportLocalChange({id}, {});
}

void NotesStore::setText(const QUuid& id, const QString& text) {
    change(id, [&](Note& n) { n.content = n.content.applyingDraft(text); });
}

void NotesStore::toggleChecklist(const QUuid& id) {
    change(id, [](Note& n) { n.content = n.content.converted(!n.content.isChecklist()); });
}

// A screenID of none is stored as none and clears the earlier screen.
void NotesStore::setPlacement(const QUuid& id, const NotePlacement& placement, const std::optional<QString>& screenID) {
    change(id, [&](Note& n) {
        n.placement = placement;
        n.screenID = screenID;
    });
}

void NotesStore::setPlacement(const QUuid& id, const NotePlacement& placement) {
    change(id, [&](Note& n) { n.placement = placement; });
}

void NotesStore::setHidden(const QUuid& id, bool hidden) {
    change(id, [&](Note& n) { n.isHidden = hidden; });
}

// Only the two colours are stored, not the palette's name. NoteStyle::palette() finds the palette
// again by comparing both colours exactly, so a later change of either one can leave the note
// without a palette.
void NotesStore::applyPalette(const QUuid& id, NotePalette palette) {
    change(id, [&](Note& n) {
        n.style.background = background(palette);
        n.style.text = text(palette);
    });
}

void NotesStore::setColor(const QUuid& id, ColorKey key, const RGBAColor& color) {
    // A picked colour is kept on the 1/255 grid, whoever picked it.
    const RGBAColor onGrid = RGBAColor::fromComponents(color.red, color.green, color.blue, color.alpha);
    change(id, [&](Note& n) { (key == ColorKey::background ? n.style.background : n.style.text) = onGrid; });
}

void NotesStore::update(const QUuid& id, const std::function<void(Note&)>& mutate) { change(id, mutate); }

// Whole-list operations

Note NotesStore::add(const Note& newNote) {
    const Note note = newNote;  // the argument may lie in the list that is about to be replaced
    updateNotes([&](QList<Note>& notes) { notes.append(note); });
    scheduleSave();
    reportLocalChange({note.id}, {});
    return note;
}

std::optional<Note> NotesStore::duplicate(const QUuid& id) {
    const qsizetype index = indexOf(id);
    if (index < 0) return std::nullopt;
    const Note& original = notes_.peek().at(index);
    // One reading of the clock serves both dates of the copy; the second goes through
    // wholeSeconds(), as in stamp().
    const QDateTime created = currentDate();
    Note copy(QUuid::createUuid(), original.content, original.style, original.placement, original.screenID,
              /*isHidden*/ false, original.isClickThrough, created, wholeSeconds(created));
    // The copy is complete by now, which matters because original refers into the list that this
    // edit changes.
    updateNotes([&](QList<Note>& notes) { notes.insert(index + 1, copy); });
    scheduleSave();
    reportLocalChange({copy.id}, {});
    return copy;
}

void NotesStore::deleteNote(const QUuid& noteID) {
    const QUuid id = noteID;  // the argument may lie in the list that is about to be replaced
    // Works on a copy, so an unknown id returns before anything is marked unsaved or announced.
    QList<Note> remaining = notes_.peek();
    if (remaining.removeIf([&](const Note& n) { return n.id == id; }) == 0) return;
    setNotes(std::move(remaining));
    scheduleSave();
    reportLocalChange({}, {id});
}

void NotesStore::toggleAllHidden() {
    const QList<Note>& notes = notes_.peek();
    // With one visible and two hidden notes the target is hidden: only the visible one changes,
    // and the others keep their modifiedAt. An empty list leaves the set below empty and nothing
    // happens.
    const bool target = std::any_of(notes.begin(), notes.end(), [](const Note& n) { return !n.isHidden; });
    QSet<QUuid> changed;
    for (const Note& n : notes)
        if (n.isHidden != target) changed.insert(n.id);
    if (changed.isEmpty()) return;

    const QDateTime when = stamp();
    updateNotes([&](QList<Note>& list) {
        for (Note& n : list) {
            if (n.isHidden == target) continue;
            n.isHidden = target;
            n.modifiedAt = when;
        }
    });
    scheduleSave();
    reportLocalChange(changed, {});
}

void NotesStore::applyRemoteChanges(const QList<Note>& upserts, const QSet<QUuid>& deletions) {
    QList<Note> working = notes_.peek();
    bool changed = false;
    if (!deletions.isEmpty()) changed = working.removeIf([&](const Note& n) { return deletions.contains(n.id); }) > 0;

    QList<Note> incoming = upserts;
    // The sort is stable, so notes created at the same moment keep their fetch order. When a fetch
    // holds one id twice, the later note in this order replaces the earlier.
    std::stable_sort(incoming.begin(), incoming.end(),
                     [](const Note& a, const Note& b) { return a.createdAt < b.createdAt; });
    // Where each id first appears, so that a large fetch costs one pass over the list.
    QHash<QUuid, qsizetype> positions;
    positions.reserve(working.size() + incoming.size());
    // Indexed after the deletions, which shift the notes behind them, and backwards for the same
    // reason as in indexOf().
    for (qsizetype i = working.size() - 1; i >= 0; --i) positions.insert(working.at(i).id, i);
    for (Note note : incoming) {
        if (deletions.contains(note.id)) continue;
        note.style = note.style.clamped();
        const auto found = positions.constFind(note.id);
        if (found == positions.cend()) {
            // The size before the append is the index the note is about to take, so a repeat of
            // its id further on finds it.
            positions.insert(note.id, working.size());
            working.append(std::move(note));
            changed = true;
        } else if (!(working.at(*found) == note)) {
            working[*found] = std::move(note);
            changed = true;
        }
    }
    if (!changed) return;
    setNotes(std::move(working));
    scheduleSave();
}

// Persistence

QList<Note> NotesStore::firstNoteList() const {
    if (!config_.makeFirstNote) return {};
    return {config_.makeFirstNote()};
}

void NotesStore::load() {
    const QString& url = config_.fileURL;
    // What saves killed half-way left beside the file: full copies of the notes, never read.
    config_.fileManager.removeAbandonedTemporaries(url);
    if (!config_.fileManager.exists(url)) {
        // No save is scheduled here: the first note counts as unsaved and reaches the disk with
        // the next save.
        setNotes(firstNoteList());
        return;
    }

    const auto bytes = config_.fileManager.read(url, NotesFileCodec::maxFileSize);
    QString undecodable;
    if (!bytes) {
        switch (bytes.error().code) {
        case FileError::Code::notFound:
            // Gone between the two calls: the same as no file at all.
            setNotes(firstNoteList());
            return;
        case FileError::Code::tooLarge:
            // Not read at all, but set aside like any file that does not decode.
            undecodable = bytes.error().description;
            // Leaves the switch for the backup steps at the end, which bytes that do not decode
            // reach as well.
            break;
        default:
            // A named pipe or a device in its place is not ours: left alone, like any file
            // that cannot be read.
            logger_.error(QStringLiteral("Lecture impossible : %1").arg(bytes.error().description));
            setNotes(firstNoteList());
            loadIssue_.set(LoadIssue::blocked());
            return;
        }
    } else {
        auto decoded = NotesFileCodec::decode(bytes.value());
        if (decoded) {
            setNotes(std::move(decoded).value());
            unsaved_ = false;  // what the file holds
            return;
        }
        const NotesFileCodec::DecodingFailure& failure = decoded.error();
        // The file stays where it is, so that the later version can still open it; the issue set
        // below is what keeps save() away from it.
        if (failure.isUnsupportedVersion()) {
            setNotes(firstNoteList());
            logger_.error(QStringLiteral("Fichier de la version %1 : rien ne sera écrit").arg(failure.version));
            loadIssue_.set(LoadIssue::newerVersion());
            return;
        }
        undecodable = failure.description();
    }

    setNotes(firstNoteList());
    logger_.error(QStringLiteral("Fichier illisible : %1").arg(undecodable));
    // The backup has to come before the save, because the save replaces the file at this path.
    // Without a backup the store blocks itself, since writing would destroy the bytes it could not
    // read.
    if (const std::optional<QString> backup = backupCorruptedFile()) {
        loadIssue_.set(LoadIssue::corrupted(*backup));
        scheduleSave();  // replaces the unreadable file with the first note
    } else {
        loadIssue_.set(LoadIssue::blocked());
    }
}

std::optional<QString> NotesStore::backupCorruptedFile() {
    const QString& url = config_.fileURL;
    // Eight random hexadecimal digits keep two backups made within the same second apart.
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    const QString name = QStringLiteral("notes.json.corrompu-%1-%2")
                             .arg(currentDate().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix);
    const QString backup = QDir(QFileInfo(url).path()).filePath(name);

    const auto moved = config_.fileManager.move(url, backup);
    if (moved) return backup;
    logger_.error(QStringLiteral("Déplacement impossible : %1").arg(moved.error().description));

    // After a copy the original still lies at its path, where the next save replaces it.
    const auto copied = config_.fileManager.copy(url, backup);
    if (copied) return backup;
    logger_.error(QStringLiteral("Copie impossible : %1").arg(copied.error().description));
    return std::nullopt;
}

void NotesStore::scheduleSave() { pendingSave_->schedule(); }

bool NotesStore::hasPendingSave() const { return pendingSave_->isPending(); }

void NotesStore::cancelPendingSave() { pendingSave_->cancel(); }

void NotesStore::save() {
    if (blocksWrites(loadIssue_.peek())) return;

    const QString folder = QFileInfo(config_.fileURL).path();
    if (const auto made = config_.fileManager.createDirectories(folder); !made) return saveFailed(made.error().description);
    const auto bytes = NotesFileCodec::encodeFile(notes_.peek());
    if (!bytes) return saveFailed(bytes.error().description);
    if (const auto written = config_.fileManager.writeAtomically(config_.fileURL, bytes.value()); !written)
        return saveFailed(written.error().description);
    // Cleared before lastSaveFailed_ is set, so an observer of that value already finds the notes
    // saved. The failing steps above return with unsaved_ still true.
    unsaved_ = false;
    lastSaveFailed_.set(false);
    if (onUnsavedChanges) onUnsavedChanges(false);
}

void NotesStore::saveFailed(const QString& description) {
    lastSaveFailed_.set(true);
    logger_.error(QStringLiteral("Écriture impossible : %1").arg(description));
    // The flag is raised only when a handler is installed, so an earlier failure does not use up
    // the single report. No retry is scheduled here; the next change brings one.
    if (hasReportedSaveFailure_ || !onSaveFailure) return;
    hasReportedSaveFailure_ = true;
    onSaveFailure(description);
}

}  // namespace brim
