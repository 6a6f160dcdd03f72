#pragma once
// Screens set by the test.

#include "platform/screens.h"

namespace brim::test {

class FakeScreens final : public ScreenPort {
    Q_OBJECT
public:
    QList<ScreenInfo> list;

    QList<ScreenInfo> screens() const override { return list; }
    // Replaces the screens and notifies, as a reconfiguration of the displays would.
    void setScreens(QList<ScreenInfo> screens) {
        list = std::move(screens);
        Q_EMIT screensChanged();
    }
};

}  // namespace brim::test
