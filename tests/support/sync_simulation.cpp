/*
 * Plays a seeded random run of edits, synchronisations, faults, account changes and kills on
 * several SyncDevices that share one server and one virtual clock, then tests that they agree and
 * lost nothing. runSyncSimulation builds a Simulation, whose constructor launches the devices; run
 * then loops over step and tidy, finish lifts the faults and synchronises, and check fills in the
 * problems. Beside the devices the Simulation keeps its own ledger: created_, deleted_ and the
 * versions users made, which move from unsure_ to latestKept_ and superseded_ once they cannot be
 * lost. check holds the final notes against that ledger.
 */
#include "support/sync_simulation.h"

#include <QSet>

#include <memory>
#include <random>
#include <vector>

#include "model/notes_file_codec.h"
#include "support/manual_main_loop.h"
#include "support/sync_device.h"
#include "sync/cloudkit_note_transport.h"
#include "sync/records/memory_server.h"
#include "sync/sync_json.h"

namespace brim::test {

using namespace records;
using namespace std::chrono_literals;

// A passing run reads like "converged, 4 notes at the end; 12 edits, 3 kills"; a failing one lists
// its problems after FAILED.
QString SyncSimulationResult::summary() const {
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return QStringLiteral("%1, %2 notes at the end; %3")
        .arg(passed() ? QStringLiteral("converged") : QStringLiteral("FAILED: ") + problems.join(QStringLiteral("; ")))
        .arg(notesAtEnd)
        .arg(parts.join(QStringLiteral(", ")));
}

namespace {

// finish signs every computer in to this account and check reads its records; the other one comes
// into play through the account steps.
const QString mainUser = QStringLiteral("alice");
const QString otherUser = QStringLiteral("bob");

// The kinds of step, each with its weight out of 1000.
enum class Step {
    edit, add, remove, hide, hideAll, sync, wait, fail, lose, failRecord, pause, account, restart, reset,
    kill, editAndKill, echo, spoil, mend, removeOnServer, emptyFolder,
};

struct Weighted {
    Step step;
    int weight;
    const char* name;
};

// The weights add up to 1000, the range pick rolls in, so raising one means lowering another. The
// names are also the keys of the counts and the strings that options.without is matched against.
// Changing the order or a weight changes what a given seed plays.
constexpr Weighted steps[] = {
    {Step::edit, 207, "edits"},
    {Step::add, 80, "new notes"},
    {Step::remove, 60, "deletions"},
    {Step::hide, 70, "hides"},
    {Step::hideAll, 10, "hide all"},
    {Step::sync, 160, "syncs"},
    {Step::wait, 80, "waits"},
    {Step::fail, 70, "request faults"},
    {Step::lose, 50, "answer faults"},
    {Step::failRecord, 30, "record faults"},
    {Step::pause, 20, "pauses"},
    {Step::account, 25, "account changes"},
    {Step::restart, 33, "restarts"},
    {Step::reset, 2, "zone resets"},
    {Step::kill, 25, "kills"},                           // kill -9, at any moment
    {Step::editAndKill, 20, "kills after an edit"},      // between the notes' save and the send, or around it
    {Step::echo, 20, "echoes"},                          // an edit sent, another in the same second, the first fetched back
    {Step::spoil, 10, "unreadable records"},             // a record the server holds but cannot hand out
    {Step::mend, 10, "records readable again"},
    {Step::removeOnServer, 15, "removals on the server"},  // a note's file deleted on the server
    {Step::emptyFolder, 3, "folders emptied"},           // every note's file deleted: the last note goes too
};

class Simulation {
public:
    // At least one device is needed, since anyDevice and check index into the list. Each computer
    // is signed in before it launches and brings two notes of its own, so three computers start
    // with six different notes to share.
    explicit Simulation(const SyncSimulationOptions& options) : options_(options), random_(options.seed) {
        for (int i = 0; i < options.devices; ++i) {
            const QString name = QStringLiteral("ordinateur-%1").arg(i + 1);
            QList<Note> notes;
            for (int n = 0; n < 2; ++n) notes.append(newNote(QStringLiteral("%1, note %2").arg(name).arg(n + 1)));
            server_.signIn(name, mainUser);
            devices_.push_back(std::make_unique<SyncDevice>(name, server_, loop_, notes));
            devices_.back()->launch();
        }
        loop_.runUntilIdle();
    }

