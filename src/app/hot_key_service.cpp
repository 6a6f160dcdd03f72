#include "app/hot_key_service.h"

#include "model/strings.h"

namespace brim {

HotKeyService::HotKeyService(HotKeyPort& port, MainLoop& loop, LogSink* log)
    : port_(port), loop_(loop), log_(QStringLiteral("hotkeys"), log) {
    // The port keeps the handler for as long as it lives, which may be longer than the service.
    installStatus_ = port_.installEventHandler([this, alive = lifetime_.weak()](const HotKeyID& id) {
        return alive ? handleHotKeyEvent(id) : hotKeyStatus::eventNotHandled;
    });
    if (installStatus_ != hotKeyStatus::ok)
        log_.error(QStringLiteral("InstallEventHandler a échoué (statut %1)").arg(installStatus_));
    port_.setDescription(HotKeyID{signature, quint32(Action::toggleAll)}, Strings::settingsToggleAllShortcut());
    port_.setDescription(HotKeyID{signature, quint32(Action::newNote)}, Strings::settingsNewNoteShortcut());
    port_.setStatusHandler([this, alive = lifetime_.weak()](HotKeyRef reference, HotKeyStatus status) {
        if (alive) registrationStatusChanged(reference, status);
    });
}

HotKeyService::RegistrationResult HotKeyService::registerHotKey(const std::optional<HotKeyCombo>& combo,
                                                                Action action) {
    unregister(action);
    if (!combo || !combo->hasAcceptedModifiers()) return RegistrationResult::disabled();
    if (port_.isReservedBySystem(combo->keyCode, combo->carbonModifiers))
        return RegistrationResult::reservedBySystem();
    // Without a handler no press could ever arrive: holding the keys would only take them away
    // from other applications while the caller believed the shortcut worked.
    if (installStatus_ != hotKeyStatus::ok) return RegistrationResult::unavailable(installStatus_);

    const HotKeyRegistration registration =
        port_.registerHotKey(HotKeyID{signature, quint32(action)}, combo->keyCode, combo->carbonModifiers);
    if (registration.status != hotKeyStatus::ok) return RegistrationResult::unavailable(registration.status);
    if (!registration.reference) return RegistrationResult::unavailable(hotKeyStatus::ok);
    references_.insert(action, *registration.reference);
    return RegistrationResult::registered();
}

void HotKeyService::registrationStatusChanged(HotKeyRef reference, HotKeyStatus status) {
    for (const Action action : allActions) {
        if (!holds(action, reference)) continue;
        const RegistrationResult result =
            status == hotKeyStatus::ok ? RegistrationResult::registered() : RegistrationResult::unavailable(status);
        loop_.post(lifetime_.guard([this, action, reference, result] {
            // Replaced or removed in the meantime: the outcome is about a registration that is gone.
            if (!holds(action, reference)) return;
            if (onRegistrationChange) onRegistrationChange(action, result);
        }));
        return;
    }
}

bool HotKeyService::holds(Action action, HotKeyRef reference) const {
    const auto it = references_.constFind(action);
    return it != references_.cend() && *it == reference;
}

void HotKeyService::unregisterAll() {
    for (const Action action : allActions) unregister(action);
}

void HotKeyService::unregister(Action action) {
    const auto it = references_.find(action);
    if (it == references_.end()) return;
    const HotKeyRef reference = *it;
    references_.erase(it);
    port_.unregisterHotKey(reference);
}

HotKeyStatus HotKeyService::handleHotKeyEvent(const HotKeyID& id) {
    if (id.signature != signature) return hotKeyStatus::eventNotHandled;
    if (id.id != quint32(Action::toggleAll) && id.id != quint32(Action::newNote)) return hotKeyStatus::eventNotHandled;
    const Action action{id.id};
    // The action runs after the press has been handled, not inside the port's event handling.
    loop_.post(lifetime_.guard([this, action] {
        if (onAction) onAction(action);
    }));
    return hotKeyStatus::ok;
}

}  // namespace brim
