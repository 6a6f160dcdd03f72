/*
 * Checks how a Record reads its typed fields and how its system fields are written to an archive
 * and read back. ArchiveParts builds the same byte format independently of Record. One test
 * compares the two byte for byte, and another breaks one part at a time to see that the reader
 * refuses it.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>

#include "sync/records/record.h"

using namespace brim::records;

namespace {

// No owner is given, and the archive of this ID then carries currentUserOwner, as the parts below
// spell out.
const RecordID noteID{QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"), RecordZoneID{QStringLiteral("Brimoleta")}};

// An archive written field by field, so that a row can break exactly one of them.
struct ArchiveParts {
    // The layout is the magic, one byte of version, the five texts, each after its length, and
    // last the generation.
    QByteArray magic = "BRSF";
    int version = 1;
    // In order: record type, record name, zone name, zone owner, change tag. The rows of the
    // malformed archives pick a text by its index here.
    QList<QByteArray> texts{"Note", noteID.recordName.toUtf8(), "Brimoleta", RecordZoneID::currentUserOwner.toUtf8(), "t42"};
    qint64 generation = 3;
    QByteArray trailer;

    QByteArray bytes() const {
        QByteArray out = magic;
        out.append(static_cast<char>(version));
        for (const QByteArray& text : texts) {
            char length[4];
            qToBigEndian(static_cast<quint32>(text.size()), length);
            // The length is passed explicitly because its bytes contain zeros: "Note" is preceded
            // by 0, 0, 0, 4, and an append up to the first zero would add nothing.
            out.append(length, 4).append(text);
        }
        char g[8];
        qToBigEndian(generation, g);
        return out.append(g, 8).append(trailer);
    }
};

}  // namespace

TEST(RecordTest, TypedReadsGiveNothingForMissingFieldsAndOtherTypes) {
    Record record(QStringLiteral("Note"), noteID);
    record.setField(QStringLiteral("v"), qint64{1});
    record.setField(QStringLiteral("payload"), QByteArray("{}"));
    record.setField(QStringLiteral("modifiedAt"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));

    EXPECT_EQ(record.integerField(QStringLiteral("v")), 1);
    EXPECT_EQ(record.bytesField(QStringLiteral("payload")), QByteArray("{}"));
    // A read as another type gives nothing; no value is converted.
    EXPECT_FALSE(record.integerField(QStringLiteral("payload")));
    EXPECT_FALSE(record.bytesField(QStringLiteral("v")));
    EXPECT_FALSE(record.dateField(QStringLiteral("missing")));
    // Setting nullopt removes the field, so it no longer counts in the size below.
    record.setField(QStringLiteral("modifiedAt"), std::nullopt);
    EXPECT_FALSE(record.field(QStringLiteral("modifiedAt")));
    // 18 in all; the record's type and name aren't counted.
    EXPECT_EQ(record.size(), 1 + 8 + 7 + 2);  // keys and values: "v" 8, "payload" 2
}

TEST(RecordTest, SystemFieldsSurviveTheirArchiveWithoutTheFields) {
    Record record(QStringLiteral("Note"), RecordID{QStringLiteral("é/ü"), RecordZoneID{QStringLiteral("Zone ♥"), QStringLiteral("someone")}});
    record.setField(QStringLiteral("v"), qint64{1});
    // The second round is a record that was never saved: an empty change tag is valid in an
    // archive, unlike the other four texts when empty.
    for (const SystemFields& fields : {SystemFields{QStringLiteral("t7"), 2}, SystemFields{}}) {
        record.setSystemFields(fields);
        const auto restored = Record::fromArchivedSystemFields(record.archiveSystemFields());
        ASSERT_TRUE(restored) << restored.error().toStdString();
        EXPECT_EQ(restored.value().recordType(), record.recordType());
        EXPECT_EQ(restored.value().recordID(), record.recordID());
        EXPECT_EQ(restored.value().systemFields(), fields);
        EXPECT_TRUE(restored.value().fields().isEmpty());
    }
    // A round trip would still pass if writer and reader changed together. Comparing with bytes
    // built by hand keeps the format itself fixed, so archives already stored stay readable.
    EXPECT_EQ(ArchiveParts{}.bytes(), [] {
        Record r(QStringLiteral("Note"), noteID);
        r.setSystemFields(SystemFields{QStringLiteral("t42"), 3});
        return r.archiveSystemFields();
    }());
}

TEST(RecordTest, MalformedArchivesAreRefused) {
    struct Row {
        const char* name;
        std::function<void(ArchiveParts&)> breakIt;
    };
    // Each row changes one part of a valid archive, so a refusal can have only that cause. In the
    // UTF-8 rows, 0xff never occurs in UTF-8, and 0xc0 0xaf is a two-byte spelling of "/", which
    // must be written as one byte.
    const QList<Row> rows{
        {"another magic", [](ArchiveParts& p) { p.magic = "BRSG"; }},
        {"a later version", [](ArchiveParts& p) { p.version = 2; }},
        {"version zero", [](ArchiveParts& p) { p.version = 0; }},
        {"a byte after the end", [](ArchiveParts& p) { p.trailer = QByteArray(1, '\0'); }},
        {"an empty record type", [](ArchiveParts& p) { p.texts[0].clear(); }},
        {"an empty record name", [](ArchiveParts& p) { p.texts[1].clear(); }},
        {"an empty zone name", [](ArchiveParts& p) { p.texts[2].clear(); }},
        {"an empty zone owner", [](ArchiveParts& p) { p.texts[3].clear(); }},
        {"a name that is not UTF-8", [](ArchiveParts& p) { p.texts[1] = QByteArray("\xff\xfe", 2); }},
        {"an overlong UTF-8 form", [](ArchiveParts& p) { p.texts[2] = QByteArray("\xc0\xaf", 2); }},
        {"a negative generation", [](ArchiveParts& p) { p.generation = -1; }},
    };
    for (const Row& row : rows) {
        // Fresh parts for each row, so that the changes don't add up.
        ArchiveParts parts;
        row.breakIt(parts);
        EXPECT_FALSE(Record::fromArchivedSystemFields(parts.bytes())) << row.name;
    }

    const QByteArray valid = ArchiveParts{}.bytes();
    // Must pass first, or the refusals of the shortened copies would prove nothing.
    ASSERT_TRUE(Record::fromArchivedSystemFields(valid));
    // Tries every shorter length, from empty to one byte short, so the cut falls inside each part
    // and on each border between two.
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(Record::fromArchivedSystemFields(valid.left(length))) << "cut to " << length << " bytes";
    QByteArray hugeLength = valid;
    // Offset 5 is past the 4 bytes of magic and the version byte, where the length of the record
    // type stands. It becomes 4294967295, far more than the bytes that follow, or -1 if read as
    // signed.
    hugeLength.replace(5, 4, QByteArray("\xff\xff\xff\xff", 4));
    EXPECT_FALSE(Record::fromArchivedSystemFields(hugeLength));
}