    SyncSimulationResult run() {
        for (int i = 0; i < options_.steps; ++i) {
            step(i);
            // Moves the clock by 0 to 499 ms, just under the store's 500 ms save delay, so an edit
            // can stay unsaved into the next step, where a kill may catch it.
            loop_.advance(std::chrono::milliseconds(below(500)));
            if (pausedUntil_ && i >= *pausedUntil_) {
                server_.resume();
                pausedUntil_.reset();
            }
            tidy();
        }
        finish();
        check();
        // The result is moved out, so run is good for one call per Simulation.
        return std::move(result_);
    }

private:
    // Gives 0 to bound - 1. A bound of 0 gives 0 without drawing, which avoids a division by zero.
    // All draws come from this one generator, so adding or removing a call changes the rest of the
    // run for a given seed.
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }
    // chance(40) holds for the draws 0 to 39 out of 0 to 99.
    bool chance(int percent) { return below(100) < std::uint64_t(percent); }

    Note newNote(const QString& text) {
        // The id is derived from the seed and a counter: with seed 7 the first two notes come from
        // "7-0" and "7-1", and a rerun gives them the same ids.
        const Note note(QUuid::createUuidV5(QUuid(), QStringLiteral("%1-%2").arg(options_.seed).arg(nextNote_++)),
                        NoteContent::text(text), NoteStyle::defaultStyle(), NotePlacement::topLeft(), std::nullopt, false,
                        false, virtualDate(loop_));
        created_.insert(note.id);
        return note;
    }

    // Versions made by the users. A version counts once it cannot be lost any more: it reached the
    // notes file of its computer, or the server. Until then it waits in `unsure_`; a kill drops the
    // ones that had reached neither.
    // A version also names the one it was made from: once it is kept, that one must never be what
    // the computers end with, whatever the seconds say.
    struct Version {
        // Identifies the computer by address. devices_ keeps the SyncDevice object through kills
        // and restarts, so the pointer stays valid for the whole run.
        const SyncDevice* device;
        QUuid id;
        qint64 seconds;
        QByteArray encoding;
        std::optional<QByteArray> madeFrom;  // none for a new note
    };
    static std::optional<QByteArray> encodingOf(const std::optional<Note>& note) {
        if (!note) return std::nullopt;
        return NotesFileCodec::encodeNote(*note).value();
    }
    // A user changes a note on `device` through `change`; the version it makes is recorded.
    void edit(SyncDevice& device, const QUuid& id, const std::function<void(NotesStore&)>& change) {
        // The encodings before and after decide whether a version was made: a change that leaves
        // the stored bytes the same is not recorded. A new note has no encoding before, which
        // leaves madeFrom empty.
        const std::optional<QByteArray> before = encodingOf(device.store().note(id));
        change(device.store());
        if (const std::optional<Note> after = device.store().note(id); after && encodingOf(after) != before)
            unsure_.append(Version{&device, id, after->modifiedAt.toSecsSinceEpoch(), *encodingOf(after), before});
    }
    void settle(const Version& v) {
        // A missing entry starts at 0, and taking the maximum makes the order of settling
        // irrelevant. If B was made from A within second 100, both give 100; the entry in
        // superseded_ is what still lets check tell A from B.
        qint64& latest = latestKept_[v.id];
        latest = std::max(latest, v.seconds);
        if (v.madeFrom) superseded_[v.id].insert(*v.madeFrom);
    }
    // What a running computer made is safe once its notes file has been written since.
    void settleSaved() {
        // The predicate settles a version as it removes it. Whether the computer runs is tested
        // first, because a stopped one has no store to ask.
        unsure_.removeIf([this](const Version& v) {
            if (!v.device->isRunning() || v.device->store().hasPendingSave()) return false;
            settle(v);
            return true;
        });
    }
    // `device` is killed now: what it made is kept when its notes file or the server holds it (or a
    // version of the note of a later second).
    void settleOnKill(const SyncDevice& device) {
        const QHash<QUuid, Note> onDisk = device.notesByID();  // the notes file, once it is stopped
        QList<Version> still;
        for (const Version& v : std::as_const(unsure_)) {
            if (v.device != &device) {
                still.append(v);
                continue;
            }
            const auto disk = onDisk.constFind(v.id);
            const auto [server, serverEncoding] = onServer(v.id);
            // Take a version of second 100. A file copy of second 101 keeps it, since a later
            // version took its place; a copy of second 100 must have the same bytes. The server's
            // copy is judged the same way below, and a missing record carries the lowest possible
            // second, so it does not count.
            const bool onDiskNow = disk != onDisk.cend() &&
                                   (disk->modifiedAt.toSecsSinceEpoch() > v.seconds || encodingOf(*disk) == v.encoding);
            if (onDiskNow || server > v.seconds || serverEncoding == v.encoding) {
                settle(v);
            } else {
                // A lost version is not settled, so check demands neither its second nor that the
                // version it was made from be gone.
                ++result_.counts[QStringLiteral("versions lost to kills")];
                // A note made here that reached neither the notes file nor the server never was.
                if (!v.madeFrom && disk == onDisk.cend() && serverEncoding.isEmpty()) created_.remove(v.id);
            }
        }
        unsure_ = still;
    }
    // The note's version on the server (either account): its second and its payload.
    std::pair<qint64, QByteArray> onServer(const QUuid& id) const {
        // The main account is asked first, so when both accounts hold the note, its copy there is
        // the one compared.
        for (const QString& user : {mainUser, otherUser}) {
            const auto record = server_.record(user, RecordID{json::uuidString(id), CloudKitNoteTransport::notesZoneID()});
            if (!record) continue;
            const auto date = record->dateField(CloudKitNoteTransport::modifiedAtKey);
            return {date ? date->toSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                    record->bytesField(CloudKitNoteTransport::payloadKey).value_or(QByteArray())};
        }
        return {std::numeric_limits<qint64>::min(), QByteArray()};
    }
    void kill(SyncDevice& device) {
        if (!device.isRunning()) return;
        // Has to come before settleOnKill, which would otherwise read the running store and take
        // unsaved edits for written ones.
        device.kill();
        settleOnKill(device);
    }
    std::optional<RecordID> anyRecordOnServer() {
        const QList<Record> records = server_.records(mainUser, CloudKitNoteTransport::notesZoneID());
        if (records.isEmpty()) return std::nullopt;
        return records[below(records.size())].recordID();
    }

