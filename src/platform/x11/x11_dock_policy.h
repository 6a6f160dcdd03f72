#pragma once
// The taskbar policy on X11: a window kept out of the taskbar carries the EWMH state
// _NET_WM_STATE_SKIP_TASKBAR. The state is written into the window's property, again each time
// the window is about to be shown (the window manager drops the states of a window it withdraws),
// and a shown window is also changed through the window manager (a _NET_WM_STATE request to the
// root window).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "platform/dock_policy.h"
#include "platform/x11/x11_connection.h"

namespace brim {

class X11DockPolicy final : public QObject, public DockPolicy {
public:
    // Uses Qt's X connection; without X11 it keeps the policy and changes no window.
    explicit X11DockPolicy(QObject* parent = nullptr);

    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override;
    void addWindow(QWidget* window) override;

    // Whether the window manager lists the window's state as kept out of the taskbar.
    static bool skipsTaskbar(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(QWidget& window) const;
    // Writes the state into the window's property.
    void writeProperty(quint32 window, bool skip) const;
    // Asks the window manager to change the state of a mapped window.
    void requestChange(quint32 window, bool skip) const;

    std::optional<X11Connection> x_;
    quint32 stateAtom_ = 0;
    quint32 skipTaskbarAtom_ = 0;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    QList<QPointer<QWidget>> windows_;
};

}  // namespace brim
