#pragma once
// Names of record zones and records in a database of the record store.

#include <QHashFunctions>
#include <QString>

#include <tuple>

namespace brim::records {

// A record zone: a named group of records in one user's database. `ownerName` is
// `currentUserOwner` for the zones of the signed-in user.
struct RecordZoneID {
    static inline const QString currentUserOwner = QStringLiteral("__currentUser__");

    QString zoneName;
    QString ownerName = currentUserOwner;

    friend bool operator==(const RecordZoneID&, const RecordZoneID&) = default;
    friend bool operator<(const RecordZoneID& a, const RecordZoneID& b) {
        return std::tie(a.ownerName, a.zoneName) < std::tie(b.ownerName, b.zoneName);
    }
};

// A record: its name, unique within its zone.
struct RecordID {
    QString recordName;
    RecordZoneID zoneID;

    friend bool operator==(const RecordID&, const RecordID&) = default;
    friend bool operator<(const RecordID& a, const RecordID& b) {
        return std::tie(a.zoneID, a.recordName) < std::tie(b.zoneID, b.recordName);
    }
};

inline size_t qHash(const RecordZoneID& id, size_t seed = 0) noexcept { return qHashMulti(seed, id.zoneName, id.ownerName); }
inline size_t qHash(const RecordID& id, size_t seed = 0) noexcept { return qHashMulti(seed, id.recordName, id.zoneID); }

}  // namespace brim::records
