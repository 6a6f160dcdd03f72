#pragma once
// Global shortcuts without a display server. Registrations are kept in a list; press() plays a
// press of a combination and deliver() hands any (signature, id) to the handler, as a foreign
// event would; settle() plays a desktop that answers about a registration later. Installation and
// registration can be made to fail.

#include <QMap>
#include <QStringList>

#include "platform/hot_keys.h"

namespace brim::test {

class FakeHotKeys final : public HotKeyPort {
public:
    struct Registration {
        HotKeyRef reference;
        HotKeyID id;
        quint32 keyCode = 0;
        quint32 carbonModifiers = 0;
    };

    QList<Registration> registrations;  // the live ones, oldest first
    QList<SystemHotKey> systemKeys;     // what systemHotKeys() returns
    QStringList calls;                  // "install", "register 45 6144 BRML 2", "unregister 1"
    mutable int systemHotKeyReads = 0;
    QMap<quint32, QString> descriptions;  // by id, as the owner described them

    // Installation answers this status; anything but ok leaves no handler.
    HotKeyStatus installStatus = hotKeyStatus::ok;
    // The next registration fails with `status`, or succeeds without a reference when `status`
    // is ok. Either way nothing is registered.
    void refuseNextRegistration(HotKeyStatus status) { refusal_ = status; }

    HotKeyStatus installEventHandler(HotKeyEventHandler handler) override;
    bool isEventHandlerInstalled() const override { return bool(handler_); }
    HotKeyRegistration registerHotKey(HotKeyID id, quint32 keyCode, quint32 carbonModifiers) override;
    HotKeyStatus unregisterHotKey(HotKeyRef reference) override;
    QList<SystemHotKey> systemHotKeys() const override;
    void setDescription(HotKeyID id, const QString& description) override { descriptions.insert(id.id, description); }
    void setStatusHandler(HotKeyStatusHandler handler) override { statusHandler_ = std::move(handler); }

    // A press of the combination: the handler's answer when a registration holds it and a handler
    // is installed, else eventNotHandled.
    HotKeyStatus press(quint32 keyCode, quint32 carbonModifiers);
    // An event with any signature and id; eventNotHandled without a handler.
    HotKeyStatus deliver(HotKeyID id);
    // A later outcome of a registration, told to the status handler when there is one.
    void settle(HotKeyRef reference, HotKeyStatus status) {
        if (statusHandler_) statusHandler_(reference, status);
    }

private:
    HotKeyEventHandler handler_;
    HotKeyStatusHandler statusHandler_;
    std::optional<HotKeyStatus> refusal_;
    quint64 nextReference_ = 1;
};

}  // namespace brim::test
