#pragma once
// The outermost layer of the running application: builds the desktop backends, the application
// controller, the updates and the status-area menu, and forwards the application's life-cycle
// events to them (launch finished, reopen, going to the background, quitting), as well as the
// requests that later launches send through the single-instance channel.

#include <QString>

#include <memory>

namespace brim {

class AppController;
class DovuzodoUpdates;
class NotesStore;

class AppDelegate {
public:
    // Builds the controller (which loads the notes and the preferences) and everything it needs.
    explicit AppDelegate(QString executablePath);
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
    // Quits the usual way (the menu's command, a termination signal): the notes leave the screen
    // first, then the main loop ends and applicationWillTerminate() follows.
    void quit();
    // The application is quitting: open edits are committed and the notes written.
    void applicationWillTerminate();
    // A request from a later launch or from the desktop entry's launcher actions.
    void handleRequest(const QString& request);

    // Writes a pending save of the store now; nothing when no save is pending.
    static void flushPendingSave(NotesStore& store);

private:
    struct Backends;
    std::unique_ptr<Backends> backends_;
    std::unique_ptr<AppController> controller_;
    std::unique_ptr<DovuzodoUpdates> updates_;
    struct StatusItem;
    std::unique_ptr<StatusItem> statusItem_;
    bool terminated_ = false;
};

}  // namespace brim
