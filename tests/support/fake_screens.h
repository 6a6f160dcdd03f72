#pragma once
// Screens set by the test; `reads` counts the calls of screens().

#include "platform/screens.h"

namespace brim::test {

class FakeScreens final : public ScreenPort {
    Q_OBJECT
public:
    QList<ScreenInfo> list;
    mutable int reads = 0;

    QList<ScreenInfo> screens() const override {
        ++reads;
        return list;
    }
    // Replaces the screens and notifies, as a reconfiguration of the displays would.
    void setScreens(QList<ScreenInfo> screens) {
        list = std::move(screens);
        Q_EMIT screensChanged();
    }
};

}  // namespace brim::test
