#pragma once
// Callbacks that hold their owner weakly.
//
// An object that hands out callbacks (to the main loop, to observation, to another service) keeps a
// `LifetimeToken` member and wraps each callback with `guard`. Once the object is destroyed, or
// once it calls `revoke()`, every callback wrapped so far does nothing. This is the one idiom for
// "holds X weakly" throughout the code, QObjects included.
//
//     class Monitor {
//         TimerHandle timer_;
//         LifetimeToken lifetime_;  // last
//         ...
//         timer_ = loop.every(2s, 500ms, lifetime_.guard([this] { refresh(); }));
//     };
//
// Declare the token as the last member: members are destroyed in reverse order, so the callbacks
// are silenced before anything else of the owner goes. A guarded callback that destroys its owner
// must not touch the owner afterwards.

#include <memory>
#include <utility>

namespace brim {

// A weak view of a LifetimeToken: tells whether its owner is still there.
class WeakLifetime {
public:
    WeakLifetime() = default;
    bool isAlive() const { return !alive_.expired(); }
    explicit operator bool() const { return isAlive(); }

private:
    friend class LifetimeToken;
    explicit WeakLifetime(std::weak_ptr<const void> alive) : alive_(std::move(alive)) {}
    std::weak_ptr<const void> alive_;
};

class LifetimeToken {
public:
    LifetimeToken() : alive_(std::make_shared<char>()) {}
    // A copied object is a new owner: its token starts fresh, and callbacks of the original
    // stay bound to the original.
    LifetimeToken(const LifetimeToken&) : LifetimeToken() {}
    LifetimeToken& operator=(const LifetimeToken&) { return *this; }

    WeakLifetime weak() const { return WeakLifetime(alive_); }

    // Silences every callback guarded so far; later ones work again.
    void revoke() { alive_ = std::make_shared<char>(); }

    // `callback`, made to do nothing once this token is gone or revoked. The result returns void.
    template <typename Callback>
    auto guard(Callback callback) const {
        return [alive = weak(), callback = std::move(callback)](auto&&... args) mutable {
            if (alive) static_cast<void>(callback(std::forward<decltype(args)>(args)...));
        };
    }

private:
    std::shared_ptr<const void> alive_;
};

}  // namespace brim
