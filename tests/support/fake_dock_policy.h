#pragma once
// The taskbar policy without a taskbar: the policy is a field, windows are kept in a list, and
// every change is recorded.

#include <QList>
#include <QPointer>
#include <QWidget>

#include "platform/dock_policy.h"

namespace brim::test {

class FakeDockPolicy final : public DockPolicy {
public:
    ActivationPolicy policy = ActivationPolicy::regular;
    QList<QPointer<QWidget>> windows;
    QList<ActivationPolicy> changes;  // every setActivationPolicy(), in order

    ActivationPolicy activationPolicy() const override { return policy; }
    void setActivationPolicy(ActivationPolicy p) override {
        changes.append(p);
        policy = p;
    }
    void addWindow(QWidget* window) override { windows.append(window); }
};

}  // namespace brim::test