    SyncDevice& anyDevice() { return *devices_[below(devices_.size())]; }
    // Null when every computer is stopped; step then skips the user's actions.
    SyncDevice* runningDevice() {
        std::vector<SyncDevice*> running;
        for (const auto& d : devices_)
            if (d->isRunning()) running.push_back(d.get());
        if (running.empty()) return nullptr;
        return running[below(running.size())];
    }
    std::optional<QUuid> anyNote(const SyncDevice& device) {
        // The device must be running, as store() dereferences a pointer that is null on a stopped
        // one.
        const QList<Note>& notes = device.store().notes();
        if (notes.isEmpty()) return std::nullopt;
        return notes[below(notes.size())].id;
    }
    Step pick() {
        // A roll of 250 gets past the edits (250 - 207 = 43) and lands in the new notes, as 43 is
        // below 80. A kind listed in options.without turns into a wait, so leaving it out adds to
        // the waits and keeps the share of the others.
        int roll = int(below(1000));
        for (const Weighted& w : steps) {
            if (roll < w.weight) return options_.without.contains(QString::fromLatin1(w.name)) ? Step::wait : w.step;
            roll -= w.weight;
        }
        // Reached if the weights add up to less than 1000.
        return Step::wait;
    }
    static const char* nameOf(Step step) {
        for (const Weighted& w : steps)
            if (w.step == step) return w.name;
        return "?";
    }
    ErrorCode retryableCode() {
        static constexpr ErrorCode codes[] = {ErrorCode::networkUnavailable, ErrorCode::networkFailure, ErrorCode::serviceUnavailable,
                                              ErrorCode::requestRateLimited, ErrorCode::zoneBusy};
        return codes[below(std::size(codes))];
    }

