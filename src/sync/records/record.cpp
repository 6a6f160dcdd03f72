/*
 * Holds a record's fields by key and turns its type, id and system fields into a compact archive
 * and back. Writing appends length-prefixed texts in a fixed order; reading runs the same order
 * through a reader that remembers its first error, so the parsing code can go straight on and
 * check once near the end. The field values are not part of the archive.
 */
#include "sync/records/record.h"

#include <QtEndian>

namespace brim::records {

namespace {

constexpr char archiveMagic[] = {'B', 'R', 'S', 'F'};
constexpr quint8 archiveVersion = 1;

// The length counts UTF-8 bytes, not characters: "é" is written as 00 00 00 02 C3 A9.
void appendText(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    char length[4];
    qToBigEndian(static_cast<quint32>(utf8.size()), length);
    out.append(length, 4);
    out.append(utf8);
}

// Reads the archive front to back; the first failure sticks and every later read gives nothing.
class ArchiveReader {
public:
    // Keeps a reference only, and take() returns views into the same bytes, so the array must
    // outlive the reader and its views.
    explicit ArchiveReader(const QByteArray& bytes) : bytes_(bytes) {}

    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }
    bool atEnd() const { return position_ == bytes_.size(); }

    QByteArrayView take(qsizetype count, const char* what) {
        if (failed()) return {};
        // Compares with the bytes left instead of adding to position_, so a huge length read from
        // the archive cannot overflow the sum. With 10 bytes and position 6, a count of 5 fails
        // and 4 passes.
        if (count > bytes_.size() - position_) {
            fail(QStringLiteral("truncated in the %1").arg(QLatin1String(what)));
            return {};
        }
        const QByteArrayView view(bytes_.constData() + position_, count);
        position_ += count;
        return view;
    }

    QString text(const char* what, bool mayBeEmpty) {
        const QByteArrayView lengthBytes = take(4, what);
        if (failed()) return {};
        const quint32 length = qFromBigEndian<quint32>(lengthBytes.data());
        const QByteArrayView utf8 = take(static_cast<qsizetype>(length), what);
        if (failed()) return {};
        const QString result = QString::fromUtf8(utf8);
        // fromUtf8 replaces malformed bytes instead of failing, so encoding the result again and
        // comparing is what reveals them.
        if (result.toUtf8() != utf8.toByteArray()) fail(QStringLiteral("the %1 is not UTF-8").arg(QLatin1String(what)));
        else if (result.isEmpty() && !mayBeEmpty) fail(QStringLiteral("the %1 is empty").arg(QLatin1String(what)));
        return result;
    }

    void fail(QString reason) {
        // Keeps the earliest reason, since later ones would only follow from it.
        if (!failed()) error_ = std::move(reason);
    }

private:
    const QByteArray& bytes_;
    qsizetype position_ = 0;
    QString error_;
};

// Nothing comes back both for a missing field and for one of another type; no conversion is tried.
template <typename T>
std::optional<T> typed(const std::optional<FieldValue>& value) {
    if (!value) return std::nullopt;
    if (const T* v = std::get_if<T>(&*value)) return *v;
    return std::nullopt;
}

qint64 valueSize(const FieldValue& value) {
    if (const auto* bytes = std::get_if<QByteArray>(&value)) return bytes->size();
    return 8;
}

}  // namespace

Record::Record(QString recordType, RecordID recordID) : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

std::optional<FieldValue> Record::field(const QString& key) const {
    const auto it = fields_.constFind(key);
    if (it == fields_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<qint64> Record::integerField(const QString& key) const { return typed<qint64>(field(key)); }
std::optional<QByteArray> Record::bytesField(const QString& key) const { return typed<QByteArray>(field(key)); }
std::optional<QDateTime> Record::dateField(const QString& key) const { return typed<QDateTime>(field(key)); }

void Record::setField(const QString& key, FieldValue value) { fields_.insert(key, std::move(value)); }

void Record::setField(const QString& key, std::nullopt_t) { fields_.remove(key); }

// Counts keys in UTF-8 bytes: a field "n" holding an integer adds 1 + 8 = 9. Type, id and system
// fields are not counted.
qint64 Record::size() const {
    qint64 total = 0;
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) total += it.key().toUtf8().size() + valueSize(it.value());
    return total;
}

// The order here must match the reads in fromArchivedSystemFields. The fixed part is 4 + 1 + 5 × 4
// + 8 = 33 bytes, to which the five texts are added.
QByteArray Record::archiveSystemFields() const {
    QByteArray out(archiveMagic, sizeof archiveMagic);
    out.append(static_cast<char>(archiveVersion));
    appendText(out, recordType_);
    appendText(out, recordID_.recordName);
    appendText(out, recordID_.zoneID.zoneName);
    appendText(out, recordID_.zoneID.ownerName);
    appendText(out, systemFields_.changeTag);
    char generation[8];
    qToBigEndian(systemFields_.zoneGeneration, generation);
    out.append(generation, 8);
    return out;
}

Result<Record, QString> Record::fromArchivedSystemFields(const QByteArray& archive) {
    ArchiveReader reader(archive);
    const QByteArray magic = reader.take(sizeof archiveMagic, "header").toByteArray();
    if (!reader.failed() && magic != QByteArray(archiveMagic, sizeof archiveMagic))
        reader.fail(QStringLiteral("not an archive of system fields"));
    // After a failure this view is empty, so front() may be called only behind the failed() check.
    const QByteArrayView version = reader.take(1, "header");
    if (!reader.failed() && static_cast<quint8>(version.front()) != archiveVersion)
        reader.fail(QStringLiteral("format version %1 is not known").arg(static_cast<quint8>(version.front())));
    const QString type = reader.text("record type", false);
    const QString name = reader.text("record name", false);
    const QString zone = reader.text("zone name", false);
    const QString owner = reader.text("zone owner", false);
    const QString tag = reader.text("change tag", true);
    const QByteArrayView generationBytes = reader.take(8, "zone generation");
    qint64 generation = 0;
    // Trailing bytes are looked for only once everything before them was read well; the position
    // means nothing after a failure.
    if (!reader.failed()) {
        generation = qFromBigEndian<qint64>(generationBytes.data());
        if (generation < 0) reader.fail(QStringLiteral("the zone generation is negative"));
        else if (!reader.atEnd()) reader.fail(QStringLiteral("bytes follow the archive"));
    }
    if (reader.failed()) return reader.error();
    Record record(type, RecordID{name, RecordZoneID{zone, owner}});
    record.setSystemFields(SystemFields{tag, generation});
    return record;
}

}  // namespace brim::records
