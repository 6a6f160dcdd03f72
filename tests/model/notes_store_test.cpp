/*
 * Drives NotesStore through loading, editing, merging, saving and observation, mostly over an
 * in-memory file system, a loop whose time moves only when told to, and a clock the test sets. A
 * test puts a file in place, calls start(), performs operations, and then looks at the notes, the
 * recorded callbacks, the log and the file system's list of calls. A change alters the list at
 * once and schedules a write 500 ms later, so the disk is checked only after the loop has advanced
 * or save() was called. Loading decides whether writing is permitted at all, and the loading tests
 * check that a file which could not be understood is either backed up or left untouched. The last
 * two tests repeat the essentials on real files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "model/iso_date.h"
#include "model/notes_file_codec.h"
#include "model/notes_store.h"
#include "note_samples.h"
#include "platform/qt/qt_file_system.h"
#include "support/fake_file_system.h"
#include "support/manual_main_loop.h"
#include "support/recording_log.h"
#include "tracked_read.h"

using namespace brim;
using test::TrackedRead;
using namespace std::chrono_literals;
using test::sampleNote;
using test::utc;
using Op = test::FakeFileSystem::Op;
using Issue = NotesStore::LoadIssue;

namespace brim {
// Has to live in the same namespace as NotesStore, because GoogleTest finds PrintTo through the
// namespace of the argument's type.
static inline void PrintTo(const NotesStore::LoadIssue& issue, std::ostream* os) {
    // Indexed by the numeric value of the kind, so the order must follow the enumerators of
    // LoadIssue::Kind.
    static const char* names[] = {"corrupted", "blocked", "newerVersion"};
    *os << names[static_cast<int>(issue.kind)];
    if (issue.kind == NotesStore::LoadIssue::Kind::corrupted) *os << '(' << issue.backup.toStdString() << ')';
}
}  // namespace brim

namespace {

// fileURL is built from this value, so it must be defined after it; globals of one file are
// initialised from top to bottom.
const QString folder = QStringLiteral("/home/test/.local/share/Brimoleta");
const QString fileURL = folder + QStringLiteral("/notes.json");
// Fixed, so that two calls of firstNote() compare equal and tests can address the note without
// looking it up.
const QUuid firstNoteID{"{11111111-2222-3333-4444-555555555555}"};

// The arguments of one onLocalChange call. Being a plain aggregate, it can be written as {{saved
// ids}, {deleted ids}} in the expectations.
struct LocalChange {
    QSet<QUuid> saved;
    QSet<QUuid> deleted;
    friend bool operator==(const LocalChange&, const LocalChange&) = default;
};

// Prints the sizes only, which is enough to see which side differs.
void PrintTo(const LocalChange& change, std::ostream* os) {
    *os << "saved " << change.saved.size() << ", deleted " << change.deleted.size();
}

// What the store falls back on when there is no usable file. The fixed creation date keeps
// separate calls equal.
Note firstNote() {
    return Note(firstNoteID, NoteContent::text(QStringLiteral("Bienvenue")), NoteStyle::defaultStyle(),
                NotePlacement::belowNotch(), std::nullopt, false, false, utc("2025-01-01T00:00:00Z"));
}

// For notes that can be encoded only: there is no check before value(), so a NaN or an infinity
// must not get here.
QByteArray fileOf(const QList<Note>& notes) { return NotesFileCodec::encodeFile(notes).value(); }

// A store over an in-memory file system, a virtual-time loop and a settable clock. The store is made
// by start(), after the test has put the file in place.
class NotesStoreTest : public ::testing::Test {
protected:
    // Its calls list records operations that alter the disk, such as "mkdir" and "write", but no
    // reads. An empty list therefore proves that nothing was touched, even after a load.
    test::FakeFileSystem fs;
    test::ManualMainLoop loop;
    test::RecordingLogSink log;
    // The .700 is there to be lost: a stamp made from this clock must read 10:00:00 exactly.
    QDateTime clock = utc("2025-03-01T10:00:00.700Z");
    // Declared after fs, loop and log, which it works with, so that it is destroyed before them.
    std::unique_ptr<NotesStore> store;
    QList<LocalChange> changes;
    QStringList saveFailures;

    // The callbacks are attached after construction, so nothing the load does can reach them; its
    // outcome is read from loadIssue(), hasPendingSave() and the log. A second call builds a new
    // store and then destroys the old one, along with a save that was still pending.
    NotesStore& start(FileSystem* fileSystem = nullptr) {
        store = std::make_unique<NotesStore>(NotesStore::Config{
            fileURL, fileSystem ? *fileSystem : fs, loop, 500ms, [] { return firstNote(); }, [this] { return clock; }, &log});
        store->onLocalChange = [this](const QSet<QUuid>& saved, const QSet<QUuid>& deleted) {
            changes.append({saved, deleted});
        };
        store->onSaveFailure = [this](const QString& error) { saveFailures << error; };
        return *store;
    }

    NotesStore& startWith(const QList<Note>& notes) {
        putFile(fileOf(notes));
        return start();
    }

    // Writes straight into the fake's tables, so that preparing the file does not show up in
    // fs.calls.
    void putFile(const QByteArray& bytes) {
        fs.directories.insert(folder);
        fs.files[fileURL] = bytes;
    }

    // A missing file gives empty bytes, which do not decode, so this also fails when nothing has
    // been written.
    QList<Note> notesOnDisk() const {
        const auto decoded = NotesFileCodec::decode(fs.files.value(fileURL));
        EXPECT_TRUE(decoded.ok());
        return decoded.ok() ? decoded.value() : QList<Note>{};
    }

    int writeCount() const { return static_cast<int>(fs.calls.filter(QStringLiteral("write ")).size()); }

    // Nothing was stamped, saved, reported or announced.
    void expectNoEffect(const QList<Note>& before) {
        EXPECT_EQ(store->notes(), before);
        EXPECT_FALSE(store->hasPendingSave());
        EXPECT_TRUE(changes.isEmpty());
    }
};

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(NotesStoreTest, MissingFileGivesTheFirstNoteAndWritesNothingUntilAChange) {
    // No file was put in place. The ten seconds below show that the first note alone schedules no
    // save, and the hide() after them that an ordinary change does.
    start();
    EXPECT_EQ(store->notes(), QList<Note>{firstNote()});
    EXPECT_EQ(store->loadIssue(), std::nullopt);
    EXPECT_FALSE(store->writesBlocked());
    EXPECT_FALSE(store->hasPendingSave());
    loop.advance(10s);
    EXPECT_TRUE(fs.calls.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());

    store->hide(firstNoteID);
    loop.advance(500ms);
    EXPECT_EQ(notesOnDisk(), store->notes());
}

// The width is clamped in memory to 480, but that correction is not a change: the file stays as it
// is until something else causes a save.
TEST_F(NotesStoreTest, FileThatDecodesGivesItsNotesInOrderClampedWithoutSaving) {
    Note wide = sampleNote(QStringLiteral("large"));
    wide.style.width = 1000;
    const Note other = sampleNote(QStringLiteral("autre"));
    startWith({wide, other});

    ASSERT_EQ(store->notes().size(), 2);
    EXPECT_EQ(store->notes()[0].style.width, 480);
    EXPECT_EQ(store->notes()[1], other);
    EXPECT_EQ(store->loadIssue(), std::nullopt);
    EXPECT_FALSE(store->hasPendingSave());
    EXPECT_TRUE(log.lines.isEmpty());
}

// A valid file without notes is respected as it is. The first note appears only when there is no
// file or its content cannot be used.
TEST_F(NotesStoreTest, EmptyNotesListGivesNoNotesAndNoFirstNote) {
    putFile(R"({"version": 1, "notes": []})");
    start();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_EQ(store->loadIssue(), std::nullopt);
    EXPECT_FALSE(store->hasPendingSave());
}

TEST_F(NotesStoreTest, UnreadableFileBlocksEveryWriteAndIsLeftAlone) {
    const QByteArray original = fileOf({sampleNote()});
    putFile(original);
    // The bytes are good and only the read fails. They may be readable next time, so the store
    // must neither move nor overwrite them.
    fs.failNext(Op::read);
    start();

    EXPECT_EQ(store->notes(), QList<Note>{firstNote()});
    EXPECT_EQ(store->loadIssue(), Issue::blocked());
    EXPECT_TRUE(store->writesBlocked());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Lecture impossible : ") + fileURL + QStringLiteral(" : échec simulé")});
    EXPECT_EQ(log.lines[0].category, QStringLiteral("notes"));
    EXPECT_EQ(log.lines[0].level, LogLevel::error);

    // In memory everything works as usual; nothing reaches the disk, not even an explicit save.
    store->setText(firstNoteID, QStringLiteral("modifié"));
    // Changes are still reported while writes are blocked; only the path to the disk is closed.
    EXPECT_EQ(changes.size(), 1);
    loop.advance(1s);
    store->save();
    // No folder was created either: the block takes effect before the first step of a save. The
    // log keeps its single line, so blocked saves do not repeat the message.
    EXPECT_TRUE(fs.calls.isEmpty());
    EXPECT_EQ(fs.files[fileURL], original);
    EXPECT_EQ(log.lines.size(), 1);
}

// A file that is there when asked, but gone when read: the same as no file.
class VanishingFile final : public FileSystem {
public:
    // Claims that the path exists and passes the other operations to the inner file system, where
    // the file is absent. The read then fails as it would if the file had been deleted in between.
    explicit VanishingFile(FileSystem& inner) : inner_(inner) {}
    bool exists(const QString&) const override { return true; }
    Result<QByteArray, FileError> read(const QString& path, qint64 maxSize) const override { return inner_.read(path, maxSize); }
    Result<Ok, FileError> writeAtomically(const QString& path, const QByteArray& data) override {
        return inner_.writeAtomically(path, data);
    }
    Result<Ok, FileError> createDirectories(const QString& path) override { return inner_.createDirectories(path); }
    Result<Ok, FileError> move(const QString& from, const QString& to) override { return inner_.move(from, to); }
    Result<Ok, FileError> copy(const QString& from, const QString& to) override { return inner_.copy(from, to); }
    Result<Ok, FileError> remove(const QString& path) override { return inner_.remove(path); }
    QStringList removeAbandonedTemporaries(const QString& path) override { return inner_.removeAbandonedTemporaries(path); }
    QString applicationSupportDirectory() const override { return inner_.applicationSupportDirectory(); }
    QString temporaryDirectory() const override { return inner_.temporaryDirectory(); }

private:
    FileSystem& inner_;
};

TEST_F(NotesStoreTest, FileGoneBetweenCheckAndReadCountsAsNoFile) {
    // Must not be mistaken for an unreadable file: that would block writes for the whole run, and
    // the change made below could never be saved.
    VanishingFile vanishing(fs);
    start(&vanishing);
    EXPECT_EQ(store->notes(), QList<Note>{firstNote()});
    EXPECT_EQ(store->loadIssue(), std::nullopt);
    EXPECT_TRUE(log.lines.isEmpty());
    store->hide(firstNoteID);
    loop.advance(500ms);
    EXPECT_EQ(notesOnDisk(), store->notes());
}

// A later version is not damage, so there is no backup and no replacement. Its notes may be in a
// form this code cannot write, and a save would destroy them.
TEST_F(NotesStoreTest, NewerVersionIsNeverWrittenNotEvenBySave) {
    const QByteArray original = R"({"version": 2, "notes": 5})";
    putFile(original);
    start();

    EXPECT_EQ(store->notes(), QList<Note>{firstNote()});
    EXPECT_EQ(store->loadIssue(), Issue::newerVersion());
    EXPECT_TRUE(store->writesBlocked());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Fichier de la version 2 : rien ne sera écrit")});

    store->setText(firstNoteID, QStringLiteral("modifié"));
    EXPECT_EQ(store->notes()[0].content.textValue(), QStringLiteral("modifié"));
    // Stamping works as usual while writes are blocked.
    EXPECT_EQ(store->notes()[0].modifiedAt, utc("2025-03-01T10:00:00Z"));
    EXPECT_EQ(changes, (QList<LocalChange>{{{firstNoteID}, {}}}));
    loop.advance(1s);
    store->cancelPendingSave();  // what quitting does before its final save
    store->save();
    EXPECT_TRUE(fs.calls.isEmpty());
    EXPECT_EQ(fs.files[fileURL], original);
    // A save that was skipped because writes are blocked does not count as a failure, so no alert
    // follows from it.
    EXPECT_FALSE(store->lastSaveFailed());
    EXPECT_EQ(log.lines.size(), 1);
}

// The largest qint64 must arrive as a version and not as corrupted data; otherwise the file would
// be moved aside and replaced.
TEST_F(NotesStoreTest, VersionNearTheIntegerLimitIsANewerVersionLeftAlone) {
    const QByteArray original = R"({"version": 9223372036854775807, "notes": []})";
    putFile(original);
    start();
    EXPECT_EQ(store->loadIssue(), Issue::newerVersion());
    store->setText(firstNoteID, QStringLiteral("modifié"));
    loop.advance(1s);
    store->save();
    EXPECT_TRUE(fs.calls.isEmpty());
    EXPECT_EQ(fs.files[fileURL], original);
}

// A named pipe, a device or a folder in the file's place: it is not ours, so it is neither set aside
// nor replaced; the run goes on as with a file that cannot be read.
TEST_F(NotesStoreTest, SomethingElseThanAFileInItsPlaceIsLeftAloneAndBlocksWrites) {
    // The path exists but is no regular file. Moving it aside or writing over it would take away
    // something that belongs to someone else.
    fs.specialFiles.insert(fileURL);
    start();
    EXPECT_EQ(store->notes(), QList<Note>{firstNote()});
    EXPECT_EQ(store->loadIssue(), Issue::blocked());
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages()[0].startsWith(QStringLiteral("Lecture impossible : ") + fileURL));
    store->hide(firstNoteID);
    loop.advance(1s);
    store->save();
    EXPECT_TRUE(fs.calls.isEmpty());
    EXPECT_TRUE(fs.specialFiles.contains(fileURL));
}

// No real notes file comes near the limit: one that does is not read at all (a damaged disk, a
// file written by something else) and takes the path of an undecodable file.
TEST_F(NotesStoreTest, AFileOverTheSizeLimitIsSetAsideUnread) {
    const Note note = sampleNote();
    QByteArray atTheLimit = fileOf({note});
    // White space after the root is valid JSON, so padding brings the file to exactly maxFileSize
    // without changing its content. The limit is inclusive: this size still loads.
    atTheLimit.append(QByteArray(NotesFileCodec::maxFileSize - atTheLimit.size(), ' '));
    putFile(atTheLimit);
    start();
    EXPECT_EQ(store->notes(), QList<Note>{note});
    EXPECT_EQ(store->loadIssue(), std::nullopt);

    fs = test::FakeFileSystem{};
    // A single byte more turns the same notes into an undecodable file.
    atTheLimit.append(' ');
    putFile(atTheLimit);
    start();
    EXPECT_EQ(store->notes(), QList<Note>{firstNote()});
    ASSERT_TRUE(store->loadIssue().has_value());
    ASSERT_EQ(store->loadIssue()->kind, Issue::Kind::corrupted);
    // The size shows that the whole file went to the backup, not just the part up to the limit.
    EXPECT_EQ(fs.files.value(store->loadIssue()->backup).size(), NotesFileCodec::maxFileSize + 1);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages()[0].startsWith(QStringLiteral("Fichier illisible : ") + fileURL)) << log.messages()[0].toStdString();
    EXPECT_TRUE(log.messages()[0].contains(QStringLiteral("trop volumineux")));
    loop.advance(500ms);
    EXPECT_EQ(notesOnDisk(), QList<Note>{firstNote()});
}

// Undecodable files: backed up by a move, replaced by the first note 0.5 s later.
TEST_F(NotesStoreTest, UndecodableFileIsMovedAsideAndReplacedByTheFirstNote) {
    // An empty file counts as damaged, unlike a missing one. In the last case both dates are valid
    // text but fall in the year 10000 once the offset is applied.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"zero bytes", QByteArray()},
        {"not JSON", "{\"version\": 1, \"notes\": ["},
        {"no version", R"({"notes": []})"},
        {"bad note", R"({"version": 1, "notes": [{"id": "x"}]})"},
        {"not strictly JSON", fileOf({sampleNote(QStringLiteral("TEXTE"))}).replace("TEXTE", "a\\qb")},
        {"a date that could not be written back", fileOf({sampleNote()}).replace("2025-03-01T08:30:00Z", "9999-12-31T23:59:59-01:00")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Each case gets a fresh disk and log, because the counts below are absolute.
        fs = test::FakeFileSystem{};
        log.lines.clear();
        putFile(bytes);
        start();

        EXPECT_EQ(store->notes(), QList<Note>{firstNote()});
        ASSERT_TRUE(store->loadIssue().has_value());
        ASSERT_EQ(store->loadIssue()->kind, Issue::Kind::corrupted);
        // Writing stays permitted because the original bytes are kept under the backup name.
        EXPECT_FALSE(store->writesBlocked());
        const QString backup = store->loadIssue()->backup;
        EXPECT_EQ(QFileInfo(backup).path(), folder);
        EXPECT_EQ(fs.files.value(backup), bytes);
        // The move has freed the usual path, so for half a second there is no notes file, only the
        // backup.
        EXPECT_FALSE(fs.files.contains(fileURL));
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].message.startsWith(QStringLiteral("Fichier illisible : "))) << log.lines[0].message.toStdString();

        // 499 ms plus 1 ms places the write exactly at the end of the delay, neither earlier nor
        // later.
        loop.advance(499ms);
        EXPECT_EQ(writeCount(), 0);
        loop.advance(1ms);
        EXPECT_EQ(writeCount(), 1);
        EXPECT_EQ(notesOnDisk(), QList<Note>{firstNote()});
        // The replacement is the store's own doing and is not announced as a local change.
        EXPECT_TRUE(changes.isEmpty());
    }
}

// Sets the process time zone for the life of the object.
class TimeZoneGuard {
public:
    // A null value from qgetenv means that TZ was not set, which differs from being set to
    // nothing; the destructor needs to know which. tzset() makes the C library take up the new
    // zone.
    explicit TimeZoneGuard(const char* zone) : previous_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Runs when an assertion leaves the test early too, so the zone does not leak into later
    // tests.
    ~TimeZoneGuard() {
        if (previous_.isNull()) qunsetenv("TZ");
        else qputenv("TZ", previous_);
        tzset();
    }

private:
    QByteArray previous_;
};

TEST_F(NotesStoreTest, BackupNameHasTheLocalTimeAndAnUpperCaseUuidPrefix) {
    // Must come before start(), which makes the backup name. The clock says 10:00:00 UTC, and
    // Paris is one hour ahead on 1 March, hence 110000 in the pattern.
    const TimeZoneGuard paris("Europe/Paris");
    putFile("x");
    start();
    const QString backup = store->loadIssue().value().backup;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^notes\\.json\\.corrompu-20250301-110000-[0-9A-F]{8}$"))
                    .match(QFileInfo(backup).fileName())
                    .hasMatch())
        << backup.toStdString();

    // A second backup within the same second gets another name.
    fs.files[fileURL] = "y";
    // The clock has not moved, so the date and time in the name are the same and only the eight
    // hexadecimal digits can tell the two backups apart.
    const std::optional<QString> second = store->backupCorruptedFile();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, backup);
    EXPECT_EQ(fs.files.value(*second), QByteArray("y"));
}

TEST_F(NotesStoreTest, FailedMoveFallsBackToACopyThatTheNextSaveOverwrites) {
    putFile("{");
    // Only the move fails. The copy that follows succeeds and leaves the original at its path, so
    // the same bytes are there twice until the next save.
    fs.failNext(Op::move);
    start();

    const QString backup = store->loadIssue().value().backup;
    EXPECT_EQ(store->loadIssue()->kind, Issue::Kind::corrupted);
    EXPECT_EQ(fs.files.value(backup), QByteArray("{"));
    EXPECT_EQ(fs.files.value(fileURL), QByteArray("{"));
    // The first line reports the unreadable file and the second the failed move. The copy
    // succeeded and adds no line.
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[1].message, QStringLiteral("Déplacement impossible : ") + fileURL + QStringLiteral(" : échec simulé"));

    loop.advance(500ms);
    EXPECT_EQ(notesOnDisk(), QList<Note>{firstNote()});
    EXPECT_EQ(fs.files.value(backup), QByteArray("{"));
}

// With neither a move nor a copy there is no backup, and the damaged file is the only trace of the
// user's notes. The issue is then blocked instead of corrupted, and the replacement by the first
// note is not scheduled.
TEST_F(NotesStoreTest, FailedMoveAndCopyBlockWrites) {
    putFile("{");
    fs.failNext(Op::move);
    fs.failNext(Op::copy);
    start();

    EXPECT_EQ(store->notes(), QList<Note>{firstNote()});
    EXPECT_EQ(store->loadIssue(), Issue::blocked());
    EXPECT_FALSE(store->hasPendingSave());
    const QStringList messages = log.messages();
    // One line for each step that failed, in the order in which they were tried: decoding, moving,
    // copying.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Fichier illisible : ")));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Déplacement impossible : ")));
    EXPECT_EQ(messages[2], QStringLiteral("Copie impossible : ") + fileURL + QStringLiteral(" : échec simulé"));

    store->hide(firstNoteID);
    loop.advance(1s);
    store->save();
    EXPECT_EQ(writeCount(), 0);
    EXPECT_EQ(fs.files.value(fileURL), QByteArray("{"));
}

// ---------------------------------------------------------------------------------------------
// Per-note operations

TEST_F(NotesStoreTest, ChangeStampsWholeSecondsSchedulesASaveAndReports) {
    // One edit has four effects: the content, a modification time cut to the second, a pending
    // save and one report. The creation time must not move.
    const Note note = sampleNote(QStringLiteral("avant"));
    startWith({note});
    clock = utc("2025-03-01T10:00:00.700Z");
    store->setText(note.id, QStringLiteral("après"));

    const Note stored = store->note(note.id).value();
    EXPECT_EQ(stored.content, NoteContent::text(QStringLiteral("après")));
    EXPECT_EQ(stored.modifiedAt, utc("2025-03-01T10:00:00Z"));
    EXPECT_EQ(stored.createdAt, note.createdAt);
    EXPECT_TRUE(store->hasPendingSave());
    EXPECT_EQ(changes, (QList<LocalChange>{{{note.id}, {}}}));
}

TEST_F(NotesStoreTest, EachOperationChangesItsField) {
    // Given a screen and two lines of text, so that an operation which wrongly dropped the screen
    // or touched the content would be noticed.
    Note base = sampleNote(QStringLiteral("lait\npain"), NotePlacement::topLeft(), QStringLiteral("écran-A"));
    // operation goes through the store and expected makes the same edit by hand on a copy of the
    // note; comparing complete notes shows that no other field moved.
    struct Case {
        const char* name;
        std::function<void(NotesStore&, const QUuid&)> operation;
        std::function<void(Note&)> expected;
    };
    // Passing nullopt as the screen clears it, while leaving the argument out keeps it. Colours
    // are rounded to steps of 1/255: 0.5 is 127.5 steps and becomes 128, 0.50196 also gives 128,
    // 0.2 is exactly 51, and 0.9999 becomes 1.
    const std::vector<Case> cases = {
        {"setText", [](NotesStore& s, const QUuid& id) { s.setText(id, QStringLiteral("x")); },
         [](Note& n) { n.content = NoteContent::text(QStringLiteral("x")); }},
        {"setPlacement with screen", [](NotesStore& s, const QUuid& id) { s.setPlacement(id, NotePlacement::free(5, 6), std::nullopt); },
         [](Note& n) { n.placement = NotePlacement::free(5, 6); n.screenID = std::nullopt; }},
        {"setPlacement keeps screen", [](NotesStore& s, const QUuid& id) { s.setPlacement(id, NotePlacement::bottomRight()); },
         [](Note& n) { n.placement = NotePlacement::bottomRight(); }},
        {"hide", [](NotesStore& s, const QUuid& id) { s.hide(id); }, [](Note& n) { n.isHidden = true; }},
        {"setVisible false", [](NotesStore& s, const QUuid& id) { s.setVisible(id, false); }, [](Note& n) { n.isHidden = true; }},
        {"setHidden", [](NotesStore& s, const QUuid& id) { s.setHidden(id, true); }, [](Note& n) { n.isHidden = true; }},
        {"applyPalette", [](NotesStore& s, const QUuid& id) { s.applyPalette(id, NotePalette::pink); },
         [](Note& n) { n.style.background = background(NotePalette::pink); n.style.text = text(NotePalette::pink); }},
        {"setColor background", [](NotesStore& s, const QUuid& id) { s.setColor(id, NotesStore::ColorKey::background, RGBAColor{0, 0, 1, 1}); },
         [](Note& n) { n.style.background = RGBAColor{0, 0, 1, 1}; }},
        {"setColor puts the colour on the 1/255 grid",
         [](NotesStore& s, const QUuid& id) { s.setColor(id, NotesStore::ColorKey::text, RGBAColor{0.5, 0.50196, 0.2, 0.9999}); },
         [](Note& n) { n.style.text = RGBAColor{128 / 255.0, 128 / 255.0, 51 / 255.0, 1}; }},
        {"update", [](NotesStore& s, const QUuid& id) { s.update(id, [](Note& n) { n.isClickThrough = true; }); },
         [](Note& n) { n.isClickThrough = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        startWith({base});
        c.operation(*store, base.id);
        Note expected = base;
        c.expected(expected);
        // Common to the whole table: each operation stamps the clock, cut to the second.
        expected.modifiedAt = utc("2025-03-01T10:00:00Z");
        EXPECT_EQ(store->notes(), QList<Note>{expected});
        EXPECT_EQ(changes.size(), 1);
    }
}

TEST_F(NotesStoreTest, ToggleChecklistTurnsLinesIntoItemsAndBack) {
    // The empty line in the middle yields no item, so the way back gives "lait\npain" and not the
    // original text. The conversion keeps the items, not the layout.
    const Note note = sampleNote(QStringLiteral("lait\n\npain"));
    startWith({note});
    store->toggleChecklist(note.id);
    const NoteContent list = store->notes()[0].content;
    ASSERT_TRUE(list.isChecklist());
    ASSERT_EQ(list.checklistItems().size(), 2);
    EXPECT_EQ(list.checklistItems()[1].text, QStringLiteral("pain"));
    store->toggleChecklist(note.id);
    EXPECT_EQ(store->notes()[0].content, NoteContent::text(QStringLiteral("lait\npain")));
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(NotesStoreTest, OperationThatChangesNothingHasNoEffect) {
    const Note note = sampleNote(QStringLiteral("texte"), NotePlacement::free(10, 20), QStringLiteral("écran-A"));
    // These rely on the sample note being visible and using the yellow palette. Each operation
    // then asks for the state that is already there or names a note that does not exist.
    const std::vector<std::pair<const char*, std::function<void(NotesStore&)>>> cases = {
        {"same placement and screen", [&](NotesStore& s) { s.setPlacement(note.id, NotePlacement::free(10, 20), QStringLiteral("écran-A")); }},
        {"same placement", [&](NotesStore& s) { s.setPlacement(note.id, NotePlacement::free(10, 20)); }},
        {"same text", [&](NotesStore& s) { s.setText(note.id, QStringLiteral("texte")); }},
        {"already visible", [&](NotesStore& s) { s.show(note.id); }},
        {"same palette", [&](NotesStore& s) { s.applyPalette(note.id, NotePalette::yellow); }},
        {"same colour", [&](NotesStore& s) { s.setColor(note.id, NotesStore::ColorKey::text, note.style.text); }},
        {"empty update", [&](NotesStore& s) { s.update(note.id, [](Note&) {}); }},
        {"unknown id", [&](NotesStore& s) { s.hide(QUuid::createUuid()); }},
        {"delete of an unknown id", [&](NotesStore& s) { s.deleteNote(QUuid::createUuid()); }},
        {"duplicate of an unknown id", [&](NotesStore& s) { EXPECT_EQ(s.duplicate(QUuid::createUuid()), std::nullopt); }},
        {"merge of nothing new", [&](NotesStore& s) { s.applyRemoteChanges({note}, {QUuid::createUuid()}); }},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        startWith({note});
        // Tracks the list before the operation. No notification shows that observers are not woken
        // for nothing, which a comparison of the notes alone would not reveal.
        TrackedRead tracked([&] { store->notes(); });
        operation(*store);
        expectNoEffect({note});
        EXPECT_EQ(tracked.calls, 0);
    }
}

TEST_F(NotesStoreTest, IdArgumentTakenFromTheListItselfStaysValid) {
    const Note a = sampleNote(QStringLiteral("a"));
    const Note b = sampleNote(QStringLiteral("b"));
    startWith({a, b});
    // The arguments refer to elements of the list that the operation is about to alter. After the
    // removal of b, such a reference would no longer lead to b's id, yet the report has to name
    // it. Adding notes()[0] does the same with a whole note.
    store->hide(store->notes()[0].id);
    store->deleteNote(store->notes()[1].id);
    store->add(store->notes()[0]);
    EXPECT_EQ(changes, (QList<LocalChange>{{{a.id}, {}}, {{}, {b.id}}, {{a.id}, {}}}));
}

// Ids are not required to be unique in a file, and loading keeps both notes. Reading, editing and
// merging act on the first match, whereas deletion must take both or the note would seem to come
// back.
TEST_F(NotesStoreTest, DuplicateIdsInTheFileActOnTheFirstAndDeleteBoth) {
    const Note first = sampleNote(QStringLiteral("premier"));
    Note second = first;
    second.content = NoteContent::text(QStringLiteral("second"));
    const Note other = sampleNote(QStringLiteral("autre"));
    startWith({first, other, second});
    ASSERT_EQ(store->notes().size(), 3);

    EXPECT_EQ(store->note(first.id), first);
    store->setText(first.id, QStringLiteral("modifié"));
    EXPECT_EQ(store->notes()[0].content.textValue(), QStringLiteral("modifié"));
    EXPECT_EQ(store->notes()[2], second);

    Note remote = first;
    remote.content = NoteContent::text(QStringLiteral("distant"));
    store->applyRemoteChanges({remote}, {});
    EXPECT_EQ(store->notes()[0], remote);
    EXPECT_EQ(store->notes()[2], second);

    changes.clear();
    store->deleteNote(first.id);
    EXPECT_EQ(store->notes(), QList<Note>{other});
    // Two notes went, but the report holds the id once, since it is a set of ids.
    EXPECT_EQ(changes, (QList<LocalChange>{{{}, {first.id}}}));
}

// ---------------------------------------------------------------------------------------------
// Whole-list operations

TEST_F(NotesStoreTest, AddAppendsTheNoteUnchanged) {
    startWith({sampleNote()});
    Note added = sampleNote(QStringLiteral("nouvelle"));
    // The half second shows that add() neither stamps the note nor trims its dates; it goes in
    // just as it was given.
    added.modifiedAt = utc("2024-12-31T23:59:59.500Z");
    EXPECT_EQ(store->add(added), added);
    EXPECT_EQ(store->notes().last(), added);
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_EQ(changes, (QList<LocalChange>{{{added.id}, {}}}));
    EXPECT_TRUE(store->hasPendingSave());
}

TEST_F(NotesStoreTest, DuplicateOfAHiddenNoteIsAVisibleCopyRightAfterIt) {
    Note original = sampleNote(QStringLiteral("copie"), NotePlacement::free(1, 2), QStringLiteral("écran-B"));
    original.isHidden = true;
    original.isClickThrough = true;
    original.style.width = 300;
    const Note last = sampleNote(QStringLiteral("fin"));
    startWith({original, last});

    // The copy is made visible even if the original is hidden, as a hidden copy would look as if
    // nothing had happened.
    const std::optional<Note> copy = store->duplicate(original.id);
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(copy->id, original.id);
    EXPECT_FALSE(copy->isHidden);
    // The creation time takes the clock as it is, with its .700, and only the modification time is
    // cut to the second.
    EXPECT_EQ(copy->createdAt, utc("2025-03-01T10:00:00.700Z"));
    EXPECT_EQ(copy->modifiedAt, utc("2025-03-01T10:00:00Z"));
    // Built from the original, so that whatever is not replaced below has to be copied:
    // click-through, the width of 300, the placement and the screen.
    Note expected = original;
    expected.id = copy->id;
    expected.isHidden = false;
    expected.createdAt = copy->createdAt;
    expected.modifiedAt = copy->modifiedAt;
    EXPECT_EQ(*copy, expected);
    EXPECT_EQ(store->notes(), (QList<Note>{original, *copy, last}));
    EXPECT_EQ(changes, (QList<LocalChange>{{{copy->id}, {}}}));
    EXPECT_TRUE(store->hasPendingSave());
}

TEST_F(NotesStoreTest, ToggleAllHiddenHidesTheVisibleOnesWithOneStamp) {
    Note a = sampleNote(QStringLiteral("a")), b = sampleNote(QStringLiteral("b")), c = sampleNote(QStringLiteral("c"));
    c.isHidden = true;
    startWith({a, b, c});

    // With at least one note visible, the toggle hides the visible ones. Only when none is left
    // does it show them all, as the second call does.
    store->toggleAllHidden();
    const QList<Note>& notes = store->notes();
    for (const Note& n : notes) EXPECT_TRUE(n.isHidden);
    EXPECT_EQ(notes[0].modifiedAt, utc("2025-03-01T10:00:00Z"));
    EXPECT_EQ(notes[1].modifiedAt, utc("2025-03-01T10:00:00Z"));
    // Already hidden, so it gets no new stamp and is not part of the report.
    EXPECT_EQ(notes[2], c);
    // One call with both ids, not one call for each note.
    EXPECT_EQ(changes, (QList<LocalChange>{{{a.id, b.id}, {}}}));
    EXPECT_TRUE(store->hasPendingSave());

    changes.clear();
    clock = utc("2025-03-01T11:00:00Z");
    store->toggleAllHidden();
    for (const Note& n : store->notes()) {
        EXPECT_FALSE(n.isHidden);
        EXPECT_EQ(n.modifiedAt, clock);
    }
    EXPECT_EQ(changes, (QList<LocalChange>{{{a.id, b.id, c.id}, {}}}));
}

// An empty list must not pass for "all hidden", which would schedule a save and report a change
// with no ids.
TEST_F(NotesStoreTest, ToggleAllHiddenWithoutNotesDoesNothing) {
    putFile(R"({"version": 1, "notes": []})");
    start();
    store->toggleAllHidden();
    expectNoEffect({});
}

TEST_F(NotesStoreTest, DeleteRemovesTheNoteAndReportsIt) {
    const Note a = sampleNote(QStringLiteral("a")), b = sampleNote(QStringLiteral("b")), c = sampleNote(QStringLiteral("c"));
    startWith({a, b, c});
    store->deleteNote(b.id);
    EXPECT_EQ(store->notes(), (QList<Note>{a, c}));
    EXPECT_EQ(changes, (QList<LocalChange>{{{}, {b.id}}}));
    EXPECT_TRUE(store->hasPendingSave());
}

// ---------------------------------------------------------------------------------------------
// Remote changes

TEST_F(NotesStoreTest, MergeAppendsNewNotesByCreationAndReplacesKnownOnesWithoutReporting) {
    const Note known = sampleNote(QStringLiteral("connue"));
    startWith({known});

    Note changed = known;
    changed.content = NoteContent::text(QStringLiteral("changée ailleurs"));
    changed.modifiedAt = utc("2025-02-01T00:00:00Z");
    Note late = sampleNote(QStringLiteral("tard"));
    late.createdAt = utc("2025-03-02T00:00:00Z");
    Note early = sampleNote(QStringLiteral("tôt"));
    early.createdAt = utc("2025-01-02T00:00:00Z");
    Note sameTimeFirst = sampleNote(QStringLiteral("même 1"));
    Note sameTimeSecond = sampleNote(QStringLiteral("même 2"));
    Note twiceOld = sampleNote(QStringLiteral("double, ancien"));
    twiceOld.createdAt = utc("2025-01-01T00:00:00Z");
    Note twiceNew = twiceOld;
    twiceNew.createdAt = utc("2025-01-03T00:00:00Z");
    twiceNew.content = NoteContent::text(QStringLiteral("double, récent"));

    // Incoming notes are taken in order of creation. The older double is appended first, then
    // early, and the newer double replaces its predecessor in place; that is why twiceNew stands
    // before early although it was created a day later. The known note keeps its position.
    store->applyRemoteChanges({late, twiceNew, sameTimeFirst, changed, early, twiceOld, sameTimeSecond}, {});
    EXPECT_EQ(store->notes(), (QList<Note>{changed, twiceNew, early, sameTimeFirst, sameTimeSecond, late}));
    EXPECT_EQ(store->notes()[0].modifiedAt, utc("2025-02-01T00:00:00Z"));  // not stamped
    // Reporting a merge as a local change would send it back to where it came from. It still has
    // to be saved, as the next line checks.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(store->hasPendingSave());
}

TEST_F(NotesStoreTest, MergeKeepsTheBatchOrderForEqualCreationTimes) {
    startWith({});
    QList<Note> batch;
    // Forty notes with only two creation times, mixed. Common std::sort implementations leave
    // short lists to an insertion sort that happens to keep equal elements in order, so a handful
    // of notes would not reveal an unstable sort.
    for (int i = 0; i < 40; ++i) {
        Note n = sampleNote(QString::number(i));
        n.createdAt = utc(i % 2 ? "2025-01-01T00:00:00Z" : "2025-01-02T00:00:00Z");
        batch.append(n);
    }
    store->applyRemoteChanges(batch, {});
    QList<Note> expected;
    // Odd numbers have the earlier date and come first; within each half the numbers still rise.
    for (int parity : {1, 0})
        for (int i = 0; i < 40; ++i)
            if (i % 2 == parity) expected.append(batch[i]);
    EXPECT_EQ(store->notes(), expected);
}

// Tried with a known note and a new one: a disappears in spite of its update, and fresh never
// enters the list.
TEST_F(NotesStoreTest, MergeDeletionWinsOverAnUpsertOfTheSameId) {
    const Note a = sampleNote(QStringLiteral("a")), b = sampleNote(QStringLiteral("b"));
    startWith({a, b});
    Note changedA = a;
    changedA.isHidden = true;
    const Note fresh = sampleNote(QStringLiteral("nouvelle"));
    store->applyRemoteChanges({changedA, fresh}, {a.id, fresh.id});
    EXPECT_EQ(store->notes(), QList<Note>{b});
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(store->hasPendingSave());
}

TEST_F(NotesStoreTest, MergeClampsIncomingStyles) {
    const Note note = sampleNote();
    startWith({note});

    // Incoming styles get the same limits as those read from the file, so a width of 1000 is
    // stored as 480.
    Note tooWide = note;
    tooWide.style.width = 1000;
    store->applyRemoteChanges({tooWide}, {});
    Note clamped = note;
    clamped.style.width = 480;
    EXPECT_EQ(store->notes(), QList<Note>{clamped});
    EXPECT_TRUE(store->hasPendingSave());

    // Once clamped, the same note again equals the stored one: nothing happens.
    store->cancelPendingSave();
    TrackedRead tracked([&] { store->notes(); });
    // The comparison with the stored note must come after the clamping. Comparing 1000 with 480
    // would see a change each time the same note arrives, and save and notify each time.
    store->applyRemoteChanges({tooWide}, {});
    expectNoEffect({clamped});
    EXPECT_EQ(tracked.calls, 0);
}

// ---------------------------------------------------------------------------------------------
// Debounced save

TEST_F(NotesStoreTest, QuickChangesGiveOneWriteHalfASecondAfterTheFirst) {
    const Note note = sampleNote();
    startWith({note});
    // This change starts the delay, and the ones at 200 and 400 ms do not restart it: the write
    // comes at 500 ms. Restarting would put off saving for as long as someone keeps typing.
    store->setText(note.id, QStringLiteral("1"));
    loop.advance(200ms);
    store->setText(note.id, QStringLiteral("2"));
    loop.advance(200ms);
    store->hide(note.id);
    loop.advance(99ms);
    EXPECT_EQ(writeCount(), 0);
    loop.advance(1ms);
    EXPECT_EQ(writeCount(), 1);
    EXPECT_FALSE(store->hasPendingSave());
    ASSERT_EQ(notesOnDisk().size(), 1);
    // What gets written is the state at the time of writing, with the second text and the later
    // hide().
    EXPECT_EQ(notesOnDisk()[0].content.textValue(), QStringLiteral("2"));
    EXPECT_TRUE(notesOnDisk()[0].isHidden);
    loop.advance(10s);
    EXPECT_EQ(writeCount(), 1);

    // Once the write is done, the next change starts a delay of its own.
    store->show(note.id);
    loop.advance(500ms);
    EXPECT_EQ(writeCount(), 2);
}

TEST_F(NotesStoreTest, SaveCreatesTheFolderThenWritesAtomically) {
    start();
    store->hide(firstNoteID);
    loop.advance(500ms);
    // The order matters: on a first run the folder does not exist, and the write would fail
    // without it.
    EXPECT_EQ(fs.calls, (QStringList{QStringLiteral("mkdir ") + folder, QStringLiteral("write ") + fileURL}));
    EXPECT_EQ(fs.files.value(fileURL), fileOf(store->notes()));
}

// What quitting would have to write, known the moment it changes: announced before any observer
// hears of a change, and cleared by a save that succeeds, not by one that fails.
TEST_F(NotesStoreTest, UnsavedChangesAreAnnouncedBeforeTheChangeAndClearedBySaving) {
    startWith({sampleNote()});
    EXPECT_FALSE(store->hasUnsavedChanges());  // what the file holds
    QList<std::pair<bool, bool>> heard;         // (unsaved, hidden when heard)
    // Reads the note inside the callback, which tells whether the announcement came before or
    // after the change itself.
    store->onUnsavedChanges = [&](bool unsaved) { heard.append({unsaved, store->notes()[0].isHidden}); };

    const QUuid id = store->notes()[0].id;
    store->hide(id);
    store->show(id);  // still unsaved: announced once
    EXPECT_TRUE(store->hasUnsavedChanges());
    EXPECT_EQ(heard, (QList<std::pair<bool, bool>>{{true, false}}));  // before the note changed

    // The scheduled save fails, so the changes stay unsaved. Nothing new is announced, because the
    // state has not changed.
    fs.failNext(Op::write);
    loop.advance(500ms);
    EXPECT_TRUE(store->hasUnsavedChanges());
    EXPECT_EQ(heard.size(), 1);
    store->save();
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_EQ(heard.last(), std::make_pair(false, false));

    // A first note that no file holds yet is unsaved; nothing is while writes are blocked.
    fs = test::FakeFileSystem{};
    // Unsaved and pending are different things: with no file the first note counts as unsaved,
    // although no write is scheduled for it.
    start();
    EXPECT_TRUE(store->hasUnsavedChanges());
    putFile(R"({"version": 2, "notes": []})");
    start();
    store->onUnsavedChanges = [&](bool unsaved) { heard.append({unsaved, true}); };
    // This change can never be written, so it must not hold up quitting: the flag stays false and
    // the count stays at two.
    store->hide(firstNoteID);
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_EQ(heard.size(), 2);
}

TEST_F(NotesStoreTest, CancelledOrOrphanedSaveNeverRuns) {
    start();
    store->hide(firstNoteID);
    store->cancelPendingSave();
    EXPECT_FALSE(store->hasPendingSave());
    loop.advance(1s);
    EXPECT_EQ(writeCount(), 0);

    store->show(firstNoteID);
    // Destroys the store with a save still pending. The loop outlives it, and the delay running
    // out must not reach the destroyed object.
    store.reset();
    loop.advance(1s);
    EXPECT_EQ(writeCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Save failures

TEST_F(NotesStoreTest, FailedSaveIsReportedOnceAndClearedBySuccess) {
    // A save has two steps that can fail, and both must lead to the same report; only the path in
    // the message differs, the folder for the first and the file for the second.
    for (const Op op : {Op::createDirectories, Op::write}) {
        SCOPED_TRACE(op == Op::write ? "write" : "createDirectories");
        fs = test::FakeFileSystem{};
        log.lines.clear();
        saveFailures.clear();
        start();

        // Two failures in a row, enough for the scheduled save of hide() and that of the following
        // show().
        fs.failNext(op, 2);
        store->hide(firstNoteID);
        loop.advance(500ms);
        EXPECT_TRUE(store->lastSaveFailed());
        const QString error = QStringLiteral("/home/test/.local/share/Brimoleta") +
                              (op == Op::write ? QStringLiteral("/notes.json") : QString()) + QStringLiteral(" : échec simulé");
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Écriture impossible : ") + error});
        EXPECT_EQ(saveFailures, QStringList{error});
        EXPECT_TRUE(store->notes()[0].isHidden);  // memory untouched

        store->show(firstNoteID);
        loop.advance(500ms);
        EXPECT_TRUE(store->lastSaveFailed());
        // Each failure goes to the log, but the callback hears only of the first one.
        EXPECT_EQ(log.lines.size(), 2);
        EXPECT_EQ(saveFailures.size(), 1);

        store->hide(firstNoteID);
        loop.advance(500ms);
        EXPECT_FALSE(store->lastSaveFailed());
        EXPECT_EQ(notesOnDisk(), store->notes());

        // A failure after a success sets the flag again but does not call the callback a second
        // time: it reports once in the life of a store.
        fs.failNext(op);
        store->save();
        EXPECT_TRUE(store->lastSaveFailed());
        EXPECT_EQ(saveFailures.size(), 1);
    }
}

TEST_F(NotesStoreTest, SaveFailureCallbackInstalledLaterIsCalledOnTheNextFailure) {
    start();
    store->onSaveFailure = nullptr;
    // The count of -1 keeps writes failing, as the three saves below need.
    fs.failNext(Op::write, -1);
    store->save();
    // This failure had nobody to report to, so it does not use up the single report. The next one
    // is delivered, and the one after it stays silent.
    EXPECT_TRUE(store->lastSaveFailed());
    store->onSaveFailure = [this](const QString& error) { saveFailures << error; };
    store->save();
    store->save();
    EXPECT_EQ(saveFailures.size(), 1);
}

TEST_F(NotesStoreTest, NoteThatCannotBeEncodedFailsTheSave) {
    start();
    // NaN has no JSON form, so the save already fails while encoding, before a write is attempted,
    // and the file on disk keeps its last good content.
    store->update(firstNoteID, [](Note& n) { n.style.opacity = std::numeric_limits<double>::quiet_NaN(); });
    loop.advance(500ms);
    EXPECT_TRUE(store->lastSaveFailed());
    EXPECT_EQ(writeCount(), 0);
    ASSERT_EQ(saveFailures.size(), 1);
    // The alert names the cause in French.
    EXPECT_TRUE(saveFailures[0].contains(QStringLiteral("style.opacity n’est pas un nombre fini"))) << saveFailures[0].toStdString();
    EXPECT_TRUE(log.lines[0].message.startsWith(QStringLiteral("Écriture impossible : ")));
}

// ---------------------------------------------------------------------------------------------
// Observation

TEST_F(NotesStoreTest, TrackedReadsAreNotifiedOnlyByRealChanges) {
    const Note note = sampleNote(QStringLiteral("texte"), NotePlacement::topRight());
    startWith({note});
    // A TrackedRead runs its function once and counts the notifications about what was read in it:
    // the list, one note and the failure flag.
    TrackedRead notes([&] { store->notes(); });
    TrackedRead byId([&] { store->note(note.id); });
    TrackedRead failed([&] { store->lastSaveFailed(); });

    store->setPlacement(note.id, NotePlacement::topRight());
    // Saving leaves the notes alone, and the flag is set to the value it already has; neither may
    // wake an observer.
    store->save();  // success keeps lastSaveFailed false
    EXPECT_EQ(notes.calls, 0);
    EXPECT_EQ(byId.calls, 0);
    EXPECT_EQ(failed.calls, 0);

    store->setPlacement(note.id, NotePlacement::topLeft());
    store->hide(note.id);
    // One notification for two changes: a read is told of the first change after it and has to
    // read again to hear of more.
    EXPECT_EQ(notes.calls, 1);
    EXPECT_EQ(byId.calls, 1);

    fs.failNext(Op::write, -1);
    store->save();
    store->save();
    // The first failure turns the flag to true, and the second finds it already there.
    EXPECT_EQ(failed.calls, 1);
}

TEST_F(NotesStoreTest, OperationsInsideATrackedPassDoNotTrackTheStore) {
    start();
    // hide() has to read the list in order to change it. If that read were tracked, the show()
    // below would notify a pass that never asked for the notes.
    TrackedRead pass([&] { store->hide(firstNoteID); });
    store->show(firstNoteID);
    EXPECT_EQ(pass.calls, 0);
}

// ---------------------------------------------------------------------------------------------
// Real files

TEST(NotesStoreOnDisk, WritesAtomicallyAFileTheCodecReadsBack) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    QtFileSystem files;
    test::ManualMainLoop loop;
    test::RecordingLogSink log;
    // None of the three nested folders exists, so the save has to create the whole chain.
    const QString folderPath = temporary.filePath(QStringLiteral("a/b/Brimoleta"));
    const QString path = folderPath + QStringLiteral("/notes.json");
    const auto config = [&] {
        return NotesStore::Config{path, files, loop, 500ms, [] { return firstNote(); }, {}, &log};
    };

    {
        // The inner scope ends this store before the file is emptied, so the second one starts as
        // a new run would.
        NotesStore store(config());
        EXPECT_FALSE(QFile::exists(path));
        store.add(sampleNote(QStringLiteral("sur disque")));
        store.toggleChecklist(firstNoteID);
        loop.advance(500ms);
        ASSERT_TRUE(QFile::exists(path));
        // Hidden files are listed too, because an unfinished atomic write would leave a temporary
        // whose name starts with a dot.
        EXPECT_EQ(QDir(folderPath).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.json")});

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto decoded = NotesFileCodec::decode(file.readAll());
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value(), store.notes());
    }

    // A zero-byte file is renamed aside on the real disk and replaced by the first note.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
    }
    NotesStore store(config());
    ASSERT_EQ(store.loadIssue().value().kind, NotesStore::LoadIssue::Kind::corrupted);
    EXPECT_EQ(QFileInfo(store.loadIssue()->backup).size(), 0);
    EXPECT_FALSE(QFile::exists(path));
    loop.advance(500ms);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(NotesFileCodec::decode(file.readAll()).value(), QList<Note>{firstNote()});
    // Both stores share the log, so this single line also shows that the first run had nothing to
    // report.
    EXPECT_EQ(log.lines.size(), 1);
}

// A named pipe where the file should be: opening it for reading would wait for a writer for ever.
// The load does not wait, the pipe stays as it is, and what killed saves left beside it goes.
TEST(NotesStoreOnDisk, ANamedPipeInItsPlaceNeitherHangsTheLoadNorIsReplaced) {
    QTemporaryDir temporary;
    QtFileSystem files;
    test::ManualMainLoop loop;
    test::RecordingLogSink log;
    const QString path = temporary.filePath(QStringLiteral("notes.json"));
    // No process ever opens the pipe for writing, so a plain blocking open for reading would stop
    // the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QString leftover = temporary.filePath(QStringLiteral(".notes.json.5eed"));
    {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("une copie entière des notes");
        // Flushed before the time is set, since bytes written out later, on closing, would make
        // the file look new again.
        file.flush();
        // An hour in the past, so that the leftover cannot pass for a save that is still in
        // progress.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    // The load blocks writes because of the pipe and still clears the leftover, so the cleaning
    // does not depend on a readable notes file.
    NotesStore store(NotesStore::Config{path, files, loop, 500ms, [] { return firstNote(); }, {}, &log});
    EXPECT_EQ(store.loadIssue(), NotesStore::LoadIssue::blocked());
    store.hide(firstNoteID);
    loop.advance(1s);
    store.save();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // QDir::System is needed to see the pipe, as entryList() otherwise leaves such entries out.
    // The single name shows both that the pipe is still there and that the leftover is gone.
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notes.json")});
}

}  // namespace