    void step(int index) {
        const Step kind = pick();
        // Counted before anything happens, so a step that finds no running computer or no note
        // counts too, and an excluded kind counts as a wait.
        ++result_.counts[QString::fromLatin1(nameOf(kind))];
        // Drawn at every step, even for the kinds that choose their own target with anyDevice or
        // act on the server alone.
        SyncDevice* device = runningDevice();
        switch (kind) {
        case Step::edit:
            if (!device) break;
            if (const auto id = anyNote(*device))
                edit(*device, *id, [&](NotesStore& store) { store.setText(*id, QStringLiteral("texte %1").arg(index)); });
            break;
        case Step::add:
            if (!device) break;
            {
                const Note note = newNote(QStringLiteral("nouvelle %1").arg(index));
                edit(*device, note.id, [&](NotesStore& store) { store.add(note); });
            }
            break;
        case Step::remove:
            if (!device) break;
            if (const auto id = anyNote(*device)) {
                device->store().deleteNote(*id);
                // The id stays here for the rest of the run: check then accepts the note whether
                // it ends present or absent, and does not judge its versions.
                deleted_.insert(*id);
            }
            break;
        case Step::hide:
            if (!device) break;
            if (const auto id = anyNote(*device))
                edit(*device, *id, [&](NotesStore& store) { store.setHidden(*id, !store.note(*id)->isHidden); });
            break;
        case Step::hideAll:
            if (!device) break;
            {
                // One call can change several notes while edit follows a single id, so the new
                // versions are found by comparing each note with this snapshot.
                QHash<QUuid, QByteArray> before;
                for (const Note& note : device->store().notes()) before.insert(note.id, *encodingOf(note));
                device->store().toggleAllHidden();
                for (const Note& note : device->store().notes())
                    if (before.contains(note.id) && *encodingOf(note) != before.value(note.id))
                        unsure_.append(Version{device, note.id, note.modifiedAt.toSecsSinceEpoch(), *encodingOf(note), before.value(note.id)});
            }
            break;
        case Step::sync:
            if (device) device->sync().sync(chance(40));
            break;
        case Step::wait:
            // About one wait in ten lasts from 1 to 1200 seconds, the others from 1 to 40.
            loop_.advance(std::chrono::seconds(1 + below(chance(10) ? 1200 : 40)));
            break;
        case Step::fail:
            server_.failNextRequests(int(1 + below(3)), retryableCode(), chance(50) ? QString() : anyDevice().name());
            break;
        case Step::lose:
            server_.loseNextResponses(int(1 + below(2)), chance(50) ? QString() : anyDevice().name());
            break;
        case Step::failRecord:
            if (!device) break;
            if (const auto id = anyNote(*device))
                server_.failRecord(json::uuidString(*id), chance(70) ? retryableCode() : ErrorCode::serverRejectedRequest,
                                   int(1 + below(2)));
            break;
        case Step::pause:
            // A second pause does nothing and keeps the end already set.
            if (pausedUntil_) break;
            server_.pause();
            // At step 10, a draw of 0 gives 11 and a draw of 19 gives 30. run resumes the server
            // after that step, so the pause covers at least one whole step more.
            pausedUntil_ = index + 1 + int(below(20));
            break;
        case Step::account: {
            SyncDevice& target = anyDevice();
            // 0 signs the computer out, 1 signs it in to the main account and 2 to the other. The
            // computer may be stopped at the time.
            const int choice = int(below(3));
            if (choice == 0) server_.signOut(target.name());
            else server_.signIn(target.name(), choice == 1 ? mainUser : otherUser);
            break;
        }
        case Step::restart: {
            SyncDevice& target = anyDevice();
            target.quit();  // writes the notes at once
            for (const Version& v : std::as_const(unsure_))
                if (v.device == &target) settle(v);
            // quit has saved these versions, so a later kill must not judge them again. A computer
            // that was already stopped has none left here.
            unsure_.removeIf([&](const Version& v) { return v.device == &target; });
            // Three times in ten the computer stays off, until a later restart or kill step picks
            // it and launches it, or finish does.
            if (chance(70)) target.launch();
            break;
        }
        case Step::reset:
            // The notes are not entered in deleted_, so check still requires them: the computers
            // have to put them back on the server.
            server_.deleteZone(mainUser, CloudKitNoteTransport::notesZoneID(), ZoneDeletionReason::encryptedDataReset);
            break;
        case Step::kill: {
            SyncDevice& target = anyDevice();
            kill(target);
            if (chance(70)) target.launch();
            break;
        }
        case Step::editAndKill:
            if (!device) break;
            if (const auto id = anyNote(*device)) {
                edit(*device, *id, [&](NotesStore& store) { store.setText(*id, QStringLiteral("texte %1").arg(index)); });
                if (chance(50)) device->sync().sync(false);
                // 0 to 1499 ms falls on either side of the 500 ms save delay: after 200 ms the
                // edit may exist in memory alone, after 900 ms the notes file can hold it.
                // settleOnKill finds out which it was.
                loop_.advance(std::chrono::milliseconds(below(1500)));
                kill(*device);
                device->launch();
            }
            break;
        case Step::echo:
            if (!device) break;
            if (const auto id = anyNote(*device)) {
                // At the start of a second: an edit goes up in a pass, a second edit follows in the
                // same second, and the first comes back from the server before the second goes.
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop_.now().time_since_epoch()).count();
                // At 12300 ms this adds 700 to reach 13000; exactly on a second it adds a full
                // 1000. The advances that follow add at most 499 and 399 ms, 898 in all, so both
                // edits carry the same second and their dates cannot tell which is newer.
                loop_.advance(std::chrono::milliseconds(1000 - ms % 1000));
                edit(*device, *id, [&](NotesStore& store) { store.setText(*id, QStringLiteral("texte %1").arg(index)); });
                device->sync().sync(false);
                loop_.runUntilIdle();
                loop_.advance(std::chrono::milliseconds(100 + below(400)));
                edit(*device, *id, [&](NotesStore& store) { store.setText(*id, QStringLiteral("texte %1, suite").arg(index)); });
                loop_.advance(std::chrono::milliseconds(below(400)));
                if (chance(50)) {
                    kill(*device);
                    device->launch();
                } else {
                    device->sync().sync(true);
                }
            }
            break;
        case Step::spoil:
            if (const auto id = anyRecordOnServer()) {
                server_.setUnreadable(mainUser, *id, true);
                // Remembered by name, so that mend or finish can make the record readable again.
                spoiled_.insert(id->recordName);
            }
            break;
        case Step::mend:
            if (!spoiled_.isEmpty()) {
                // A set has no index, so the names are copied to a list. Their order, and with it
                // the pick, depends on the hash seed that runSyncSimulation fixes.
                const QStringList names(spoiled_.cbegin(), spoiled_.cend());
                const QString name = names[below(names.size())];
                server_.setUnreadable(mainUser, RecordID{name, CloudKitNoteTransport::notesZoneID()}, false);
                spoiled_.remove(name);
            }
            break;
        case Step::removeOnServer:
            if (const auto id = anyRecordOnServer()) removeOnServer(*id);
            break;
        case Step::emptyFolder:
            for (const Record& record : server_.records(mainUser, CloudKitNoteTransport::notesZoneID())) removeOnServer(record.recordID());
            break;
        }
        // Lets the tasks the step posted run, such as the start a launch leaves on the loop,
        // before run moves the clock.
        loop_.runUntilIdle();
    }

