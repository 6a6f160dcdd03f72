#pragma once
// A window list set by the test. Activation and desktop switches are simulated by emitting
// `activeWindowChanged()` and `currentDesktopChanged()` directly.

#include "platform/window_list.h"

namespace brim::test {

class FakeWindowList final : public WindowListPort {
    Q_OBJECT
public:
    QList<WindowInfo> list;  // front to back
    qint32 pid = 4242;
    mutable int queries = 0;  // how many times windows() was read

    QList<WindowInfo> windows() const override {
        ++queries;
        return list;
    }
    qint32 ownProcessId() const override { return pid; }
};

}  // namespace brim::test
