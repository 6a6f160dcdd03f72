#include "app/app_delegate.h"

#include <QApplication>

#include "app/app_controller.h"
#include "app/dock_menu.h"
#include "app/dovuzodo_updates.h"
#include "app/menu_bar.h"
#include "model/notes_store.h"
#include "platform/environment.h"
#include "platform/log.h"
#include "platform/qt/feed_updater.h"
#include "platform/qt/goa_online_accounts.h"
#include "platform/qt/logind_sleep_monitor.h"
#include "platform/qt/online_accounts_settings.h"
#include "platform/qt/portal_appearance.h"
#include "platform/qt/qt_alerts.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/qt/qt_screens.h"
#include "platform/qt/qt_user_defaults.h"
#include "platform/qt/qt_worker_loop.h"
#include "platform/qt/xdg_login_item.h"
#include "platform/x11/desktop_hot_keys.h"
#include "platform/x11/launch_token.h"
#include "platform/x11/x11_display_details.h"
#include "platform/x11/x11_dock_policy.h"
#include "platform/x11/x11_note_panel.h"
#include "platform/x11/x11_pointer.h"
#include "platform/x11/x11_window_list.h"
#include "platform/x11/x11_workspace.h"
#include "sync/cloudkit_note_transport.h"
#include "sync/records/container.h"
#include "sync/records/webdav_backend.h"

namespace brim {

// The synchronisation's executor, and what lives on it: the account from the desktop's online
// accounts, the WebDAV backend that reaches that account's files, and the record store's container.
// The worker thread stops first: no task may run there while the container or the backend goes.
struct SyncBackends {
    std::unique_ptr<QtWorkerLoop> worker = std::make_unique<QtWorkerLoop>(QStringLiteral("brimoleta-sync"));
    std::unique_ptr<GoaOnlineAccounts> accounts = onWorker(std::make_unique<GoaOnlineAccounts>(), *worker);
    records::WebDavBackend backend{worker->loop(), *accounts};
    records::Container container{CloudKitNoteTransport::containerIdentifier, backend};

    ~SyncBackends() { worker.reset(); }

private:
    // The account source answers D-Bus on the worker, where the backend calls it.
    static std::unique_ptr<GoaOnlineAccounts> onWorker(std::unique_ptr<GoaOnlineAccounts> source, QtWorkerLoop& worker) {
        source->moveToThread(&worker.thread());
        return source;
    }
};

struct AppDelegate::Backends {
    explicit Backends(const QString& executablePath)
        : loginItem(fileSystem, executablePath), screens(&displayDetails),
          standardDefaults(QtUserDefaults::standard()) {}

