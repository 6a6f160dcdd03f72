/*
 * Records each transport call and leaves it open until the test answers it. The five operations go
 * through arrive(), which logs the call and queues a waiting entry whose completion backs the
 * returned Async. An entry is closed either by answer() or by a handler run in a later loop task,
 * and both end in finish(). Entries refer to their call by its index in `calls`, so that list must
 * not be shortened while a handler's task is outstanding.
 */
#include "support/scripted_cloud_transport.h"

#include <gtest/gtest.h>

namespace brim::test {

const char* opName(ScriptedCloudTransport::Op op) {
    switch (op) {
    case ScriptedCloudTransport::Op::start: return "start";
    case ScriptedCloudTransport::Op::stop: return "stop";
    case ScriptedCloudTransport::Op::enqueue: return "enqueue";
    case ScriptedCloudTransport::Op::fetchChanges: return "fetchChanges";
    case ScriptedCloudTransport::Op::sendChanges: return "sendChanges";
    }
    return "?";
}

void PrintTo(ScriptedCloudTransport::Op op, std::ostream* os) { *os << opName(op); }

QList<ScriptedCloudTransport::Op> ScriptedCloudTransport::ops() const {
    QList<Op> result;
    for (const Call& call : calls) result.append(call.op);
    return result;
}

QList<ScriptedCloudTransport::Call> ScriptedCloudTransport::callsOf(Op op) const {
    QList<Call> result;
    for (const Call& call : calls)
        if (call.op == op) result.append(call);
    return result;
}

QList<QUuid> ScriptedCloudTransport::enqueuedSaves() const {
    QList<QUuid> ids;
    // Ids come in the order of the calls, and one that was enqueued twice appears twice.
    for (const Call& call : callsOf(Op::enqueue)) ids += call.saves;
    return ids;
}

QList<QUuid> ScriptedCloudTransport::enqueuedDeletions() const {
    QList<QUuid> ids;
    for (const Call& call : callsOf(Op::enqueue)) ids += call.deletions;
    return ids;
}

void ScriptedCloudTransport::answerAtOnce(Op op, CloudTransportResult result) {
    // "At once" still means a later loop task, because arrive() posts the handler; calls already
    // waiting when it is set are not answered by it.
    setHandler(op, [result](const Call&) { return std::optional<CloudTransportResult>(result); });
}

void ScriptedCloudTransport::answerAllAtOnce() {
    for (Op op : {Op::start, Op::stop, Op::enqueue, Op::fetchChanges, Op::sendChanges}) answerAtOnce(op);
}

int ScriptedCloudTransport::waiting(Op op) const {
    int count = 0;
    for (const Waiting& w : waiting_)
        if (w.op == op) ++count;
    return count;
}

void ScriptedCloudTransport::answer(Op op, CloudTransportResult result) {
    // The oldest waiting call of this kind is answered first: with fetchChanges, sendChanges,
    // fetchChanges waiting, answering fetchChanges takes index 0 and leaves the other two in
    // order.
    for (qsizetype i = 0; i < waiting_.size(); ++i) {
        if (waiting_[i].op != op) continue;
        // Removed before it is completed, so waiting() no longer counts it for code that runs on
        // completion.
        const Waiting call = waiting_.takeAt(i);
        finish(call, result);
        return;
    }
    ADD_FAILURE() << "No " << opName(op) << " call is waiting";
}

void ScriptedCloudTransport::finish(const Waiting& call, const CloudTransportResult& result) {
    switch (call.op) {
    // The running state is settled before the completion below, so whoever acts on the answer sees
    // it; a failed start leaves the transport not running.
    case Op::start: running_ = result.ok(); break;
    case Op::stop: running_ = false; break;
    default: break;
    }
    // These two return Async<void>, so their answer carries no result and the one passed in is
    // dropped.
    if (call.op == Op::stop || call.op == Op::enqueue)
        call.done.complete();
    else
        call.result.complete(result);
}

ScriptedCloudTransport::Waiting ScriptedCloudTransport::arrive(Call call) {
    const Op op = call.op;
    calls.append(std::move(call));
    // The call was just appended, so its index is the size less one: 0 for the first call. The
    // queue, the posted task and the caller each hold a copy of this entry, and completing one
    // copy has to answer the caller's.
    Waiting entry{op, calls.size() - 1, {}, {}};
    waiting_.append(entry);
    if (handlers_.count(op)) {
        loop_.post(lifetime_.guard([this, entry] {
            // Looked up again when the task runs: a handler replaced since the call arrived is
            // used in its new form, and one that was removed leaves the call waiting.
            const auto found = handlers_.find(entry.op);
            if (found == handlers_.end()) return;
            const Handler handler = found->second;  // the handler may replace itself
            const Call call = calls.at(entry.call);  // the handler may add calls
            const std::optional<CloudTransportResult> result = handler(call);
            // A handler that returns none leaves the call open for a later answer().
            if (!result) return;
            // The handler may have answered this call itself through answer(), or shifted the
            // queue, so the entry is searched for by call index; when it is gone, nothing is
            // completed twice.
            for (qsizetype i = 0; i < waiting_.size(); ++i) {
                if (waiting_[i].call != entry.call) continue;
                waiting_.removeAt(i);
                finish(entry, *result);
                return;
            }
        }));
    }
    return entry;
}

Async<CloudTransportResult> ScriptedCloudTransport::start(std::optional<QByteArray> stateData,
                                                          CloudTransportDelegateRef delegate) {
    // Stored when the call arrives, before any answer, so the delegate is set even if the start
    // later fails.
    delegate_ = delegate;
    return arrive(Call{Op::start, std::move(stateData), {}, {}}).result.async();
}

Async<void> ScriptedCloudTransport::stop() { return arrive(Call{Op::stop, std::nullopt, {}, {}}).done.async(); }

Async<void> ScriptedCloudTransport::enqueue(QList<QUuid> saves, QList<QUuid> deletions) {
    return arrive(Call{Op::enqueue, std::nullopt, std::move(saves), std::move(deletions)}).done.async();
}

Async<CloudTransportResult> ScriptedCloudTransport::fetchChanges() {
    return arrive(Call{Op::fetchChanges, std::nullopt, {}, {}}).result.async();
}

Async<CloudTransportResult> ScriptedCloudTransport::sendChanges() {
    return arrive(Call{Op::sendChanges, std::nullopt, {}, {}}).result.async();
}

}  // namespace brim::test
