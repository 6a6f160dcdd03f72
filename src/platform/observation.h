#pragma once
// Observation: values that know who read them.
//
// An `Observable<T>` read inside `withObservationTracking(work, onChange)` registers with that
// tracking scope. After `work` returns, the scope is armed on exactly the values it read: the
// first real change of any of them (new value != old value) calls `onChange` once, and the scope
// is then unregistered from all of them. Equal assignments store the value and notify nobody.
//
// Rules worth knowing:
// - onChange runs after the new value is stored, so it may read it. It usually posts a task that
//   runs the work again under a new tracking scope; it may also re-arm synchronously.
// - A change, during `work`, of a value that `work` had already read is not lost: once `work`
//   has returned, onChange is called once (before withObservationTracking returns) and nothing is
//   armed. onChange never runs while the pass that armed it is still running.
// - Nested scopes: a read registers with the innermost scope only. A view that renders under its
//   own scope inside a controller's pass keeps its dependencies to itself; the controller's pass
//   re-runs only for what it read directly.
// - Lifetimes: a scope keeps its onChange alive only while at least one value it observes
//   exists; it holds the values weakly. Destroying an observed value, or the object that owns it,
//   at any time (even from inside onChange) is safe. onChange itself must not touch an object
//   that may be gone: hold such objects through a `LifetimeToken` (platform/lifetime.h).
// - Main thread only. The current scope is per thread.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brim {

namespace detail {
struct ObservedCore;
class ObservationTracker;

// The values read by one tracking scope, each with its change count at the first read.
class AccessList {
public:
    void record(const std::shared_ptr<ObservedCore>& core);
    // Arms `onChange` on the recorded values, or calls it now when one of them changed already.
    void arm(std::function<void()> onChange);

private:
    struct Entry {
        std::shared_ptr<ObservedCore> core;  // kept while the pass runs, so addresses stay unique
        std::uint64_t version;
    };
    std::vector<Entry> entries_;
    std::unordered_set<const ObservedCore*> seen_;
};

// Makes `list` the current scope (or no scope for nullptr) until destroyed.
class ScopeGuard {
public:
    explicit ScopeGuard(AccessList* list);
    ~ScopeGuard();
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    AccessList* previous_;
};
}  // namespace detail

// The registration point of one observed value. `Observable<T>` uses one; a class whose state is
// not a single value (a list it edits in place, a computed property) can hold one directly and
// call access() on every read and didChange() after every real change.
class ObservationRegistrar {
public:
    ObservationRegistrar() = default;
    ~ObservationRegistrar();
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

    // Registers the read with the current tracking scope, if any.
    void access() const;
    // Calls, once each, every armed scope that observes this value, and unregisters them.
    void didChange();

private:
    mutable std::shared_ptr<detail::ObservedCore> core_;  // made on the first tracked read
};

// A value whose reads are tracked and whose real changes are announced.
// Declare observed properties as members: `Observable<bool> isEditing{false};`.
template <typename T>
    requires std::equality_comparable<T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // Reads and registers with the current tracking scope.
    const T& get() const {
        registrar_.access();
        return value_;
    }
    // Reads without registering.
    const T& peek() const { return value_; }

    // Stores `value`; notifies only when it differs from the stored one. Returns whether it did.
    // Touches nothing of this object after notifying, so an observer may destroy it.
    bool set(T value) {
        const bool changed = !(value_ == value);
        value_ = std::move(value);
        if (changed) registrar_.didChange();
        return changed;
    }

    // Changes a copy with `edit` and stores it like set().
    template <typename Edit>
    bool update(Edit&& edit) {
        T copy = value_;
        std::forward<Edit>(edit)(copy);
        return set(std::move(copy));
    }

private:
    T value_{};
    ObservationRegistrar registrar_;
};

// Runs `work` with a tracking scope and returns its result; see the rules at the top.
template <typename Work>
auto withObservationTracking(Work&& work, std::function<void()> onChange) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    detail::AccessList list;
    if constexpr (std::is_void_v<Result>) {
        {
            detail::ScopeGuard scope(&list);
            work();
        }
        list.arm(std::move(onChange));
    } else {
        Result result = [&]() -> Result {
            detail::ScopeGuard scope(&list);
            return work();
        }();
        list.arm(std::move(onChange));
        return std::forward<Result>(result);
    }
}

// Runs `work` with no tracking scope: its reads register nowhere, not even with an enclosing scope.
template <typename Work>
auto withoutObservationTracking(Work&& work) -> std::invoke_result_t<Work&> {
    detail::ScopeGuard scope(nullptr);
    return work();
}

}  // namespace brim
