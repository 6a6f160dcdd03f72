/*
 * Assembles the settings and About windows. Each controller creates its kit environment first,
 * then the view that uses it, and last the frame that takes the view as content and tells the
 * application controller when the window is closing. The factories at the end put off all this
 * work until they are called.
 */
#include "settings/settings_window_controller.h"

#include "app/app_controller.h"
#include "model/strings.h"
#include "settings/about_view.h"
#include "settings/own_window_frame.h"
#include "settings/settings_view.h"

namespace brim {

namespace {

std::unique_ptr<KitEnvironment> makeEnvironment(MainLoop& loop, DesktopAppearance* desktop) {
    return desktop ? std::make_unique<KitEnvironment>(loop, *desktop) : std::make_unique<KitEnvironment>(loop);
}

}  // namespace

SettingsWindowController::SettingsWindowController(AppController& controller, MainLoop& loop, DesktopAppearance* desktop,
                                                   GeneralSettingsView::Services services)
    : environment_(makeEnvironment(loop, desktop)) {
    view_ = new SettingsView(*environment_, controller, std::move(services));
    // The closing callback holds this pointer, so the application controller must outlive the
    // window.
    AppController* app = &controller;
    window_ = std::make_unique<OwnWindowFrame>(
        OwnWindowFrame::Options{Strings::settingsWindowTitle(), size, false, [app] { app->ownWindowClosing(); },
                                QAccessible::Window},
        view_);
}

// Defaulted here, where OwnWindowFrame is a complete type, as unique_ptr needs. Members are
// destroyed in reverse order, so window_ goes before environment_, to which the view keeps a
// reference.
SettingsWindowController::~SettingsWindowController() = default;

QWidget& SettingsWindowController::window() { return *window_; }

AboutWindowController::AboutWindowController(AppController& controller, MainLoop& loop, DesktopAppearance* desktop,
                                             std::function<void(const QUrl&)> openURL)
    : environment_(makeEnvironment(loop, desktop)) {
    view_ = new AboutView(*environment_, std::move(openURL));
    AppController* app = &controller;
    window_ = std::make_unique<OwnWindowFrame>(
        OwnWindowFrame::Options{Strings::aboutTitle(), size, true, [app] { app->ownWindowClosing(); }, QAccessible::Dialog},
        view_);
}

AboutWindowController::~AboutWindowController() = default;

QWidget& AboutWindowController::window() { return *window_; }

// Each call of a factory builds a new controller; keeping a single one is up to the caller that
// receives the unique_ptr.
OwnWindowFactories settingsWindowFactories() {
    return OwnWindowFactories{
        .settings = [](const OwnWindowContext& context) -> std::unique_ptr<OwnWindow> {
            return std::make_unique<SettingsWindowController>(
                context.controller, context.loop, &context.appearance,
                GeneralSettingsView::Services{context.updates, context.openAccountSettings, {}});
        },
        .about = [](const OwnWindowContext& context) -> std::unique_ptr<OwnWindow> {
            // No openURL is passed, so AboutView receives an empty function.
            return std::make_unique<AboutWindowController>(context.controller, context.loop, &context.appearance);
        },
    };
}

}  // namespace brim
