#pragma once
// The desktop's look and motion settings, set by the test; each setter notifies like a desktop
// change would.

#include "platform/desktop_appearance.h"

namespace brim::test {

class FakeDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    ColorScheme scheme = ColorScheme::light;
    bool reduce = false;

    ColorScheme colorScheme() const override { return scheme; }
    bool reduceMotion() const override { return reduce; }

    void setColorScheme(ColorScheme value) {
        scheme = value;
        Q_EMIT changed();
    }
    void setReduceMotion(bool value) {
        reduce = value;
        Q_EMIT changed();
    }
};

}  // namespace brim::test
