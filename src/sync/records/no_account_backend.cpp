/*
 * Answers each request on the executor without contacting a server. The account query succeeds and
 * says there is no account; the other four requests ignore their arguments and share one helper
 * that fails them.
 */
#include "sync/records/no_account_backend.h"

namespace brim::records {

template <typename T>
void NoAccountBackend::refuse(Reply<T> reply) {
    executor_.post([reply = std::move(reply)] { reply(RecordError::of(ErrorCode::notAuthenticated, QStringLiteral("no account"))); });
}

// Having no account is a successful answer, not an error: SyncEngine::checkAccount tells the
// signed-out state from a failed read by this status.
void NoAccountBackend::fetchAccount(Reply<AccountInfo> reply) {
    executor_.post([reply = std::move(reply)] { reply(AccountInfo{AccountStatus::noAccount, {}}); });
}

void NoAccountBackend::fetchDatabaseChanges(std::optional<ChangeToken>, Reply<DatabaseChanges> reply) { refuse(std::move(reply)); }

void NoAccountBackend::fetchZoneChanges(RecordZoneID, std::optional<ChangeToken>, Reply<ZoneChanges> reply) { refuse(std::move(reply)); }

void NoAccountBackend::modifyZones(QList<RecordZoneID>, QList<RecordZoneID>, Reply<ZoneModifyResults> reply) { refuse(std::move(reply)); }

void NoAccountBackend::modifyRecords(QList<Record>, QList<RecordID>, Reply<RecordModifyResults> reply) { refuse(std::move(reply)); }

}  // namespace brim::records
