#pragma once
// The settings window and the About window, each built once, on its first showing, and kept for
// the rest of the process. Closing one only hides it; when the application is active, no note is
// being edited and no modal window is up, the keyboard goes back to the application that was in
// front before.

#include <QUrl>

#include <functional>
#include <memory>

#include "app/app_delegate.h"
#include "app/own_window.h"
#include "settings/general_settings_view.h"
#include "settings/kit/kit_environment.h"

namespace brim {

class AboutView;
class DesktopAppearance;
class MainLoop;
class OwnWindowFrame;
class SettingsView;

class SettingsWindowController : public OwnWindow {
public:
    // The window's content size, under the window manager's title bar.
    static constexpr QSize size{780, 702};

    // `loop` and `desktop` (none: light, with motion) must outlive the controller.
    SettingsWindowController(AppController& controller, MainLoop& loop, DesktopAppearance* desktop,
                             GeneralSettingsView::Services services);
    ~SettingsWindowController() override;

    QWidget& window() override;
    SettingsView& view() const { return *view_; }
    KitEnvironment& environment() { return *environment_; }

private:
    std::unique_ptr<KitEnvironment> environment_;
    SettingsView* view_ = nullptr;
    std::unique_ptr<OwnWindowFrame> window_;
};

class AboutWindowController : public OwnWindow {
public:
    static constexpr QSize size{360, 332};

    AboutWindowController(AppController& controller, MainLoop& loop, DesktopAppearance* desktop,
                          std::function<void(const QUrl&)> openURL = {});
    ~AboutWindowController() override;

    QWidget& window() override;
    AboutView& view() const { return *view_; }
    KitEnvironment& environment() { return *environment_; }

private:
    std::unique_ptr<KitEnvironment> environment_;
    AboutView* view_ = nullptr;
    std::unique_ptr<OwnWindowFrame> window_;
};

// The factories the program hands the application's delegate.
OwnWindowFactories settingsWindowFactories();

}  // namespace brim
