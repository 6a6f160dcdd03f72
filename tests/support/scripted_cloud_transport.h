#pragma once
// A transport whose calls complete only when the test says so.
//
// Every call is recorded in `calls` and waits. The test answers the oldest waiting call of a kind
// with answer(op, result), or lets a kind answer by itself with answerAtOnce(op, result) or with
// a handler. Answers given by the transport itself come in a later turn of the loop, as from a
// transport that works elsewhere; so does the controller's continuation after any answer. The
// test plays the server by calling the delegate (delegate()->transportDidFetch(...)) whenever it
// likes, on the main thread, as the transport would.

#include <QList>

#include <functional>
#include <map>
#include <ostream>
#include <optional>

#include "platform/lifetime.h"
#include "platform/main_loop.h"
#include "sync/cloud_transport.h"

namespace brim::test {

class ScriptedCloudTransport final : public CloudTransport {
public:
    enum class Op { start, stop, enqueue, fetchChanges, sendChanges };

    struct Call {
        Op op;
        std::optional<QByteArray> stateData;  // start
        QList<QUuid> saves;                   // enqueue
        QList<QUuid> deletions;               // enqueue
    };

    // Runs when a call of its kind arrives, in a later turn of the loop; it may call the delegate.
    // Its answer completes the call; none leaves the call waiting for answer().
    using Handler = std::function<std::optional<CloudTransportResult>(const Call&)>;

    explicit ScriptedCloudTransport(MainLoop& loop) : loop_(loop) {}

    QList<Call> calls;

    // The kinds of the calls so far, in order; `op` alone filters them.
    QList<Op> ops() const;
    QList<Call> callsOf(Op op) const;
    // Every id handed over for saving (or deleting), in order, over all enqueue calls.
    QList<QUuid> enqueuedSaves() const;
    QList<QUuid> enqueuedDeletions() const;

    void setHandler(Op op, Handler handler) { handlers_[op] = std::move(handler); }
    void answerAtOnce(Op op, CloudTransportResult result = Ok{});
    // Every kind answers by itself with success.
    void answerAllAtOnce();
    void clearHandler(Op op) { handlers_.erase(op); }

    int waiting(Op op) const;
    // Completes the oldest waiting call of this kind (the result is ignored for stop and enqueue).
    // Fails the test when none waits.
    void answer(Op op, CloudTransportResult result = Ok{});

    // The delegate of the last start, while it exists.
    CloudTransportDelegate* delegate() const { return delegate_.get(); }
    // Started (answered with success) and not stopped since.
    bool isRunning() const { return running_; }

    // CloudTransport
    Async<CloudTransportResult> start(std::optional<QByteArray> stateData, CloudTransportDelegateRef delegate) override;
    Async<void> stop() override;
    Async<void> enqueue(QList<QUuid> saves, QList<QUuid> deletions) override;
    Async<CloudTransportResult> fetchChanges() override;
    Async<CloudTransportResult> sendChanges() override;

private:
    struct Waiting {
        Op op;
        qsizetype call;  // index in `calls`
        Completer<CloudTransportResult> result;  // fetch, send, start
        Completer<void> done;                    // stop, enqueue
    };

    // Records the call and lets it wait, or posts its handler.
    Waiting arrive(Call call);
    void finish(const Waiting& call, const CloudTransportResult& result);

    MainLoop& loop_;
    std::map<Op, Handler> handlers_;
    QList<Waiting> waiting_;
    CloudTransportDelegateRef delegate_;
    bool running_ = false;
    LifetimeToken lifetime_;  // last
};

const char* opName(ScriptedCloudTransport::Op op);
void PrintTo(ScriptedCloudTransport::Op op, std::ostream* os);

}  // namespace brim::test