    // Keeps the records of the run from growing without end.
    void tidy() {
        settleSaved();
        for (const auto& request : server_.requestLog()) {
            // A request that has both a lost answer and an error counts once, as a lost answer.
            if (request.responseLost) ++result_.counts[QStringLiteral("answers lost")];
            else if (request.error) ++result_.counts[QStringLiteral("requests failed")];
        }
        // Emptied after counting, or the next tidy would count the same requests again.
        server_.clearRequestLog();
        for (const auto& d : devices_) {
            d->files.calls.clear();
            d->log.lines.clear();
        }
    }

    void removeOnServer(const RecordID& id) {
        server_.removeRecord(mainUser, id);
        // Without this, mend could choose a record that is gone. The note is marked deleted below
        // when the record's name parses as an id.
        spoiled_.remove(id.recordName);
        if (const auto note = json::parsedUuid(id.recordName.toLatin1())) deleted_.insert(*note);
    }

    void finish() {
        // Faults, unreadable records and the pause are lifted before the computers sign in and
        // launch, so that the closing passes are not held up by what the random steps left behind.
        // launch does nothing on a computer that still runs.
        server_.clearFaults();
        for (const QString& name : std::as_const(spoiled_))
            server_.setUnreadable(mainUser, RecordID{name, CloudKitNoteTransport::notesZoneID()}, false);
        spoiled_.clear();
        if (pausedUntil_) server_.resume();
        pausedUntil_.reset();
        for (const auto& d : devices_) {
            server_.signIn(d->name(), mainUser);
            d->launch();
        }
        // Nothing is killed from here on: what is still unsure is kept.
        for (const Version& v : std::as_const(unsure_)) settle(v);
        unsure_.clear();
        loop_.runUntilIdle();
        // The computers synchronise one after another, so what the last one sends in a round may
        // reach the first in the next round. Repeating the round lets changes travel in both
        // directions.
        for (int round = 0; round < 4; ++round) {
            for (const auto& d : devices_) {
                d->sync().sync(round < 2);
                loop_.runUntilIdle();
            }
            // Far longer than the 500 ms delays given to the store and to CloudSync, so that
            // pending saves are written before check looks.
            loop_.advance(2min);
        }
        tidy();
    }

