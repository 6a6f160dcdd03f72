#pragma once
// Errors of the record store. Codes keep the numbers that the transport's tables use, so that a
// code read from an error maps the same whatever server stands behind the store.

#include <QString>

#include <optional>

#include "sync/records/record.h"

namespace brim::records {

enum class ErrorCode : int {
    internalError = 1,                   // the server answered something that makes no sense
    networkUnavailable = 3,              // no network
    networkFailure = 4,                  // the request or its answer was lost on the way
    serviceUnavailable = 6,              // the server is down for a while
    requestRateLimited = 7,              // too many requests; try again later
    notAuthenticated = 9,                // no account is signed in
    unknownItem = 11,                    // the record does not exist (any more) on the server
    serverRecordChanged = 14,            // the server holds another version: see `serverRecord`
    serverRejectedRequest = 15,          // the server refused the request
    operationCancelled = 20,             // the call was cancelled before it ended
    changeTokenExpired = 21,             // the change token is too old or of another zone generation
    batchRequestFailed = 22,             // the item failed because another item of its batch did
    zoneBusy = 23,                       // the zone is busy; try again later
    quotaExceeded = 25,                  // the user's storage is full
    limitExceeded = 27,                  // the record is larger than the store takes (maxRecordBytes)
    zoneNotFound = 26,                   // the zone does not exist
    userDeletedZone = 28,                // the user deleted the zone; it must be made again
    managedAccountRestricted = 32,       // the account may not use the store
    accountTemporarilyUnavailable = 36,  // the account is there but cannot be used right now
};

// The code as its number, for log lines and the transport's tables.
inline int codeNumber(ErrorCode code) { return static_cast<int>(code); }

// Codes after which a change may simply be sent again later: it stays pending.
bool isRetryable(ErrorCode code);

struct RecordError {
    ErrorCode code = ErrorCode::internalError;
    QString message;                    // for log lines; never shown to the user
    std::optional<Record> serverRecord;  // for serverRecordChanged: the version the server holds
    // A sentence in French for the person, when the backend refuses the server or the account as it
    // is set up (a server that cannot detect conflicting writes, say) and the code alone would not
    // say why; empty for every other failure.
    QString reason;

    static RecordError of(ErrorCode code, QString message = {}) { return RecordError{code, std::move(message), std::nullopt, {}}; }
    // A refusal of the server or the account as it is set up: `reason` is both the log's text and
    // what the person is told.
    static RecordError refusal(QString reason) { return RecordError{ErrorCode::serverRejectedRequest, reason, std::nullopt, reason}; }

    // "error 14 (...)".
    QString description() const;

    friend bool operator==(const RecordError&, const RecordError&) = default;
};

}  // namespace brim::records
