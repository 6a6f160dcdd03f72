#pragma once
// The application's two global shortcuts. The service registers each action's combination with
// the hot-key port under the signature "BRML" and the action's number as id, and hands every
// press of one of them to `onAction` in a task on the main loop, after the press has been handled.
// It shows nothing itself: each registration tells its outcome to the caller, and an outcome that
// the port settles later (a desktop that asks the user) goes to `onRegistrationChange`. The port
// is told what each action does, in the catalogue's words, for desktops that list shortcuts.

#include <QMap>

#include <array>
#include <functional>
#include <optional>

#include "model/hot_key_combo.h"
#include "platform/hot_keys.h"
#include "platform/lifetime.h"
#include "platform/log.h"
#include "platform/main_loop.h"

namespace brim {

class HotKeyService {
public:
    // Each action's value is also the id of its registration.
    enum class Action : quint32 {
        toggleAll = 1,  // show or hide all notes
        newNote = 2,    // create a note and start editing it
    };
    // Every pass over the actions takes them in this order.
    static constexpr std::array<Action, 2> allActions{Action::toggleAll, Action::newNote};

    static constexpr quint32 signature = fourCharCode("BRML");

    // The outcome of one registration.
    class RegistrationResult {
    public:
        enum class Kind {
            unavailable,       // the port refused it; status() says why (0: no reference came back)
            registered,        // the shortcut is live
            disabled,          // nothing to register: no combination, or modifiers not accepted
            reservedBySystem,  // the combination is an enabled shortcut of the system
        };

        static constexpr RegistrationResult unavailable(HotKeyStatus status) { return {Kind::unavailable, status}; }
        static constexpr RegistrationResult registered() { return {Kind::registered, hotKeyStatus::ok}; }
        static constexpr RegistrationResult disabled() { return {Kind::disabled, hotKeyStatus::ok}; }
        static constexpr RegistrationResult reservedBySystem() { return {Kind::reservedBySystem, hotKeyStatus::ok}; }

        Kind kind() const { return kind_; }
        // The port's status for `unavailable`, 0 for every other kind.
        HotKeyStatus status() const { return status_; }

        friend bool operator==(const RegistrationResult&, const RegistrationResult&) = default;

    private:
        constexpr RegistrationResult(Kind kind, HotKeyStatus status) : kind_(kind), status_(status) {}
        Kind kind_;
        HotKeyStatus status_;
    };

    // Installs the press handler on `port`; a failure is logged under "hotkeys" and makes every
    // later registration `unavailable` with that status. `port` and `loop` are not owned and must
    // outlive the service. Destroying the service leaves its registrations in place, but their
    // presses then do nothing.
    HotKeyService(HotKeyPort& port, MainLoop& loop, LogSink* log = nullptr);

    HotKeyService(const HotKeyService&) = delete;
    HotKeyService& operator=(const HotKeyService&) = delete;

    // Called on the main thread, in a task of its own, for each press of a registered shortcut.
    std::function<void(Action)> onAction;
    // Called on the main thread, in a task of its own, when the port settles the outcome of an
    // action's live registration after registerHotKey() returned: `registered`, or `unavailable`
    // with the port's status. An outcome for a registration that has since been replaced or
    // removed is dropped.
    std::function<void(Action, RegistrationResult)> onRegistrationChange;

    // Replaces the shortcut of `action` with `combo`. The old shortcut goes first in every case,
    // so after any outcome but `registered` the action has none.
    RegistrationResult registerHotKey(const std::optional<HotKeyCombo>& combo, Action action);

    // Removes the shortcuts of both actions; an action without one is skipped.
    void unregisterAll();

private:
    HotKeyStatus handleHotKeyEvent(const HotKeyID& id);
    void registrationStatusChanged(HotKeyRef reference, HotKeyStatus status);
    // Whether `reference` is the action's live registration.
    bool holds(Action action, HotKeyRef reference) const;
    void unregister(Action action);

    HotKeyPort& port_;
    MainLoop& loop_;
    Logger log_;
    QMap<Action, HotKeyRef> references_;  // an entry only while the action's shortcut is registered
    HotKeyStatus installStatus_ = hotKeyStatus::ok;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