    static QString listOf(const QSet<QUuid>& ids) {
        QStringList texts;
        for (const QUuid& id : ids) texts << json::uuidString(id).left(8);
        // Sorted, so the message does not depend on the iteration order of the set.
        texts.sort();
        return texts.join(u',');
    }

    QString describe(const std::optional<Note>& note) const {
        if (!note) return QStringLiteral("absent");
        return QStringLiteral("\"%1\"%2 at %3").arg(note->content.plainText(), note->isHidden ? QStringLiteral(" hidden") : QString(),
                                                    note->modifiedAt.toString(Qt::ISODateWithMs));
    }

    QString explain(const QUuid& id) const {
        QStringList lines{json::uuidString(id).left(8) + QStringLiteral(":")};
        for (const auto& d : devices_) {
            const QHash<QUuid, Note> notes = d->notesByID();
            // sync() needs a running computer; finish has launched them all by the time check asks
            // for an explanation.
            const CloudSyncState& state = d->sync().state();
            lines << QStringLiteral("%1 %2%3%4%5").arg(d->name(), describe(notes.contains(id) ? std::optional(notes.value(id)) : std::nullopt),
                                                    state.pendingSaves.contains(id) ? QStringLiteral(" pending save") : QString(),
                                                    state.pendingDeletions.contains(id) ? QStringLiteral(" pending deletion") : QString(),
                                                    state.systemFields.contains(id) ? QStringLiteral(" known") : QString());
        }
        const auto record = server_.record(mainUser, RecordID{json::uuidString(id), CloudKitNoteTransport::notesZoneID()});
        std::optional<Note> onServer;
        if (record) onServer = decodeNotePayload(record->bytesField(QStringLiteral("payload")).value_or(QByteArray()));
        lines << QStringLiteral("server %1").arg(record ? describe(onServer) : QStringLiteral("absent"));
        return lines.join(QStringLiteral(" | "));
    }

    // The notes of a computer as they are stored and sent: the notes file keeps dates in whole
    // seconds, so a note made here a moment ago and its copy read elsewhere are the same note.
    static QHash<QUuid, QByteArray> encodings(const SyncDevice& device) {
        QHash<QUuid, QByteArray> out;
        const QHash<QUuid, Note> notes = device.notesByID();
        for (auto it = notes.cbegin(); it != notes.cend(); ++it) out.insert(it.key(), NotesFileCodec::encodeNote(it.value()).value());
        return out;
    }

