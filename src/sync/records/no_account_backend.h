#pragma once
// A backend without a server: the device has no account, and every request but the account's
// fails with notAuthenticated. The application uses it until a real server stands behind the seam.

#include "platform/main_loop.h"
#include "sync/records/backend.h"

namespace brim::records {

class NoAccountBackend final : public Backend {
public:
    // Replies are posted to `executor`.
    explicit NoAccountBackend(MainLoop& executor) : executor_(executor) {}

    void fetchAccount(Reply<AccountInfo> reply) override;
    void fetchDatabaseChanges(std::optional<ChangeToken> since, Reply<DatabaseChanges> reply) override;
    void fetchZoneChanges(RecordZoneID zoneID, std::optional<ChangeToken> since, Reply<ZoneChanges> reply) override;
    void modifyZones(QList<RecordZoneID> saves, QList<RecordZoneID> deletions, Reply<ZoneModifyResults> reply) override;
    void modifyRecords(QList<Record> saves, QList<RecordID> deletions, Reply<RecordModifyResults> reply) override;
    void setAccountChangeHandler(std::function<void()>) override {}

private:
    template <typename T>
    void refuse(Reply<T> reply);

    MainLoop& executor_;
};

}  // namespace brim::records
