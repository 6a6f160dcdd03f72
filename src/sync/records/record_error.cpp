/*
 * Sorts error codes into those worth sending again and those that are final, and formats errors
 * for the log.
 */
#include "sync/records/record_error.h"

namespace brim::records {

// There is no default case, so a compiler can warn when a new code is left unsorted. SyncEngine
// keeps a change pending when this returns true.
bool isRetryable(ErrorCode code) {
    switch (code) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::operationCancelled:
    case ErrorCode::batchRequestFailed:
    case ErrorCode::zoneBusy:
    case ErrorCode::quotaExceeded:
    case ErrorCode::accountTemporarilyUnavailable:
        return true;
    case ErrorCode::internalError:
    case ErrorCode::notAuthenticated:
    case ErrorCode::unknownItem:
    case ErrorCode::serverRecordChanged:
    case ErrorCode::serverRejectedRequest:
    case ErrorCode::changeTokenExpired:
    case ErrorCode::zoneNotFound:
    case ErrorCode::userDeletedZone:
    case ErrorCode::managedAccountRestricted:
    case ErrorCode::limitExceeded:
        return false;
    }
    return false;
}

QString RecordError::description() const {
    const QString number = QStringLiteral("error %1").arg(codeNumber(code));
    // Both arguments are filled in one pass, so a "%1" inside the message stays as it is. Code 9
    // with "no account" gives "error 9 (no account)".
    return message.isEmpty() ? number : QStringLiteral("%1 (%2)").arg(number, message);
}

}  // namespace brim::records
