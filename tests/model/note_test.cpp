/*
 * Checks notes and their content: splitting text into lines, deriving a title, converting between
 * text and checklist, committing an edited draft, comparing and hashing, and the JSON form.
 * Trimming lines and skipping blank ones recurs in titles, conversions and drafts, so a change to
 * that rule shows up in several groups. Checklist items carry random ids, so tests keep the items
 * they made and compare with those to tell a reused item from a new one. The JSON tests for whole
 * notes start from one minimal object and alter a few keys, reading with Note::fromJson and
 * writing with NotesFileCodec::encodeNote.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <limits>

#include "model/note.h"
#include "note_samples.h"

using namespace brim;
using Kind = JsonDecodingError::Kind;
using test::sampleNote;
using test::utc;

namespace {


// Each call draws a new id, so a test that must recognise an item later keeps the returned value
// instead of building it again.
ChecklistItem item(const QString& text, bool isDone = false) { return ChecklistItem{QUuid::createUuid(), text, isDone}; }

// Leaves out ids and marks, because the ids of converted items cannot be predicted. It is called
// only after the content is known to be a checklist.
QStringList texts(const NoteContent& content) {
    QStringList out;
    for (const ChecklistItem& i : content.checklistItems()) out << i.text;
    return out;
}

// 👨‍👩‍👧‍👦: seven scalars, eleven UTF-16 units, one user-perceived character.
const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");

}  // namespace

TEST(NoteContentLines, SplitsAtEveryLineBreakAndTrimsSpaces) {
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // A piece is trimmed at both ends, tabs included, and dropped when nothing is left. The first
    // text yields a and b, since the pieces between and after its breaks are blank. Dropping
    // blanks also means a carriage return followed by a line feed cannot add an empty line.
    const Case cases[] = {
        {"mixed breaks and spaces", QString::fromUtf8("  a \r\n\n\t b\u2028"), {"a", "b"}},
        {"empty", "", {}},
        {"only white space and breaks", QString::fromUtf8(" \t\n\r\n \u2029\u3000"), {}},
        {"every break character", QString::fromUtf8("a\u000Bb\u000Cc\rd\u0085e\u2029f\u2028g\nh"),
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"space separators trimmed", QString::fromUtf8("\u00A0\u2003a b\u202F\u3000"), {"a b"}},
        {"inner spaces kept", "  two  words  ", {"two  words"}},
        {"zero-width space is not white space", QString::fromUtf8("\u200Bx"), {QString::fromUtf8("\u200Bx")}},
        {"order kept", "3\n1\n2", {"3", "1", "2"}},
        {"a combining mark after a break starts the next line", QString::fromUtf8("a\r\n\u0301b"),
         {"a", QString::fromUtf8("\u0301b")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteContent::lines(c.text), c.expected);
    }
}

TEST(NoteContentTitle, FirstLineUpToThirtyTwoCharacters) {
    // Leaves room for exactly one more character, so whatever a case appends decides on which side
    // of the limit the line falls.
    const QString thirtyOne(31, u'x');
    struct Case {
        const char* name;
        NoteContent content;
        std::optional<QString> expected;
    };
    // A line of 32 characters stays whole; a longer one keeps 31 and gets an ellipsis, so a title
    // has at most 32. Characters are counted as a reader sees them: 33 family emoji are 363 UTF-16
    // units, and a cut after 31 units would land inside the third emoji. A checklist takes its
    // first item that is not blank, trimmed, whether or not it is done.
    const Case cases[] = {
        {"exactly 32", NoteContent::text(QString(32, u'a')), QString(32, u'a')},
        {"33 is cut", NoteContent::text(QString(33, u'a')), QString(31, u'a') + u'…'},
        {"an emoji of several scalars is one character", NoteContent::text(thirtyOne + family), thirtyOne + family},
        {"cut after the 31st character", NoteContent::text(thirtyOne + family + "y"), thirtyOne + u'…'},
        {"cut keeps whole emoji", NoteContent::text(family.repeated(33)), family.repeated(31) + u'…'},
        {"blank lines skipped and line trimmed", NoteContent::text("\n  \n\t Courses \nlait"), QString("Courses")},
        {"blank text", NoteContent::text(" \n\t"), std::nullopt},
        {"empty checklist", NoteContent::checklist({}), std::nullopt},
        {"checklist: first item that is not blank",
         NoteContent::checklist({item("  "), item(""), item(" Pain ", true), item("Lait")}), QString("Pain")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.content.title(), c.expected);
    }
}

// Each of these is one user-perceived character under the current Unicode rules, also right after
// another emoji (where an older segmenter split a flag in two or cut a vowel sign from its letter).
TEST(NoteContentTitle, ClustersCountAsOneCharacterAtTheBoundary) {
    struct Case {
        const char* name;
        QString cluster;
    };
    const Case cases[] = {
        {"emoji", QString::fromUtf8("😀")},
        {"flag", QString::fromUtf8("🇫🇷")},
        {"subdivision flag", QString::fromUtf8("🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F")},
        {"skin tone", QString::fromUtf8("👍🏽")},
        {"family joined with ZWJ", family},
        {"ZWJ sequence with skin tones", QString::fromUtf8("🧑🏻\u200D🤝\u200D🧑🏿")},
        {"keycap", QString::fromUtf8("1\uFE0F\u20E3")},
        {"Devanagari consonant and vowel sign", QString::fromUtf8("कि")},
        {"Tamil consonant and vowel sign", QString::fromUtf8("நி")},
        {"Hangul syllable from jamo", QString::fromUtf8("\u1100\u1161\u11A8")},
        {"letter and combining accents", QString::fromUtf8("e\u0301\u0323")},
    };
    const QString emoji = QString::fromUtf8("😀");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto title = [](const QString& line) { return NoteContent::text(line).title(); };
        // 31 letters and the cluster make 32 characters, so nothing is cut. Counting the cluster
        // as two would give 33 and an ellipsis.
        EXPECT_EQ(title(QString(31, u'x') + c.cluster), QString(31, u'x') + c.cluster);
        // With one more letter the line has 33 characters, and the cluster, being the 32nd, must
        // vanish whole, leaving no part before the ellipsis.
        EXPECT_EQ(title(QString(31, u'x') + c.cluster + u'y'), QString(31, u'x') + u'…');
        // 30 letters, the emoji and the cluster are again 32, now with the cluster right behind an
        // emoji.
        EXPECT_EQ(title(QString(30, u'x') + emoji + c.cluster), QString(30, u'x') + emoji + c.cluster);
        // The second cluster makes 33, so the cut falls directly between the emoji and the first
        // cluster.
        EXPECT_EQ(title(QString(30, u'x') + emoji + c.cluster + c.cluster), QString(30, u'x') + emoji + u'…');
        // Equal clusters now touch each other. 33 flags are 66 regional indicators, which must be
        // paired from the start so that the cut after 31 flags keeps exactly 62.
        EXPECT_EQ(title(c.cluster.repeated(33)), c.cluster.repeated(31) + u'…');
    }
}

TEST(NoteContent, PlainTextJoinsItemsWithLineFeeds) {
    // Text comes back untouched, with its outer spaces and the final line break.
    EXPECT_EQ(NoteContent::text(" as typed \r\n").plainText(), " as typed \r\n");
    // Line feeds stand between items only: three items give two, and the string ends in one just
    // because the last item is empty. Item text is not trimmed, and the done mark leaves no trace.
    EXPECT_EQ(NoteContent::checklist({item("a", true), item(" b"), item("")}).plainText(), "a\n b\n");
    EXPECT_EQ(NoteContent::checklist({}).plainText(), "");
    EXPECT_TRUE(NoteContent::checklist({}).isChecklist());
    // Content built without arguments is empty text, not an empty checklist.
    EXPECT_FALSE(NoteContent().isChecklist());
    EXPECT_EQ(NoteContent(), NoteContent::text(""));
}

TEST(NoteContentConversion, TextBecomesOneUncheckedItemPerLine) {
    // The argument tells whether the result should be a checklist. The blank middle line yields no
    // item.
    const NoteContent converted = NoteContent::text("  milk \n\n eggs\t").converted(true);
    ASSERT_TRUE(converted.isChecklist());
    EXPECT_EQ(texts(converted), (QStringList{"milk", "eggs"}));
    const QList<ChecklistItem>& items = converted.checklistItems();
    for (const ChecklistItem& i : items) {
        EXPECT_FALSE(i.isDone);
        EXPECT_FALSE(i.id.isNull());
    }
    // Items made in the same call still need ids of their own.
    EXPECT_NE(items[0].id, items[1].id);

    // Without any line to keep, the checklist has no items at all, rather than one empty item.
    EXPECT_EQ(NoteContent::text("").converted(true), NoteContent::checklist({}));
    EXPECT_EQ(NoteContent::text(" \n ").converted(true), NoteContent::checklist({}));
}

TEST(NoteContentConversion, ChecklistBecomesItsPlainTextAndSameKindIsUnchanged) {
    const NoteContent list = NoteContent::checklist({item("a", true), item("b")});
    // The done mark of the first item is lost here, as text has no place for it.
    EXPECT_EQ(list.converted(false), NoteContent::text("a\nb"));
    EXPECT_EQ(NoteContent::checklist({}).converted(false), NoteContent::text(""));
    EXPECT_EQ(list.converted(true), list);  // same ids and marks
    const NoteContent text = NoteContent::text("  keep \n\n");
    EXPECT_EQ(text.converted(false), text);
    // Going to a checklist and back is not lossless: the indent, the trailing space and the blank
    // lines are gone.
    EXPECT_EQ(text.converted(true).converted(false), NoteContent::text("keep"));
}

TEST(NoteContentDraft, TextTakesTheDraftAsTyped) {
    // Text has no items to match, so the draft replaces it whole, without trimming.
    EXPECT_EQ(NoteContent::text("old").applyingDraft("  new \n\n"), NoteContent::text("  new \n\n"));
}

TEST(NoteContentDraft, ChecklistReusesMatchingItemsInTheirOldOrder) {
    const ChecklistItem milk1 = item("milk", true);
    const ChecklistItem bread = item("bread");
    const ChecklistItem milk2 = item("milk");
    const NoteContent list = NoteContent::checklist({milk1, bread, milk2});

    // The first milk line takes milk1 with its done mark, eggs matches nothing, and the second
    // milk line takes milk2. An old item can be used only once; otherwise both lines would get
    // milk1 and its id would appear twice. No line asks for bread, so it is dropped.
    const NoteContent committed = list.applyingDraft("milk\neggs\nmilk");
    const QList<ChecklistItem>& items = committed.checklistItems();
    // Ends the test on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], milk1);
    EXPECT_EQ(items[1].text, "eggs");
    EXPECT_FALSE(items[1].isDone);
    // Matching goes by text, not position: the new line stands where bread was but must not
    // inherit its id.
    EXPECT_NE(items[1].id, bread.id);
    EXPECT_EQ(items[2], milk2);
}

TEST(NoteContentDraft, ChecklistMatchingCases) {
    // Marked as done so that an item rebuilt from its text, instead of kept, would show by losing
    // the mark.
    const ChecklistItem milk = item("milk", true);
    const ChecklistItem cafe = item(QString::fromUtf8("caf\u00E9"), true);  // precomposed é
    const NoteContent list = NoteContent::checklist({milk, cafe});

    // Only indented: trimmed before comparing, so the item stays.
    EXPECT_EQ(list.applyingDraft("   milk  \n" + cafe.text), list);
    // A decomposed é is the same text.
    EXPECT_EQ(list.applyingDraft(QString::fromUtf8("milk\ncafe\u0301")), list);
    // A third identical line gets a new item.
    const NoteContent twice = NoteContent::checklist({item("x", true), item("x", true)});
    const QList<ChecklistItem> three = twice.applyingDraft("x\nx\nx").checklistItems();
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0], twice.checklistItems()[0]);
    EXPECT_EQ(three[1], twice.checklistItems()[1]);
    // Both old items are done, so an unchecked third one is new and not a copy of either.
    EXPECT_FALSE(three[2].isDone);
    // Upper case is a different text; blank draft empties the list.
    EXPECT_FALSE(list.applyingDraft("MILK").checklistItems()[0].isDone);
    EXPECT_EQ(list.applyingDraft("\n \n"), NoteContent::checklist({}));
}

TEST(Note, ModifiedAtDefaultsToCreatedAt) {
    const QDateTime created = utc("2025-03-01T08:30:00Z");
    // The modification time is the last argument and may be left out, in which case the creation
    // time is used.
    const Note note(QUuid::createUuid(), NoteContent::text("a"), NoteStyle{}, NotePlacement::topLeft(), std::nullopt,
                    false, false, created);
    EXPECT_EQ(note.modifiedAt, created);
    const Note later(note.id, note.content, note.style, note.placement, note.screenID, false, false, created,
                     utc("2025-03-02T00:00:00Z"));
    EXPECT_EQ(later.modifiedAt, utc("2025-03-02T00:00:00Z"));
}

TEST(Note, EqualityCoversEveryField) {
    // The screen is set here so that clearing it in one of the variants makes a difference.
    const Note base = sampleNote("a", NotePlacement::topLeft(), "screen");
    EXPECT_EQ(base, Note(base));
    EXPECT_EQ(qHash(base), qHash(Note(base)));

    // One copy for each field of the note, and each copy changes a single field. A new field needs
    // another variant, and the size expected of the set below has to grow with it.
    QList<Note> variants(9, base);
    variants[0].id = QUuid::createUuid();
    variants[1].content = NoteContent::text("b");
    variants[2].style.isBold = true;
    // A free placement at 0, 0 is not the same as the top left one, because the kind of placement
    // counts.
    variants[3].placement = NotePlacement::free(0, 0);
    variants[4].screenID = std::nullopt;
    variants[5].isHidden = true;
    variants[6].isClickThrough = true;
    // A single millisecond makes notes unequal, although the JSON dates in these tests hold whole
    // seconds.
    variants[7].createdAt = base.createdAt.addMSecs(1);
    variants[8].modifiedAt = base.modifiedAt.addSecs(1);
    for (qsizetype i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(variants[i], base);
    }
    // All nine must survive in the set, so the variants differ from one another as well as from
    // the base. This exercises qHash and equality together.
    const QSet<Note> distinct(variants.begin(), variants.end());
    EXPECT_EQ(distinct.size(), 9);
}

TEST(ChecklistItemJson, RoundTripsAndNeedsAllThreeKeys) {
    const ChecklistItem original{QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), "Pain", true};
    const QJsonObject json = test::parsedObject(test::compactJson(original));
    // The id is written in upper case without braces, while QUuid's own text form is lower case
    // with braces.
    EXPECT_EQ(json.value("id"), QJsonValue("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(test::readJson(ChecklistItem::fromJson, json).value(), original);

    // Unlike the keys of a style, these have no default, so leaving out any one of them fails the
    // whole item.
    for (const QString key : {"id", "text", "isDone"}) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject missing = json;
        missing.remove(key);
        const auto read = test::readJson(ChecklistItem::fromJson, missing);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind, Kind::keyNotFound);
    }
}

TEST(NoteContentJson, BothCasesRoundTrip) {
    const NoteContent text = NoteContent::text("Lait\n  œufs ");
    // The outer key names the case and the value sits under _0. Comparing bytes also fixes that
    // there are no spaces between tokens, that the line feed is escaped and that œ stays as plain
    // UTF-8.
    EXPECT_EQ(test::compactJson(text), QByteArray(R"({"text":{"_0":"Lait\n  œufs "}})"));
    EXPECT_EQ(test::readJson(NoteContent::fromJson, test::compactJson(text)).value(), text);

    const NoteContent list = NoteContent::checklist({item("a", true), item("b")});
    // Only the count is checked here, as the ids are random; the next line compares the items in
    // full.
    EXPECT_EQ(test::parsedObject(test::compactJson(list)).value("checklist").toObject().value("_0").toArray().size(), 2);
    EXPECT_EQ(test::readJson(NoteContent::fromJson, test::compactJson(list)).value(), list);
    // An empty checklist still writes its array, which is what lets it read back as a checklist.
    EXPECT_EQ(test::compactJson(NoteContent::checklist({})), QByteArray(R"({"checklist":{"_0":[]}})"));
    EXPECT_EQ(test::readJson(NoteContent::fromJson, test::compactJson(NoteContent::checklist({}))).value(),
              NoteContent::checklist({}));
}

TEST(NoteContentJson, MalformedObjectsFail) {
    const QString wrongCount = "Invalid number of keys found, expected one.";
    // Exactly one of the two case names must be present. None, an unknown name alone, or both give
    // the same error with an empty path, as the object itself is at fault. Positions in an array
    // join the path as text, so the first item adds "0".
    test::expectDecodingFailures(NoteContent::fromJson, {
        {R"({})", Kind::typeMismatch, {}, wrongCount},
        {R"({"note": {"_0": "x"}})", Kind::typeMismatch, {}, wrongCount},
        {R"({"text": {"_0": "x"}, "checklist": {"_0": []}})", Kind::typeMismatch, {}, wrongCount},
        {R"({"text": {}})", Kind::keyNotFound, {"text", "_0"}},
        {R"({"text": {"_0": 3}})", Kind::typeMismatch, {"text", "_0"}},
        {R"({"text": "x"})", Kind::typeMismatch, {"text"}},
        {R"({"checklist": {"_0": {}}})", Kind::typeMismatch, {"checklist", "_0"}},
        {R"({"checklist": {"_0": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "text": "a"}]}})", Kind::keyNotFound,
         {"checklist", "_0", "0", "isDone"}},
    });
    // Keys other than the two case names are not counted.
    EXPECT_EQ(test::readJson(NoteContent::fromJson, R"({"text": {"_0": "x"}, "extra": 1})").value(), NoteContent::text("x"));
}

namespace {

// A valid note object with the required keys; tests remove or replace some.
QJsonObject minimalNoteJson() {
    // Leaves out screenID and modifiedAt, the two optional keys. An empty style is enough because
    // its keys all have defaults. The two flags differ, so a reader that swapped them would be
    // caught.
    return test::parsedObject(R"({
        "id": "6f9619ff-8b86-d011-b42d-00c04fc964ff",
        "content": {"text": {"_0": "Bonjour"}},
        "style": {},
        "placement": {"topRight": {}},
        "isHidden": false,
        "isClickThrough": true,
        "createdAt": "2025-03-01T08:30:00Z"
    })");
}

}  // namespace

TEST(NoteJson, OptionalKeysMayBeAbsentOrNull) {
    QJsonObject json = minimalNoteJson();
    // A key the reader does not know must be skipped, not rejected.
    json.insert("future", QJsonObject{{"x", 1}});
    const auto read = test::readJson(Note::fromJson, json);
    ASSERT_TRUE(read.ok()) << read.error().message().toStdString();
    const Note& note = read.value();
    EXPECT_EQ(note.id, QUuid("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    EXPECT_EQ(note.content, NoteContent::text("Bonjour"));
    EXPECT_EQ(note.style, NoteStyle::defaultStyle());
    EXPECT_EQ(note.placement, NotePlacement::topRight());
    EXPECT_EQ(note.screenID, std::nullopt);
    EXPECT_FALSE(note.isHidden);
    EXPECT_TRUE(note.isClickThrough);
    EXPECT_EQ(note.createdAt, utc("2025-03-01T08:30:00Z"));
    EXPECT_EQ(note.modifiedAt, note.createdAt);

    // An explicit null has to read exactly like an absent key, so the result must equal the first
    // note.
    json.insert("screenID", QJsonValue::Null);
    json.insert("modifiedAt", QJsonValue::Null);
    EXPECT_EQ(test::readJson(Note::fromJson, json).value(), note);

    // Writing treats the two optional values differently: a missing screen leaves its key out,
    // while modifiedAt is written even though the source lacked it, with the creation time.
    const QJsonObject written = test::parsedObject(NotesFileCodec::encodeNote(note).value());
    EXPECT_FALSE(written.contains("screenID"));
    EXPECT_EQ(written.keys(), (QStringList{"content", "createdAt", "id", "isClickThrough", "isHidden", "modifiedAt",
                                           "placement", "style"}));
    EXPECT_EQ(written.value("id"), QJsonValue("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(written.value("modifiedAt"), QJsonValue("2025-03-01T08:30:00Z"));
}

TEST(NoteJson, ScreenIdentifierAndModificationAreReadAndWritten) {
    QJsonObject json = minimalNoteJson();
    json.insert("screenID", "display-HDMI-1");
    // 10:00 at one hour ahead of UTC is 09:00 UTC. The offset is used to find the instant and then
    // lost, as the note is written back in UTC.
    json.insert("modifiedAt", "2025-03-01T10:00:00+01:00");
    const auto read = test::readJson(Note::fromJson, json);
    ASSERT_TRUE(read.ok()) << read.error().message().toStdString();
    EXPECT_EQ(read.value().screenID, QString("display-HDMI-1"));
    EXPECT_EQ(read.value().modifiedAt, utc("2025-03-01T09:00:00Z"));
    const QJsonObject written = test::parsedObject(NotesFileCodec::encodeNote(read.value()).value());
    EXPECT_EQ(written.value("screenID"), QJsonValue("display-HDMI-1"));
    EXPECT_EQ(written.value("modifiedAt"), QJsonValue("2025-03-01T09:00:00Z"));
}

TEST(NoteJson, RequiredKeysAndTypes) {
    for (const QString key : {"id", "content", "style", "placement", "isHidden", "isClickThrough", "createdAt"}) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject json = minimalNoteJson();
        json.remove(key);
        const auto missing = test::readJson(Note::fromJson, json);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().kind, Kind::keyNotFound);
        EXPECT_EQ(missing.error().codingPath, QStringList{key});
        // For a required key, null is reported differently from absence. The style shows the
        // distinction well: an empty object is accepted, but neither null nor a missing key is.
        json.insert(key, QJsonValue::Null);
        EXPECT_EQ(test::readJson(Note::fromJson, json).error().kind, Kind::valueNotFound);
    }

    struct Case {
        const char* key;
        QJsonValue value;
        Kind kind;
    };
    // Values of the right JSON type but with unusable text are dataCorrupted; other types are
    // typeMismatch, so 0 does not pass for false. An id in braces is refused although QUuid itself
    // can parse it. Dates need the T, a zone, whole seconds and a day that exists, which rules out
    // 30 February.
    const Case cases[] = {
        {"id", "not-a-uuid", Kind::dataCorrupted},
        {"id", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", Kind::dataCorrupted},
        {"id", 12, Kind::typeMismatch},
        {"isHidden", "false", Kind::typeMismatch},
        {"isClickThrough", 0, Kind::typeMismatch},
        {"screenID", 1, Kind::typeMismatch},
        {"style", QJsonObject{{"alignment", "justify"}}, Kind::dataCorrupted},
        {"createdAt", "2025-03-01 08:30:00", Kind::dataCorrupted},
        {"createdAt", "2025-03-01T08:30:00", Kind::dataCorrupted},
        {"createdAt", "2025-03-01T08:30:00.250Z", Kind::dataCorrupted},
        {"createdAt", "2025-03-01", Kind::dataCorrupted},
        {"createdAt", "2025-02-30T08:30:00Z", Kind::dataCorrupted},
        {"createdAt", 1740817800, Kind::typeMismatch},
        {"modifiedAt", "yesterday", Kind::dataCorrupted},
    };
    for (const Case& c : cases) {
        // QJsonDocument takes an object or an array at the top, so the value is wrapped in an
        // array to print it.
        SCOPED_TRACE(std::string(c.key) + " = " + QJsonDocument(QJsonArray{c.value}).toJson().toStdString());
        QJsonObject json = minimalNoteJson();
        // Replaces the valid value, or adds the key where the minimal note has none, as for
        // screenID and modifiedAt.
        json.insert(c.key, c.value);
        const auto read = test::readJson(Note::fromJson, json);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind, c.kind);
        // Only the first step of the path is compared, because the style case fails deeper, at its
        // alignment. value(0) gives an empty string for an empty path, so that would fail the
        // check instead of stopping the program.
        EXPECT_EQ(read.error().codingPath.value(0), c.key);
    }
}

TEST(NoteJson, WritingRefusesWhatJsonCannotHold) {
    Note nan = sampleNote();
    // JSON has no form for NaN or infinity, so the whole note must be refused, and the error has
    // to name the field by its path.
    nan.style.opacity = std::numeric_limits<double>::quiet_NaN();
    ASSERT_FALSE(NotesFileCodec::encodeNote(nan).ok());
    EXPECT_TRUE(NotesFileCodec::encodeNote(nan).error().description.contains("style.opacity"));

    Note infinite = sampleNote("x", NotePlacement::free(std::numeric_limits<double>::infinity(), 0));
    EXPECT_FALSE(NotesFileCodec::encodeNote(infinite).ok());

    Note undated = sampleNote();
    // A default-constructed QDateTime is invalid and has no date to write.
    undated.modifiedAt = QDateTime();
    EXPECT_FALSE(NotesFileCodec::encodeNote(undated).ok());

    Note farFuture = sampleNote();
    // One second later is the start of the year 10000, which no longer fits a date with a
    // four-digit year.
    farFuture.createdAt = utc("9999-12-31T23:59:59Z").addSecs(1);
    EXPECT_FALSE(NotesFileCodec::encodeNote(farFuture).ok());
}
