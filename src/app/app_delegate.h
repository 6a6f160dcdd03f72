#pragma once
// The outermost layer of the running application: builds the desktop backends, the application
// controller, the updates and the status-area menu, and forwards the application's life-cycle
// events to them (launch finished, reopen, going to the background, quitting), as well as the
// requests that later launches send through the single-instance channel.

#include <QString>

#include <functional>
#include <memory>

#include "app/own_window.h"

namespace brim {

class AppController;
class DesktopAppearance;
class DovuzodoUpdates;
class MainLoop;
class NotesStore;

// What the settings and About windows are built with.
struct OwnWindowContext {
    AppController& controller;
    MainLoop& loop;
    DesktopAppearance& appearance;
    DovuzodoUpdates& updates;
    // Opens the desktop's online-accounts settings (the settings window offers it when no account
    // is set up); false when none could be opened. Empty: nothing opens.
    std::function<bool()> openAccountSettings;
};

// Builds the application's own windows; the program gives them (their views live above this layer).
struct OwnWindowFactories {
    std::function<std::unique_ptr<OwnWindow>(const OwnWindowContext&)> settings;
    std::function<std::unique_ptr<OwnWindow>(const OwnWindowContext&)> about;
};

class AppDelegate {
public:
    // Builds the controller (which loads the notes and the preferences) and everything it needs.
    // Without window factories, the settings and About windows never show.
    explicit AppDelegate(QString executablePath, OwnWindowFactories windows = {});
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    AppController& controller();
    DovuzodoUpdates& updates();

    // Launching has finished: starts the controller, then the updates, then shows the status item
    // (none in the test-host mode).
    void applicationDidFinishLaunching();
    // The application was launched again: opens the settings, unless a modal window is up.
    void applicationShouldHandleReopen();
    // The application went to the background: a pending notes save is written at once.
    void applicationDidResignActive();
    // Quits the usual way (the menu's command, a termination signal): applicationWillTerminate()
    // writes everything, then terminateProcess ends the process. Without it, the notes leave the
    // screen and the main loop ends.
    void quit();
    // Ends the process once everything is written; the program's own (it gives up the instance's
    // lock and leaves the windows to the X server). Never returns when set.
    std::function<void()> terminateProcess;
    // The application is quitting: open edits are committed and the notes written.
    void applicationWillTerminate();
    // A request from a later launch or from the desktop entry's launcher actions, with the
    // launch's startup or activation token when it had one.
    void handleRequest(const QString& request, const QString& activationToken = {});

    // Writes a pending save of the store now; nothing when no save is pending.
    static void flushPendingSave(NotesStore& store);

private:
    void runRequest(const QString& request);
    OwnWindowContext ownWindowContext(AppController& controller);

    struct Backends;
    std::unique_ptr<Backends> backends_;
    std::unique_ptr<AppController> controller_;
    std::unique_ptr<DovuzodoUpdates> updates_;
    struct StatusItem;
    std::unique_ptr<StatusItem> statusItem_;
    bool terminated_ = false;
};

}  // namespace brim
