#pragma once
// How the desktop wants applications to look and move: its light or dark colour scheme and
// whether it asks for reduced motion. Read anew on every call; `changed` tells when either may
// have changed.
//
// Backend: PortalAppearance (platform/qt), which asks the desktop's settings portal and falls back
// on the application palette's lightness. Tests use test::FakeDesktopAppearance.

#include <QObject>

namespace brim {

enum class ColorScheme { light, dark };

class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopAppearance() override = default;

    virtual ColorScheme colorScheme() const = 0;
    // True when the desktop asks applications to leave out movement; false when it does not say.
    virtual bool reduceMotion() const = 0;

Q_SIGNALS:
    // The colour scheme or the motion setting changed. Delivered on the main thread.
    void changed();
};

}  // namespace brim
