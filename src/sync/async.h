#pragma once
// Asynchronous work on the main loop: one idiom for the whole synchronisation.
//
// An operation that finishes later returns an `Async<T>`: a shared handle to a result that arrives
// once. Two kinds of code produce one:
//
// - A coroutine of an object that owns an `AsyncContext` (a member function that returns
//   `Async<T>` and uses co_await / co_return). It starts at once, in the caller's turn of the loop,
//   and runs until its first co_await of something that is not finished yet.
//
//       class CloudSync {
//           Async<void> start() {
//               auto started = co_await transport->start(...);   // suspends until completed
//               if (!started) co_return;
//               ...
//           }
//           AsyncContext& asyncContext() { return async_; }
//           AsyncContext async_;                                  // the loop and the frames
//       };
//
// - A `Completer<T>`, for code that is not a coroutine (a transport, a fake in a test). It hands
//   out `async()` and later calls `complete(value)`, on the main thread. Work that finishes on
//   another thread completes through `MainLoop::post`, which any thread may call.
//
// Rules:
// - A coroutine that awaits something unfinished resumes in a later turn of the main loop, posted
//   there when the result arrives, never inside the call that completes it. So `complete()` never
//   runs the waiting code, and a test sees each step after `loop.runUntilIdle()`.
// - Awaiting a finished `Async` does not suspend.
// - Any number of coroutines may await the same `Async`; they resume in the order they began to
//   wait. `isDone()` and `value()` read the result without waiting.
// - A coroutine's frame belongs to the `AsyncContext` of its owner. Destroying the owner (and so
//   its context) destroys every frame that is still suspended: such a coroutine never resumes,
//   and its local variables are destroyed at that moment. A result that arrives later finds
//   nobody waiting. The owner must not be destroyed from inside one of its own coroutines.
// - Coroutine parameters are copied into the frame: take them by value, never by reference.
// - Keep each co_await a statement of its own (`auto r = co_await x;`, `co_await x;`).
// - Main thread only, like the loop's tasks.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/lifetime.h"
#include "platform/main_loop.h"

namespace brim {

class AsyncContext;
template <typename T = void>
class Completer;

namespace detail {

struct AsyncUnit {
    friend bool operator==(const AsyncUnit&, const AsyncUnit&) = default;
};

template <typename T>
using AsyncStored = std::conditional_t<std::is_void_v<T>, AsyncUnit, T>;

// A coroutine waiting for a result: resumed through its own loop, and only while its frame exists.
struct AsyncWaiter {
    std::coroutine_handle<> handle;
    MainLoop* loop;
    WeakLifetime frameAlive;
};

template <typename V>
struct AsyncState {
    std::optional<V> value;
    std::vector<AsyncWaiter> waiters;

    bool complete(V result) {
        if (value) return false;
        value.emplace(std::move(result));
        for (AsyncWaiter& waiter : std::exchange(waiters, {})) {
            waiter.loop->post([handle = waiter.handle, alive = waiter.frameAlive] {
                if (alive) handle.resume();
            });
        }
        return true;
    }
};

// What every coroutine frame of this idiom holds: its owner's context and a token that dies with
// the frame.
class AsyncFrame {
public:
    explicit AsyncFrame(AsyncContext& context) : context_(&context) {}
    ~AsyncFrame();
    AsyncFrame(const AsyncFrame&) = delete;
    AsyncFrame& operator=(const AsyncFrame&) = delete;

