#pragma once
// A record of the record store: a type, an id, typed fields, and the system fields that only the
// server sets.
//
// The system fields say which version of the record the server holds: its change tag (a text the
// server gives each saved version; empty for a record the server has never saved) and the
// generation of its zone (a zone that is deleted and made again starts a new generation, and
// every tag of the old one is stale). A client keeps them, archived to bytes, so that its next
// save of the record names the version it replaces.
//
// Archive of the system fields (big-endian):
//   "BRSF"                      4 bytes
//   format version              1 byte, 1
//   record type, record name,   each a text: a 4-byte length, then that many bytes of UTF-8
//   zone name, zone owner,
//   change tag
//   zone generation             8 bytes, signed, never negative
// Nothing may follow. The type, the name and both parts of the zone are never empty; the tag may
// be. Reading is strict: any other form is refused, with a reason.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

#include "platform/result.h"
#include "sync/records/record_ids.h"

namespace brim::records {

// The value of one field: a 64-bit integer, bytes or a date.
using FieldValue = std::variant<qint64, QByteArray, QDateTime>;

struct SystemFields {
    QString changeTag;
    qint64 zoneGeneration = 0;

    friend bool operator==(const SystemFields&, const SystemFields&) = default;
};

class Record {
public:
    Record(QString recordType, RecordID recordID);

    const QString& recordType() const { return recordType_; }
    const RecordID& recordID() const { return recordID_; }

    // Fields by key. A typed read gives nothing when the field is missing or holds another type.
    const QMap<QString, FieldValue>& fields() const { return fields_; }
    std::optional<FieldValue> field(const QString& key) const;
    std::optional<qint64> integerField(const QString& key) const;
    std::optional<QByteArray> bytesField(const QString& key) const;
    std::optional<QDateTime> dateField(const QString& key) const;
    void setField(const QString& key, FieldValue value);
    // No value: the field is removed.
    void setField(const QString& key, std::nullopt_t);

    const SystemFields& systemFields() const { return systemFields_; }
    // For servers only: the version they hold.
    void setSystemFields(SystemFields fields) { systemFields_ = std::move(fields); }
    const QString& changeTag() const { return systemFields_.changeTag; }

    // The bytes a server counts against the user's quota: each key and value (8 for an integer
    // or a date).
    qint64 size() const;

    QByteArray archiveSystemFields() const;
    // A record with the archived type, id and system fields, and no fields.
    static Result<Record, QString> fromArchivedSystemFields(const QByteArray& archive);

    friend bool operator==(const Record&, const Record&) = default;

private:
    QString recordType_;
    RecordID recordID_;
    QMap<QString, FieldValue> fields_;
    SystemFields systemFields_;
};

}  // namespace brim::records
