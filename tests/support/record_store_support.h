#pragma once
// Helpers for tests of the record store: note records, and waiting for a backend's reply on the
// manual loop or on the real event loop (a backend that talks to a real server).

#include <gtest/gtest.h>

#include <QTest>

#include <optional>

#include "support/manual_main_loop.h"
#include "sync/records/backend.h"
#include "sync/records/record.h"

namespace brim::test {

inline const records::RecordZoneID notesZone{QStringLiteral("Brimoleta")};

inline records::RecordID noteRecordID(const QString& name) { return records::RecordID{name, notesZone}; }

inline records::Record noteRecord(const QString& name, const QByteArray& payload = "{}", records::SystemFields system = {}) {
    records::Record record(QStringLiteral("Note"), noteRecordID(name));
    record.setField(QStringLiteral("v"), qint64{1});
    record.setField(QStringLiteral("payload"), payload);
    record.setSystemFields(std::move(system));
    return record;
}

// Makes one request or call through `call` (given the reply) and runs the loop until it is answered; the
// answer must come in a later task, not inside the call.
template <typename T, typename Call>
Result<T, records::RecordError> awaitReply(ManualMainLoop& loop, Call call) {
    std::optional<Result<T, records::RecordError>> reply;
    call([&](Result<T, records::RecordError> r) { reply.emplace(std::move(r)); });
    EXPECT_FALSE(reply) << "answered inside the call";
    loop.runUntilIdle();
    if (!reply) {
        ADD_FAILURE() << "no answer";
        return records::RecordError::of(records::ErrorCode::internalError);
    }
    return std::move(*reply);
}

// The same on the real event loop; the limit only keeps a broken test from hanging.
template <typename T, typename Call>
Result<T, records::RecordError> awaitAnswer(Call call, int limitMs = 20000) {
    std::optional<Result<T, records::RecordError>> reply;
    call([&](Result<T, records::RecordError> r) { reply.emplace(std::move(r)); });
    EXPECT_FALSE(reply) << "answered inside the call";
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, limitMs)) {
        ADD_FAILURE() << "no answer";
        return records::RecordError::of(records::ErrorCode::internalError, QStringLiteral("no answer"));
    }
    return std::move(*reply);
}

}  // namespace brim::test