    AsyncContext& context() const { return *context_; }
    WeakLifetime alive() const { return lifetime_.weak(); }

    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void unhandled_exception() const noexcept { std::terminate(); }

protected:
    void adopt(std::coroutine_handle<> handle);

private:
    AsyncContext* context_;
    std::coroutine_handle<> handle_;
    LifetimeToken lifetime_;
};

template <typename Owner>
concept AsyncOwner = requires(Owner& owner) {
    { owner.asyncContext() } -> std::same_as<AsyncContext&>;
};

template <typename T>
struct AsyncReturn {
    std::shared_ptr<AsyncState<T>> state = std::make_shared<AsyncState<T>>();
    void return_value(T value) { state->complete(std::move(value)); }
};

template <>
struct AsyncReturn<void> {
    std::shared_ptr<AsyncState<AsyncUnit>> state = std::make_shared<AsyncState<AsyncUnit>>();
    void return_void() { state->complete(AsyncUnit{}); }
};

}  // namespace detail

// The main loop and the suspended coroutines of one owner. Declare it after everything the
// owner's coroutines use, so that their frames go first when the owner is destroyed.
class AsyncContext {
public:
    explicit AsyncContext(MainLoop& loop) : loop_(loop) {}
    ~AsyncContext();
    AsyncContext(const AsyncContext&) = delete;
    AsyncContext& operator=(const AsyncContext&) = delete;

    MainLoop& loop() const { return loop_; }

    // Runs `task` in a later turn of the loop, unless this context is gone by then: the idiom's
    // way to start a coroutine later instead of inside the current call.
    void post(std::function<void()> task);

    // Coroutines of this owner that have started and not yet finished.
    int runningCount() const { return static_cast<int>(frames_.size()); }

private:
    friend class detail::AsyncFrame;
    MainLoop& loop_;
    std::vector<std::coroutine_handle<>> frames_;
    LifetimeToken lifetime_;
};

template <typename T = void>
class Async {
    using Stored = detail::AsyncStored<T>;
    using State = detail::AsyncState<Stored>;

public:
    class promise_type : public detail::AsyncFrame, public detail::AsyncReturn<T> {
    public:
        // A member coroutine: the frame belongs to its object's context.
        template <detail::AsyncOwner Owner, typename... Args>
        explicit promise_type(Owner& owner, Args&...) : AsyncFrame(owner.asyncContext()) {}
        // A free coroutine whose first parameter is the context.
        template <typename... Args>
        explicit promise_type(AsyncContext& context, Args&...) : AsyncFrame(context) {}

        Async get_return_object() {
            adopt(std::coroutine_handle<promise_type>::from_promise(*this));
            return Async(this->state);
        }
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept { return state_->value.has_value(); }
        template <typename Promise>
            requires std::derived_from<Promise, detail::AsyncFrame>
        void await_suspend(std::coroutine_handle<Promise> handle) {
            const detail::AsyncFrame& frame = handle.promise();
            state_->waiters.push_back({handle, &frame.context().loop(), frame.alive()});
        }
        T await_resume() const {
            if constexpr (!std::is_void_v<T>) return *state_->value;
        }

    private:
        std::shared_ptr<State> state_;
    };

    // A result that is there already.
    static Async ready()
        requires std::is_void_v<T>
    {
        return readyWith(Stored{});
    }
    static Async ready(Stored value)
        requires(!std::is_void_v<T>)
    {
        return readyWith(std::move(value));
    }

    bool isDone() const { return state_->value.has_value(); }
    // The result; only once isDone().
    const Stored& value() const { return *state_->value; }

    Awaiter operator co_await() const { return Awaiter(state_); }

private:
    template <typename>
    friend class Completer;
    explicit Async(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static Async readyWith(Stored value) {
        auto state = std::make_shared<State>();
        state->value.emplace(std::move(value));
        return Async(std::move(state));
    }

    std::shared_ptr<State> state_;
};

// The producing side of an Async, for code that is not a coroutine. Copies share one result.
template <typename T>
class Completer {
    using Stored = detail::AsyncStored<T>;
    using State = detail::AsyncState<Stored>;

public:
    Completer() : state_(std::make_shared<State>()) {}

    Async<T> async() const { return Async<T>(state_); }
    bool isCompleted() const { return state_->value.has_value(); }

    // Stores the result and posts the waiting coroutines. Only the first completion counts; the
    // return value tells whether this one did.
    bool complete() const
        requires std::is_void_v<T>
    {
        return state_->complete(Stored{});
    }
    bool complete(Stored value) const
        requires(!std::is_void_v<T>)
    {
        return state_->complete(std::move(value));
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace brim
