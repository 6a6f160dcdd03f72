/*
 * Checks that reads made inside a tracking scope register on the values read, and that the first
 * real change to one of them calls the scope's onChange once and spends the scope. Code that wants
 * to follow later changes has to open a new scope, directly from onChange or from a task posted to
 * the manual loop. Other cases change values while the work is still running, nest scopes, and
 * destroy values or owners that are being observed. Lifetime tokens complete the picture by
 * wrapping callbacks so that they do nothing once their owner has gone or revoked them.
 */
#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "platform/lifetime.h"
#include "platform/observation.h"
#include "support/manual_main_loop.h"

using brim::LifetimeToken;
using brim::Observable;
using brim::ObservationRegistrar;
using brim::withObservationTracking;
using brim::withoutObservationTracking;

namespace {

// Counts the calls of the onChange callbacks it makes, and tells when a callback was released.
struct Counter {
    int calls = 0;
    std::weak_ptr<int> captured;  // expires when the last callback made here is destroyed
    bool released() const { return captured.expired(); }
    // The returned function owns the only lasting reference to `keep`, so `captured` expires once
    // that function and its copies are destroyed. It also points to this Counter, which must
    // outlive it. A second call makes `captured` follow the newer callback only.
    std::function<void()> callback() {
        auto keep = std::make_shared<int>(0);
        captured = keep;
        return [this, keep] { ++calls; };
    }
};

}  // namespace

TEST(Observation, FirstRealChangeCallsOnChangeOnceThenNothing) {
    Observable<int> value{1};
    Counter counter;
    withObservationTracking([&] { return value.get(); }, counter.callback());
    EXPECT_EQ(counter.calls, 0);
    value.set(2);
    EXPECT_EQ(counter.calls, 1);
    value.set(3);
    EXPECT_EQ(counter.calls, 1);
}

TEST(Observation, OnChangeSeesTheNewValue) {
    Observable<QString> title{QStringLiteral("a")};
    QString seen;
    // peek() reads without registering, and by the time onChange runs the new value is already
    // stored.
    withObservationTracking([&] { title.get(); }, [&] { seen = title.peek(); });
    title.set(QStringLiteral("b"));
    EXPECT_EQ(seen, QStringLiteral("b"));
}

TEST(Observation, EqualAssignmentNotifiesNobodyAndKeepsTrackingArmed) {
    Observable<QList<int>> list{QList<int>{1, 2}};
    Counter counter;
    withObservationTracking([&] { list.get(); }, counter.callback());
    // set() and update() report whether the value really changed. An equal list and an edit that
    // does nothing both return false and leave the scope armed, so the later append still reaches
    // it.
    EXPECT_FALSE(list.set(QList<int>{1, 2}));
    EXPECT_FALSE(list.update([](QList<int>&) {}));
    EXPECT_EQ(counter.calls, 0);
    EXPECT_TRUE(list.update([](QList<int>& l) { l.append(3); }));
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(list.peek(), (QList<int>{1, 2, 3}));
}

TEST(Observation, OnlyValuesReadInsideTheScopeRegister) {
    Observable<int> read{0}, notRead{0}, readOutside{0}, peeked{0};
    readOutside.get();
    Counter counter;
    withObservationTracking(
        [&] {
            read.get();
            peeked.peek();
            // Suspends tracking for the inner read although the enclosing scope is active, so
            // notRead does not register.
            withoutObservationTracking([&] { return notRead.get(); });
        },
        counter.callback());
    notRead.set(1);
    readOutside.set(1);
    peeked.set(1);
    EXPECT_EQ(counter.calls, 0);
    read.set(1);
    EXPECT_EQ(counter.calls, 1);
}

TEST(Observation, TwoValuesReadFirstChangeUnregistersFromBoth) {
    Observable<bool> a{false};
    Observable<int> b{0};
    Counter counter;
    withObservationTracking(
        [&] {
            a.get();
            b.get();
            b.get();  // a second read of the same value changes nothing
        },
        counter.callback());
    // The change to `a` spends the whole scope, including its registration on `b`. The callback is
    // freed at that point, not when `b` changes or is destroyed.
    a.set(true);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_TRUE(counter.released()) << "the callback must be released once it has run";
    b.set(1);
    EXPECT_EQ(counter.calls, 1);
}

