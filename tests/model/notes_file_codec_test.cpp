/*
 * Pins the JSON form of notes by encoding sample notes, decoding hand-written or edited bytes, and
 * comparing results and errors. A note travels in two forms, compact for a single note and
 * indented inside a file with a version, and the tests hold the two to the same content. Files to
 * be refused are mostly made by taking valid encoder output and replacing one piece, so that a
 * refusal can come only from that piece. Errors are compared by kind and by coding path, the list
 * of keys and indexes that leads to the bad value. The last tests cover the file locations and the
 * ISO date functions the stored dates depend on.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>

#include "model/iso_date.h"
#include "model/notes_file_codec.h"
#include "note_samples.h"
#include "support/fake_file_system.h"

using namespace brim;
using test::sampleNote;
using test::utc;
using Failure = NotesFileCodec::DecodingFailure;
using Kind = JsonDecodingError::Kind;

namespace {

// Constant, so that expected payloads can be written as literals. QUuid takes the braces on input;
// the JSON holds the same digits in upper case without them.
const QUuid fixedId{"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"};

// Every field away from its default, with a creation time that has a fraction of a second.
Note detailedNote() {
    // cornerRadius, fontSize and width are not set here; ExactBytes expects them as 12, 13 and
    // 220.
    NoteStyle style;
    style.background = RGBAColor{1, 0.5, 0.25, 1};
    style.text = RGBAColor{0, 0, 0, 1};
    style.opacity = 0.75;
    style.isBold = true;
    style.alignment = NoteTextAlignment::leading;
    // The text gathers the characters an encoder has to treat specially: a slash, a line feed, a
    // tab, quotes, a backslash, a control character with no short escape, and an emoji beyond the
    // 16-bit range.
    return Note(fixedId, NoteContent::text(QString::fromUtf8("Lait / œufs\n\t\"bio\" \\ \x01 😀")), style, NotePlacement::free(12.5, -3), std::nullopt,
                false, true, utc("2025-03-01T08:30:00.750Z"), utc("2025-03-02T09:00:00Z"));
}

// Uses EXPECT because ASSERT macros only work in functions that return void. A failed decode is
// recorded and gives an empty list, so callers that index the result check its size first.
QList<Note> decodedOk(const QByteArray& data) {
    const auto result = NotesFileCodec::decode(data);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description().toStdString());
    return result.ok() ? result.value() : QList<Note>{};
}

}  // namespace

// The bytes are settled: synchronisation compares payloads byte for byte. "/" is escaped, other
// characters outside the control range are written as UTF-8.
TEST(SingleNoteJson, ExactBytes) {
    // Keys are in alphabetical order at each level, the .750 of the creation time is dropped,
    // whole numbers have no decimal point, and the absent screen leaves no key behind.
    const QByteArray expected =
        R"({"content":{"text":{"_0":"Lait \/ œufs\n\t\"bio\" \\ \u0001 😀"}},"createdAt":"2025-03-01T08:30:00Z",)"
        R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","isClickThrough":true,"isHidden":false,)"
        R"("modifiedAt":"2025-03-02T09:00:00Z","placement":{"free":{"left":12.5,"top":-3}},)"
        R"("style":{"alignment":"leading","background":{"alpha":1,"blue":0.25,"green":0.5,"red":1},)"
        R"("cornerRadius":12,"fontSize":13,"isBold":true,"opacity":0.75,)"
        R"("text":{"alpha":1,"blue":0,"green":0,"red":0},"width":220}})";
    const auto bytes = NotesFileCodec::encodeNote(detailedNote());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(), expected);
}

// Equal notes must give equal bytes, since a payload that differed would look like a change. The
// copy made by Note(note) checks that only the values count.
TEST(SingleNoteJson, SameNoteSameBytesAndScreenIdentifierOnlyWhenPresent) {
    Note note = detailedNote();
    note.content = NoteContent::checklist({ChecklistItem{fixedId, "a/b", true}});
    const QByteArray first = NotesFileCodec::encodeNote(note).value();
    EXPECT_EQ(NotesFileCodec::encodeNote(Note(note)).value(), first);
    EXPECT_TRUE(first.contains(R"({"checklist":{"_0":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","isDone":true,"text":"a\/b"}]}})"));
    EXPECT_FALSE(first.contains("screenID"));

    // With a value the key appears, and in its sorted place between "placement" and "style", not
    // at the end.
    note.screenID = "display-DP-2";
    EXPECT_TRUE(NotesFileCodec::encodeNote(note).value().contains(R"("placement":{"free":{"left":12.5,"top":-3}},"screenID":"display-DP-2","style")"));
}

TEST(SingleNoteJson, FailsForANumberJsonCannotHold) {
    Note note = detailedNote();
    // JSON has no notation for infinity or NaN, so encoding reports an error instead of writing a
    // substitute. In a file, one such note fails the whole encoding, even beside a good one.
    note.style.text.red = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(NotesFileCodec::encodeNote(note).ok());
    EXPECT_FALSE(NotesFileCodec::encodeFile(QList<Note>{sampleNote(), note}).ok());
}

TEST(NotesFile, PrettyPrintedWithSortedKeysAndTheSameContentAsTheSingleNote) {
    const Note note = detailedNote();
    const QByteArray file = NotesFileCodec::encodeFile(QList<Note>{note}).value();

    // The notes must come first in the sorted root. This line also guards the next one, where a
    // missing "notes" would give -1 and still compare as smaller.
    EXPECT_TRUE(file.startsWith("{\n    \"notes\": [\n"));
    EXPECT_LT(file.indexOf("\"notes\""), file.indexOf("\"version\": 1"));
    // Twelve spaces are three levels of four: the root object, the list and the note.
    EXPECT_TRUE(file.contains("\n            \"createdAt\": \"2025-03-01T08:30:00Z\",\n"));

    // QJsonDocument's own layout and numbers, with "/" escaped.
    EXPECT_EQ(QJsonDocument::fromJson(file).toJson(QJsonDocument::Indented).replace("/", "\\/"), file);
    // The same note, differing only in white space.
    const QJsonObject inFile = QJsonDocument::fromJson(file).object().value("notes").toArray().at(0).toObject();
    // QJsonObject keeps its keys sorted, so printing the parsed note compactly must give the
    // single-note payload once the slashes are escaped again.
    EXPECT_EQ(QJsonDocument(inFile).toJson(QJsonDocument::Compact).replace("/", "\\/"),
              NotesFileCodec::encodeNote(note).value());
}

TEST(NotesFile, NumbersReadBackExactly) {
    // Whole numbers, shortest decimals, exponents and the 64-bit edges.
    const double values[] = {0, -0.0, 220, -3, 12.5, 0.95, 128 / 255.0, 1e-7, 1e21, 9007199254740993.0,
                             1234567890123456789.0, 3.3935263963869905e19, -1e300, 5e-324};
    // The literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so the value under
    // test is already 9007199254740992. 5e-324 is the smallest positive double, and 3.39e19 lies
    // beyond 64-bit integers.
    for (const double value : values) {
        SCOPED_TRACE(value);
        // Passing value and -value puts each number through the encoder with both signs.
        Note note = sampleNote("x", NotePlacement::free(value, -value));
        const QList<Note> read = decodedOk(NotesFileCodec::encodeFile(QList<Note>{note}).value());
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read[0].placement, note.placement);
        // The single-note form has to read back as exactly as the file form.
        EXPECT_EQ(NotesFileCodec::decodeNote(NotesFileCodec::encodeNote(note).value()).value(), note);
    }
}

// The four notes differ in content, placement, screen, visibility and style, so a field lost or a
// list reordered shows up as an inequality.
TEST(NotesFile, RoundTripKeepsEveryNoteInOrder) {
    Note list = sampleNote("", NotePlacement::bottomRight(), "display-HDMI-1");
    list.content = NoteContent::checklist({ChecklistItem{QUuid::createUuid(), "un", true},
                                           ChecklistItem{QUuid::createUuid(), "deux", false}});
    list.isHidden = true;
    list.modifiedAt = list.createdAt.addDays(3);
    // Surrounding spaces in the text and a position left of the origin are legitimate values and
    // must come back untouched.
    Note graphite = sampleNote("  sombre  ", NotePlacement::free(-40, 2000));
    graphite.style.background = background(NotePalette::graphite);
    graphite.style.text = text(NotePalette::graphite);
    graphite.style.fontSize = 27.5;
    const QList<Note> notes{sampleNote("premier"), list, graphite, sampleNote(QString::fromUtf8("😀 ünï"))};

    const QByteArray file = NotesFileCodec::encodeFile(notes).value();
    EXPECT_EQ(decodedOk(file), notes);
    // Encoding what was decoded gives the identical file, so loading and saving without a change
    // never alters the bytes.
    EXPECT_EQ(NotesFileCodec::encodeFile(decodedOk(file)).value(), file);
}

// The fraction is cut, not rounded: 08:30:00.750 reads back as 08:30:00, not 08:30:01. A note
// created with milliseconds therefore does not equal itself after a round trip.
TEST(NotesFile, DatesKeepWholeSecondsOnly) {
    const QByteArray file = NotesFileCodec::encodeFile(QList<Note>{detailedNote()}).value();
    EXPECT_FALSE(file.contains(".750"));
    const QList<Note> read = decodedOk(file);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].createdAt, utc("2025-03-01T08:30:00Z"));
    EXPECT_EQ(read[0].modifiedAt, utc("2025-03-02T09:00:00Z"));
}

TEST(NotesFile, StylesAreClampedOnRead) {
    Note note = sampleNote();
    // Both ends of a range are tried: an opacity of 0 comes back as the lower bound 0.4, and a
    // width of 1000 as the upper bound 480.
    note.style.opacity = 0;
    note.style.width = 1000;
    const QList<Note> read = decodedOk(NotesFileCodec::encodeFile(QList<Note>{note}).value());
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].style.opacity, 0.4);
    EXPECT_EQ(read[0].style.width, 480);
}

TEST(NotesFileDecode, AcceptedFiles) {
    struct Case {
        const char* name;
        QByteArray data;
        qsizetype count;
    };
    // The compact payload of one note can be pasted straight into a hand-written root, which keeps
    // these cases independent of the file encoder.
    const QByteArray oneNote = NotesFileCodec::encodeNote(sampleNote("a/b")).value();
    // Versions up to 1 are read, including 0 and negative ones. 1.0 counts as the integer 1,
    // whereas 1.5 is refused in UnreadableFilesReportTheReadersError.
    const Case cases[] = {
        {"empty list", R"({"version": 1, "notes": []})", 0},
        {"version 0", R"({"version": 0, "notes": []})", 0},
        {"negative version", R"({"notes": [], "version": -3})", 0},
        {"version written with a fraction of zero", R"({"version": 1.0, "notes": []})", 0},
        {"one note, unknown root keys ignored", R"({"version": 1, "extra": true, "notes": [)" + oneNote + "]}", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedOk(c.data).size(), c.count);
    }
    // Files written before "/" was escaped.
    const QByteArray plain = R"({"version": 1, "notes": [)" + QByteArray(oneNote).replace("a\\/b", "a/b") + "]}";
    // Makes sure the replacement took place; otherwise the escaped form would be read a second
    // time and the test would prove nothing.
    ASSERT_NE(plain.indexOf("a/b"), -1);
    // value(0) gives a default note when decoding failed, so a failure shows as a mismatch instead
    // of an access outside the list.
    EXPECT_EQ(decodedOk(plain).value(0).content, NoteContent::text("a/b"));
}

// The version is judged before the notes are looked at, so a list of another shape, or none at
// all, still gives the version error and not a complaint about "notes".
TEST(NotesFileDecode, LaterVersionsAreRefusedWithoutReadingTheNotes) {
    struct Case {
        QByteArray data;
        qint64 version;
    };
    // Just below 2^63 doubles are 1024 apart. Through a double, 9223372036854775000 would come
    // back as 9223372036854774784, and the reported version would no longer be the one in the
    // file.
    const Case cases[] = {
        {R"({"version": 2, "notes": 5})", 2},
        {R"({"version": 2})", 2},
        {R"({"notes": [], "version": 99})", 99},
        {R"({"version": 10000000000, "notes": []})", 10000000000},
        // Read as integers, not through a double that would round them to 2^63.
        {R"({"version": 9223372036854775807, "notes": []})", 9223372036854775807},
        {R"({"version": 9223372036854775296, "notes": []})", 9223372036854775296},
        {R"({"version": 9223372036854775000, "notes": []})", 9223372036854775000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        const auto result = NotesFileCodec::decode(c.data);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), Failure::unsupportedVersion(c.version));
        EXPECT_TRUE(result.error().isUnsupportedVersion());
    }
}

TEST(NotesFileDecode, UnreadableFilesReportTheReadersError) {
    const QByteArray good = NotesFileCodec::encodeNote(sampleNote()).value();
    QJsonObject badNote = QJsonDocument::fromJson(good).object();
    // A placement is an object with a single key naming its case. With two keys there is no
    // telling which one is meant, so the note is refused.
    badNote.insert("placement", QJsonObject{{"topLeft", QJsonObject{}}, {"topRight", QJsonObject{}}});
    const QByteArray bad = QJsonDocument(badNote).toJson(QJsonDocument::Compact);
    struct Case {
        const char* name;
        QByteArray data;
        Kind kind;
        QStringList path;
    };
    // The path is empty when the root itself cannot be used, and otherwise leads to the bad value,
    // with list indexes as text: "notes", "1", "placement" is the second note. 9223372036854775808
    // is 2^63, one more than a qint64 holds, so it counts as corrupted data and not as a later
    // version.
    const Case cases[] = {
        {"empty", "", Kind::dataCorrupted, {}},
        {"not JSON", "notes", Kind::dataCorrupted, {}},
        {"truncated", R"({"version": 1, "notes": [)", Kind::dataCorrupted, {}},
        {"array at the root", "[1, 2]", Kind::typeMismatch, {}},
        {"no version", R"({"notes": []})", Kind::keyNotFound, {"version"}},
        {"version as text", R"({"version": "1", "notes": []})", Kind::typeMismatch, {"version"}},
        {"fractional version", R"({"version": 1.5, "notes": []})", Kind::dataCorrupted, {"version"}},
        {"version beyond 64 bits", R"({"version": 9223372036854775808, "notes": []})", Kind::dataCorrupted, {"version"}},
        {"no notes", R"({"version": 1})", Kind::keyNotFound, {"notes"}},
        {"notes not a list", R"({"version": 1, "notes": {}})", Kind::typeMismatch, {"notes"}},
        {"one bad note among good ones", R"({"version": 1, "notes": [)" + good + "," + bad + "]}",
         Kind::typeMismatch, {"notes", "1", "placement"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = NotesFileCodec::decode(c.data);
        ASSERT_FALSE(result.ok());
        // The distinction decides what becomes of the file: NotesStore moves an unreadable file
        // aside but leaves one of a later version where it is.
        EXPECT_FALSE(result.error().isUnsupportedVersion());
        EXPECT_EQ(result.error().error.kind, c.kind);
        EXPECT_EQ(result.error().error.codingPath, c.path);
        EXPECT_FALSE(result.error().description().isEmpty());
    }
}

// Text that is not JSON, inside an otherwise valid file: a lenient reader would change it
// ("a\qb" read as "aqb", ".5" as 0.5) and the next save would write the change back.
TEST(NotesFileDecode, TextThatIsNotStrictJsonIsUnreadable) {
    // TEXTE is a marker that is easy to find and replace in the encoded bytes, because replace()
    // changes each occurrence.
    const QByteArray file = NotesFileCodec::encodeFile(QList<Note>{sampleNote("TEXTE")}).value();
    struct Case {
        const char* name;
        QByteArray replace;
        QByteArray with;
    };
    // The width patterns rely on the space that the indented form puts after a colon. The trailing
    // comma works because "width" is the last key of the sorted style object.
    const Case cases[] = {
        {"unknown escape", "TEXTE", R"(a\qb)"},
        {"hexadecimal escape", "TEXTE", R"(a\x41b)"},
        {"raw tab", "TEXTE", "a\tb"},
        {"raw line feed", "TEXTE", "a\nb"},
        {"lone surrogate", "TEXTE", R"(\ud800)"},
        {"invalid UTF-8", "TEXTE", "a\xff"},
        {"number without integer part", "\"width\": 220", "\"width\": .5"},
        {"number without fraction digits", "\"width\": 220", "\"width\": 1."},
        {"negative number without integer part", "\"width\": 220", "\"width\": -.5"},
        {"leading zero", "\"width\": 220", "\"width\": 0220"},
        {"trailing comma", "\"width\": 220", "\"width\": 220,"},
        {"text after the root", "\"version\": 1\n}", "\"version\": 1\n} x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(file.contains(c.replace));
        // The edit is made on a copy, so each case starts again from the valid file.
        const auto result = NotesFileCodec::decode(QByteArray(file).replace(c.replace, c.with));
        ASSERT_FALSE(result.ok());
        EXPECT_FALSE(result.error().isUnsupportedVersion());
        EXPECT_EQ(result.error().error.kind, Kind::dataCorrupted);
        EXPECT_TRUE(result.error().description().startsWith("The given data was not valid JSON"));
    }
    // A byte order mark is allowed before the text.
    EXPECT_EQ(decodedOk("\xEF\xBB\xBF" + file).size(), 1);
}

// Whatever a notes file holds that reads, the file can be written again: a date that an offset
// carries out of 0001...9999 is not a date.
TEST(NotesFileDecode, DatesReadOnlyWithinTheRangeThatCanBeWritten) {
    // read is the expected instant in UTC, or nullopt when the date has to be refused.
    struct Case {
        const char* date;
        std::optional<QDateTime> read;
    };
    // The range applies to the UTC instant, not to the digits. 22:59:59-01:00 is 23:59:59Z and
    // passes, but 23:59:59-01:00 is already 00:59:59Z in the year 10000. At the other end
    // 00:30:00+00:30 lands exactly on the first second of year 1, and one minute of offset at
    // midnight falls before it.
    const Case cases[] = {
        {"9999-12-31T23:59:59Z", utc("9999-12-31T23:59:59Z")},
        {"9999-12-31T22:59:59-01:00", utc("9999-12-31T23:59:59Z")},
        {"9999-12-31T23:59:59-01:00", std::nullopt},
        {"9999-12-31T23:59:59-00:01", std::nullopt},
        {"0001-01-01T00:00:00Z", utc("0001-01-01T00:00:00Z")},
        {"0001-01-01T00:30:00+00:30", utc("0001-01-01T00:00:00Z")},
        {"0001-01-01T00:00:00+00:01", std::nullopt},
        {"0000-12-31T23:00:00Z", std::nullopt},
    };
    const QByteArray file = NotesFileCodec::encodeFile(QList<Note>{sampleNote()}).value();
    for (const char* field : {"createdAt", "modifiedAt"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(field) + " " + c.date);
            QByteArray edited = file;
            // Both dates of the sample note have the same value, so the key is part of the pattern
            // to edit one field and leave the other valid.
            const QByteArray written = QByteArray("\"") + field + "\": \"2025-03-01T08:30:00Z\"";
            ASSERT_TRUE(edited.contains(written));
            edited.replace(written, QByteArray("\"") + field + "\": \"" + c.date + "\"");
            const auto result = NotesFileCodec::decode(edited);
            if (!c.read) {
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(result.error().error.codingPath, (QStringList{"notes", "0", field}));
                continue;
            }
            ASSERT_TRUE(result.ok());
            const Note& note = result.value().at(0);
            EXPECT_EQ(QString(field) == "createdAt" ? note.createdAt : note.modifiedAt, *c.read);
            // The reverse direction: a date that was accepted must not make a later save fail.
            EXPECT_TRUE(NotesFileCodec::encodeFile(result.value()).ok());
        }
    }
}

TEST(SingleNoteJson, DecodeReadsStrictlyAndClamps) {
    Note note = sampleNote("a/b");
    note.style.width = 1000;
    const QByteArray payload = NotesFileCodec::encodeNote(note).value();
    // Clamped after the payload was made, so that note now holds what decoding is expected to
    // return.
    note.style = note.style.clamped();
    EXPECT_EQ(NotesFileCodec::decodeNote(payload).value(), note);

    const auto bad = NotesFileCodec::decodeNote(QByteArray(payload).replace("a\\/b", "a\\qb"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, Kind::dataCorrupted);
    // For a single note the path starts at the note itself, without the "notes" and index that a
    // file error has.
    EXPECT_EQ(NotesFileCodec::decodeNote(R"({"id": 1})").error().codingPath, QStringList{"id"});
}

// The probe looks at the version alone, so notes of the wrong type do not matter. A missing
// version, text, a fraction, a root that is no object and broken JSON all give nullopt, without
// telling them apart.
TEST(NotesFileDecode, VersionProbe) {
    struct Case {
        QByteArray data;
        std::optional<qint64> version;
    };
    const Case cases[] = {
        {R"({"version": 1})", 1},
        {R"({"version": 7, "notes": "anything"})", 7},
        {R"({"version": "2"})", std::nullopt},
        {R"({"version": 2.5})", std::nullopt},
        {R"({"notes": []})", std::nullopt},
        {"[2]", std::nullopt},
        {"{", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        EXPECT_EQ(NotesFileCodec::probeVersion(c.data), c.version);
    }
}

TEST(NotesFileLocation, UnderTheDataFolderOrTheTemporaryFolder) {
    test::FakeFileSystem files;
    files.supportDirectory = "/home/ana/.local/share";
    // The trailing slash is deliberate: the joined path must not contain two in a row.
    files.tempDirectory = "/tmp/";
    EXPECT_EQ(NotesFileCodec::defaultFileURL(files), "/home/ana/.local/share/Brimoleta/notes.json");
    EXPECT_EQ(NotesFileCodec::testHostFileURL(files), "/tmp/brimoleta-hote-tests/notes.json");
    EXPECT_TRUE(files.calls.isEmpty());  // nothing is created
}

TEST(IsoDate, WritesWholeSecondsInUtcAndReadsOffsets) {
    struct Case {
        QDateTime date;
        std::optional<QString> text;
    };
    // Fractions go towards the past, before 1970 too: -1500 ms is 23:59:58.5 and is written as 58,
    // where cutting towards zero would give 59. An invalid date, the year 10000 and the last
    // millisecond before year 1 have no text.
    const Case cases[] = {
        {utc("2025-03-01T08:30:00.999Z"), QString("2025-03-01T08:30:00Z")},
        {QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::OffsetFromUTC, 3600), QString("2025-03-01T08:30:00Z")},
        {QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC), QString("1969-12-31T23:59:58Z")},
        {QDateTime(), std::nullopt},
        {QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC), std::nullopt},
        {utc("0001-01-01T00:00:00Z").addMSecs(-1), std::nullopt},
        {utc("0001-01-01T00:00:00.999Z"), QString("0001-01-01T00:00:00Z")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(isoDateString(c.date), c.text);
    }
    // Reading applies the offset, so 01:00 at -07:30 is 08:30 UTC. A lower-case z, the hour 24 and
    // a leading space are refused, although looser ISO readers take them.
    EXPECT_EQ(dateFromIsoString("2025-03-01T08:30:00Z"), utc("2025-03-01T08:30:00Z"));
    EXPECT_EQ(dateFromIsoString("2025-03-01T01:00:00-07:30"), utc("2025-03-01T08:30:00Z"));
    EXPECT_EQ(dateFromIsoString("2025-03-01T08:30:00z"), std::nullopt);
    EXPECT_EQ(dateFromIsoString("2025-03-01T24:00:00Z"), std::nullopt);
    EXPECT_EQ(dateFromIsoString(" 2025-03-01T08:30:00Z"), std::nullopt);
    EXPECT_EQ(wholeSeconds(utc("2025-03-01T08:30:00.500Z")), utc("2025-03-01T08:30:00Z"));
}
