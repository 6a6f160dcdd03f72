#pragma once
// The batch a sync engine's delegate sends when its records are kept in a map by record name:
// every pending change within the context's scope, each record read from the map when the engine
// asks for it. None when nothing in the scope is pending.

#include <QMap>

#include <optional>

#include "sync/records/sync_engine.h"

namespace brim::test {

inline std::optional<records::RecordZoneChangeBatch> pendingBatch(const records::SendChangesContext& context,
                                                                  records::SyncEngine& engine,
                                                                  const QMap<QString, records::Record>& records) {
    QList<records::PendingRecordZoneChange> pending;
    for (const records::PendingRecordZoneChange& change : engine.state().pendingRecordZoneChanges())
        if (context.options.scope.contains(change)) pending.append(change);
    if (pending.isEmpty()) return std::nullopt;
    return records::RecordZoneChangeBatch(pending, [&records](const records::RecordID& id) -> std::optional<records::Record> {
        const auto it = records.constFind(id.recordName);
        if (it == records.constEnd()) return std::nullopt;
        return *it;
    });
}

}  // namespace brim::test