    void check() {
        // The first computer is the reference: the other computers, the ledger and the server are
        // each compared with its notes.
        const QHash<QUuid, QByteArray> first = encodings(*devices_.front());
        result_.notesAtEnd = int(first.size());
        for (const auto& d : devices_) {
            const QHash<QUuid, QByteArray> notes = encodings(*d);
            if (notes != first) {
                QSet<QUuid> differing;
                // first.value gives an empty array for a note the first computer lacks, so this
                // loop finds both changed and extra notes; the next loop finds the missing ones.
                for (auto it = notes.cbegin(); it != notes.cend(); ++it)
                    if (first.value(it.key()) != it.value()) differing.insert(it.key());
                for (auto it = first.cbegin(); it != first.cend(); ++it)
                    if (!notes.contains(it.key())) differing.insert(it.key());
                result_.problems << QStringLiteral("%1 differs from %2 on %3")
                                        .arg(d->name(), devices_.front()->name(), listOf(differing));
                if (options_.explain)
                    for (const QUuid& id : differing) result_.problems << explain(id);
            }
            if (d->sync().status() != CloudSync::Status::upToDate())
                result_.problems << QStringLiteral("%1 is not up to date").arg(d->name());
            const CloudSyncState& state = d->sync().state();
            if (!state.pendingSaves.isEmpty() || !state.pendingDeletions.isEmpty())
                result_.problems << QStringLiteral("%1 still has pending work").arg(d->name());
        }
        const QSet<QUuid> present(first.keyBegin(), first.keyEnd());
        // With A, B and C created, B deleted and A present, C is reported as lost.
        QSet<QUuid> lost = created_;
        lost.subtract(deleted_);
        lost.subtract(present);
        if (!lost.isEmpty()) result_.problems << QStringLiteral("lost: %1").arg(listOf(lost));
        // No version that was kept lost to an older one, nor to the one it was made from.
        QSet<QUuid> edited;
        const QHash<QUuid, Note> finals = devices_.front()->notesByID();
        for (auto it = latestKept_.cbegin(); it != latestKept_.cend(); ++it) {
            // Deleted notes are exempt, and a note that is missing has been reported as lost
            // above.
            if (deleted_.contains(it.key()) || !first.contains(it.key())) continue;
            const Note& final = finals.value(it.key());
            // With a kept version of second 20, a final note of second 19 is older and gets
            // reported. A final note of second 20 is reported too when its bytes are those of a
            // version that a kept one was made from.
            if (final.modifiedAt.toSecsSinceEpoch() < it.value() || superseded_.value(it.key()).contains(first.value(it.key())))
                edited.insert(it.key());
        }
        if (!edited.isEmpty()) {
            result_.problems << QStringLiteral("later versions lost: %1").arg(listOf(edited));
            if (options_.explain)
                for (const QUuid& id : edited)
                    result_.problems << QStringLiteral("%1 kept until %2").arg(explain(id), QDateTime::fromSecsSinceEpoch(latestKept_.value(id), Qt::UTC).toString(Qt::ISODate));
        }
        // This also catches a note that settleOnKill struck from created_ and that turns up after
        // all.
        QSet<QUuid> unknown = present;
        unknown.subtract(created_);
        if (!unknown.isEmpty()) result_.problems << QStringLiteral("never created: %1").arg(listOf(unknown));
        QSet<QUuid> onServer;
        for (const Record& record : server_.records(mainUser, CloudKitNoteTransport::notesZoneID()))
            if (const auto id = json::parsedUuid(record.recordID().recordName.toLatin1())) onServer.insert(*id);
        if (onServer != present) {
            // The union less the intersection: {A, B} and {B, C} give {A, C}. intersect changes
            // the set it is called on, hence the copy.
            QSet<QUuid> differing = onServer;
            differing.unite(present);
            differing.subtract(QSet<QUuid>(onServer).intersect(present));
            result_.problems << QStringLiteral("the server differs on %1").arg(listOf(differing));
        }
    }

    SyncSimulationOptions options_;
    std::mt19937_64 random_;
    // Declared before the server and the devices, which are built on it, so that it is destroyed
    // after them.
    ManualMainLoop loop_;
    MemoryServer server_{loop_};
    std::vector<std::unique_ptr<SyncDevice>> devices_;
    QSet<QUuid> created_;
    QSet<QUuid> deleted_;  // by a user, or on the server
    QSet<QString> spoiled_;  // records the server cannot hand out
    QList<Version> unsure_;
    QHash<QUuid, qint64> latestKept_;  // of each note, the latest version that cannot be lost
    QHash<QUuid, QSet<QByteArray>> superseded_;  // of each note, the versions a kept version was made from
    // Index of the step after which run resumes the server; empty while it is not paused.
    std::optional<int> pausedUntil_;
    int nextNote_ = 0;
    SyncSimulationResult result_;
};

}  // namespace

SyncSimulationResult runSyncSimulation(const SyncSimulationOptions& options) {
    // The same seed runs the same way: hashed containers iterate in the same order. Ids are made
    // from the seed for the same reason.
    QHashSeed::setDeterministicGlobalSeed();
    // The temporary Simulation, with its devices and server, is destroyed at the end of this
    // statement, before the hash seed becomes random again. The seed is global to the process, so
    // the reset has to follow the run.
    SyncSimulationResult result = Simulation(options).run();
    QHashSeed::resetRandomGlobalSeed();
    return result;
}

}  // namespace brim::test