TEST(Observation, EveryScopeOnTheSameValueIsCalledOnce) {
    Observable<int> value{0};
    Counter first, second;
    withObservationTracking([&] { value.get(); }, first.callback());
    withObservationTracking([&] { value.get(); }, second.callback());
    // Both scopes are spent by this first change, so the second set() finds nobody registered.
    value.set(1);
    value.set(2);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

TEST(Observation, ReturnsWhatTheWorkReturns) {
    Observable<int> value{41};
    int target = 0;
    EXPECT_EQ(withObservationTracking([&] { return value.get() + 1; }, [] {}), 42);
    // The explicit int& return type matters, as a plain lambda would return a copy. Comparing
    // addresses proves that the reference itself is passed through.
    int& ref = withObservationTracking([&]() -> int& { return target; }, [] {});
    EXPECT_EQ(&ref, &target);
}

TEST(Observation, NestedScopeKeepsItsReadsToItself) {
    Observable<int> outerOnly{0}, innerOnly{0}, afterInner{0};
    Counter outer, inner;
    withObservationTracking(
        [&] {
            outerOnly.get();
            // While the inner scope is active it takes the reads. The outer scope gets them back
            // when the inner one ends, so afterInner registers with the outer scope.
            withObservationTracking([&] { innerOnly.get(); }, inner.callback());
            afterInner.get();
        },
        outer.callback());

    innerOnly.set(1);
    EXPECT_EQ(inner.calls, 1);
    EXPECT_EQ(outer.calls, 0) << "a nested read must not re-run the enclosing pass";
    afterInner.set(1);
    EXPECT_EQ(outer.calls, 1) << "reads after the nested scope belong to the enclosing one again";
}

TEST(Observation, ChangeDuringThePassIsReportedOnceAfterTheWork) {
    Observable<int> value{0};
    QStringList events;
    withObservationTracking(
        [&] {
            value.get();
            // Changes to a value already read are held back until the work returns, then reported
            // in one call. That call peeks at 2, the last value set, and never sees 1.
            value.set(1);
            value.set(2);
            events << QStringLiteral("work done");
        },
        [&] { events << QStringLiteral("changed to %1").arg(value.peek()); });
    EXPECT_EQ(events, (QStringList{QStringLiteral("work done"), QStringLiteral("changed to 2")}));
    value.set(3);  // the scope was spent on the change during the pass
    EXPECT_EQ(events.size(), 2);
}

TEST(Observation, ChangeDuringThePassBeforeTheReadIsNotAChange) {
    Observable<int> value{0};
    Counter counter;
    withObservationTracking(
        [&] {
            // Nothing has registered on the value yet, so this change concerns no one. The read
            // that follows already sees 5, and only the later change to 6 counts.
            value.set(5);
            value.get();
        },
        counter.callback());
    EXPECT_EQ(counter.calls, 0);
    value.set(6);
    EXPECT_EQ(counter.calls, 1);
}

TEST(Observation, SettingTheValueAgainFromOnChangeDoesNotReenter) {
    Observable<int> value{0};
    int calls = 0;
    withObservationTracking([&] { value.get(); },
                            [&] {
                                ++calls;
                                // The scope is already spent when onChange runs, so this second
                                // change, from 1 to 2, is stored without calling back again.
                                value.set(value.peek() + 1);
                            });
    value.set(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(value.peek(), 2);
}

TEST(Observation, ReArmingFromOnChangeFollowsEveryLaterChange) {
    Observable<int> value{0};
    QList<int> seen;
    std::function<void()> render = [&] {
        // Each change ends the current scope and render() opens the next one, reading the new
        // value as it does. The repeated set(1) is no change, so the values seen are 0, 1, 2. The
        // function refers to itself by reference, so the variable must stay alive while a scope is
        // armed.
        withObservationTracking([&] { seen << value.get(); }, [&] { render(); });
    };
    render();
    value.set(1);
    value.set(1);
    value.set(2);
    EXPECT_EQ(seen, (QList<int>{0, 1, 2}));
}

// The application's tracking loop: the change handler posts a new pass, so a burst of changes
// before the task runs costs one pass, and each pass re-arms on what it read.
TEST(Observation, PostedPassesCoalesceABurstOfChanges) {
    brim::test::ManualMainLoop loop;
    Observable<int> a{0}, b{0};
    int passes = 0;
    std::function<void()> pass = [&] {
        withObservationTracking(
            [&] {
                ++passes;
                a.get();
                b.get();
            },
            [&] { loop.post(pass); });
    };
    pass();
    // This change spends the scope and posts one pass. The next two changes find no scope armed
    // and post nothing, so one task covers all three.
    a.set(1);
    b.set(1);
    a.set(2);
    EXPECT_EQ(loop.postedCount(), 1);
    loop.runUntilIdle();
    EXPECT_EQ(passes, 2);
    // The second pass read both values again, so a change to `b` alone is enough to post a third.
    b.set(2);
    loop.runUntilIdle();
    EXPECT_EQ(passes, 3);
}

TEST(Observation, ValueDestroyedWhileObservedReleasesTheCallback) {
    auto value = std::make_unique<Observable<int>>(0);
    Counter counter;
    withObservationTracking([&] { value->get(); }, counter.callback());
    // Destroying a value is not a change: the callback is dropped without being called.
    value.reset();
    EXPECT_EQ(counter.calls, 0);
    EXPECT_TRUE(counter.released());
}

TEST(Observation, ValueDestroyedDuringThePassIsSkipped) {
    auto doomed = std::make_unique<Observable<int>>(0);
    Observable<int> survivor{0};
    Counter counter;
    withObservationTracking(
        [&] {
            doomed->get();
            survivor.get();
            // The value goes away after it was read but before the scope is armed at the end of
            // the work. A registration remembered by address alone could then be confused with the
            // replacement, which may occupy the same memory. The survivor must still be armed
            // normally.
            doomed.reset();
            auto replacement = std::make_unique<Observable<int>>(0);  // may reuse the address
            replacement->get();
        },
        counter.callback());
    EXPECT_EQ(counter.calls, 0);
    survivor.set(1);
    EXPECT_EQ(counter.calls, 1);
}

TEST(Observation, OnChangeMayDestroyTheObjectThatIsNotifying) {
    struct Owner {
        Observable<int> value{0};
        Observable<int> other{0};
    };
    auto owner = std::make_unique<Owner>();
    int calls = 0;
    // This callback destroys the owner, and with it the value that is in the middle of notifying.
    // The callbacks being delivered must therefore not depend on the value any longer.
    withObservationTracking([&] { owner->value.get(); }, [&] { owner.reset(); ++calls; });
    withObservationTracking([&] { owner->value.get(); }, [&] { ++calls; });  // still runs
    withObservationTracking([&] { owner->other.get(); }, [&] { ++calls; });
    // The first two callbacks run, giving 2. The third was waiting on `other`, which was destroyed
    // without changing, so it is dropped.
    owner->value.set(1);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(Observation, CallbackGuardedByItsOwnerDoesNothingOnceTheOwnerIsGone) {
    struct View {
        int renders = 0;
        LifetimeToken lifetime;
    };
    Observable<int> value{0};
    int rendersSeen = 0;
    {
        View view;
        // The scope stays armed on `value` after the view is destroyed at the end of the block.
        // The guard still gets called then, but skips the function that points into the view.
        withObservationTracking([&] { value.get(); }, view.lifetime.guard([&view, &rendersSeen] { rendersSeen = ++view.renders; }));
    }
    value.set(1);  // would touch the destroyed view without the guard
    EXPECT_EQ(rendersSeen, 0);
}

// A class whose state is edited in place announces its changes through a registrar.
TEST(Observation, RegistrarServesHandWrittenProperties) {
    class Notes {
    public:
        qsizetype count() const {
            // Called in the reader, so that a scope reading count() registers here just as it
            // would with Observable::get().
            registrar_.access();
            return items_.size();
        }
        void add(QString text) {
            // The edit comes before didChange(), so a callback that reads the list finds the new
            // item.
            items_.append(std::move(text));
            registrar_.didChange();
        }

    private:
        QStringList items_;
        ObservationRegistrar registrar_;
    };
    Notes notes;
    Counter counter;
    withObservationTracking([&] { return notes.count(); }, counter.callback());
    notes.add(QStringLiteral("x"));
    EXPECT_EQ(counter.calls, 1);
}

TEST(LifetimeToken, GuardedCallbacksStopWhenRevokedOrDestroyed) {
    int calls = 0;
    auto token = std::make_unique<LifetimeToken>();
    auto early = token->guard([&](int by) { calls += by; });
    early(1);
    EXPECT_EQ(calls, 1);

    // Revoking silences the guards made so far but leaves the token usable: early(10) adds
    // nothing, while a guard made afterwards works and brings the total from 1 to 3.
    token->revoke();
    early(10);
    EXPECT_EQ(calls, 1);
    auto later = token->guard([&](int by) { calls += by; });
    later(2);
    EXPECT_EQ(calls, 3);

    // Destroying the original stops `later` but not guards made from the copy, so the total goes
    // from 3 to 103.
    const LifetimeToken copy = *token;  // a copy is a new owner
    auto fromCopy = copy.guard([&] { calls += 100; });
    token.reset();
    later(5);
    EXPECT_EQ(calls, 3);
    fromCopy();
    EXPECT_EQ(calls, 103);
}