    QtMainLoop loop;
    QtFileSystem fileSystem;
    X11Workspace workspace;
    QtAlerts alerts;
    std::unique_ptr<HotKeyPort> hotKeys = makeDesktopHotKeys();
    XdgLoginItem loginItem;
    X11DisplayDetails displayDetails;
    QtScreens screens;
    X11WindowList windowList;
    X11Pointer pointer;
    X11DockPolicy dock;
    std::unique_ptr<QtUserDefaults> standardDefaults;
    LogindSleepMonitor sleep;
    PortalAppearance appearance;
    SyncBackends sync;  // after the main loop, which its worker answers to
};

struct AppDelegate::StatusItem {
    std::unique_ptr<MenuBarContent> content;
    std::unique_ptr<MenuBarLabel> label;  // shows content's menu, so it goes first
};

AppDelegate::AppDelegate(QString executablePath, OwnWindowFactories windows)
    : backends_(std::make_unique<Backends>(executablePath)) {
    Backends& b = *backends_;
    controller_ = std::make_unique<AppController>(AppController::Services{
        .workspace = b.workspace,
        .alerts = b.alerts,
        .hotKeys = *b.hotKeys,
        .loginItem = b.loginItem,
        .screens = b.screens,
        .windowList = b.windowList,
        .pointer = b.pointer,
        .fileSystem = b.fileSystem,
        .loop = b.loop,
        .dock = b.dock,
        .makePanel = [] { return std::unique_ptr<NotePanelPort>(std::make_unique<X11NotePanel>()); },
        .standardDefaults = *b.standardDefaults,
        .openSuite = [](const QString& name) -> Result<std::unique_ptr<UserDefaults>, UserDefaultsError> {
            auto suite = QtUserDefaults::suite(name);
            if (!suite) return suite.error();
            return std::unique_ptr<UserDefaults>(std::move(suite).value());
        },
        .log = nullptr,
        .syncExecutor = &b.sync.worker->loop(),
        .cloudContainer = &b.sync.container,
        .sleep = &b.sleep,
        .makeSettingsWindow = windows.settings ? OwnWindowFactory([this, make = windows.settings](AppController& c) {
            return make(ownWindowContext(c));
        })
                                               : OwnWindowFactory(),
        .makeAboutWindow = windows.about ? OwnWindowFactory([this, make = windows.about](AppController& c) {
            return make(ownWindowContext(c));
        })
                                         : OwnWindowFactory(),
    });
    updates_ = std::make_unique<DovuzodoUpdates>(
        b.loop, *b.standardDefaults,
        [&b]() -> std::unique_ptr<UpdaterPort> { return std::make_unique<FeedUpdater>(*b.standardDefaults, b.loop); },
        [&b] { b.workspace.activate(); });
}

AppDelegate::~AppDelegate() {
    // The menus read the store and the updates: they go before them, and so does the controller
    // with the settings window, which reads the updates too. The controller goes before the
    // backends: its transports hand their engines to the synchronisation's worker, which then stops.
    statusItem_.reset();
    controller_.reset();
    updates_.reset();
    backends_.reset();
}

OwnWindowContext AppDelegate::ownWindowContext(AppController& controller) {
    Backends& b = *backends_;
    return OwnWindowContext{
        .controller = controller,
        .loop = b.loop,
        .appearance = b.appearance,
        .updates = *updates_,
        .openAccountSettings =
            [] {
                if (openOnlineAccountsSettings()) return true;
                Logger{QStringLiteral("app")}.error(
                    QStringLiteral("Les paramètres des comptes en ligne n'ont pas pu être ouverts : "
                                   "gnome-control-center est introuvable ou n'a pas démarré."));
                return false;
            },
    };
}

AppController& AppDelegate::controller() { return *controller_; }
DovuzodoUpdates& AppDelegate::updates() { return *updates_; }

void AppDelegate::applicationDidFinishLaunching() {
    controller_->start();
    updates_->start();
    if (isRunningTests()) return;  // no status item in the test-host mode
    AppController& c = *controller_;
    statusItem_ = std::make_unique<StatusItem>();
    statusItem_->content = std::make_unique<MenuBarContent>(
        c.store(), *updates_,
        MenuBarCommands{
            .newNote = [&c] { c.newNote(); },
            .showAbout = [&c] { c.showAbout(); },
            .showSettings = [&c] { c.showSettings(); },
            .quit = [this] { quit(); },
        },
        backends_->loop);
    statusItem_->label = std::make_unique<MenuBarLabel>(c.store(), &statusItem_->content->menu(), backends_->loop);
}

void AppDelegate::applicationShouldHandleReopen() {
    if (backends_->alerts.isModalWindowUp()) return;
    controller_->showSettings();
}

void AppDelegate::applicationDidResignActive() { flushPendingSave(controller_->store()); }

void AppDelegate::quit() {
    applicationWillTerminate();
    if (terminateProcess) terminateProcess();
    // Qt closes the windows still shown one by one as the loop ends: the notes go in one pass.
    controller_->orderOutNotes();
    QCoreApplication::quit();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    controller_->stop();
}

void AppDelegate::flushPendingSave(NotesStore& store) {
    if (!store.hasPendingSave()) return;
    store.cancelPendingSave();
    store.save();
}

void AppDelegate::handleRequest(const QString& request, const QString& activationToken) {
    // The window the request activates carries the launch's token; when none does, the launch is
    // still over for the desktop.
    rememberLaunchToken(activationToken);
    runRequest(request);
    finishLaunch();
}

void AppDelegate::runRequest(const QString& request) {
    if (request == QLatin1String("reopen")) {
        applicationShouldHandleReopen();
        return;
    }
    AppController& c = *controller_;
    runDesktopAction(request, DockMenuCommands{
                                  .newNote = [&c] { c.newNote(); },
                                  .toggleAll = [&c] { c.store().toggleAllHidden(); },
                                  .showAbout = [&c] { c.showAbout(); },
                                  .showSettings = [&c] { c.showSettings(); },
                              });
}

}  // namespace brim
