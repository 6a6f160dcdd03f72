#pragma once
// Whether the application shows itself in the taskbar. With the regular policy its own windows
// (the settings and About windows) have taskbar entries like any application's; with the
// accessory policy they are kept out of the taskbar and the application lives in the status area
// only. The note panels are never in the taskbar, whatever the policy. The real backend is
// X11DockPolicy (platform/x11); tests use test::FakeDockPolicy. Main thread only.

class QWidget;

namespace brim {

enum class ActivationPolicy {
    regular = 0,    // the application's windows appear in the taskbar
    accessory = 1,  // they are kept out of it
};

class DockPolicy {
public:
    virtual ~DockPolicy() = default;

    // The policy last set; regular until one is set.
    virtual ActivationPolicy activationPolicy() const = 0;
    // Applies the policy at once to every window handed to addWindow(), shown or not.
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // The top-level window follows the policy from now on, every time it is shown, for as long as
    // it exists. Not owned.
    virtual void addWindow(QWidget* window) = 0;
};

}  // namespace brim
