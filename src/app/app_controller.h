#pragma once
// The centre of the application. The controller builds every long-lived service, owns one note
// window controller per note and keeps the note panels in step with the notes, the preferences,
// the screens and the two monitors. It runs the launch and quit sequences and carries the
// commands of the menus, the note views, the global shortcuts and the settings window: new note,
// copy, deletion, drag, editing and focus return, shortcuts, taskbar presence, alerts. It also
// builds the synchronisation (CloudSync) and wires it to the store, the account, waking from
// sleep, a 900 s timer and the quit sequence.
//
// The panels follow the notes through one loop: refreshWindows() runs under observation
// tracking, and the first change of any observed value it read (the notes, the full-screen and
// capture preferences, the full-screen displays, the Option key, each note's editing state and
// content height) posts one new pass to the main loop, which tracks again what that pass reads.
// A burst of changes costs one pass; a pass never runs from inside a change.
//
// Every callback the controller hands out holds it weakly: once it is gone, they do nothing.
// Main thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/hot_key_service.h"
#include "app/login_item_service.h"
#include "app/own_window.h"
#include "desktop/full_screen_monitor.h"
#include "desktop/modifier_key_monitor.h"
#include "desktop/note_session.h"
#include "desktop/note_window_controller.h"
#include "desktop/screen_resolver.h"
#include "model/general_settings.h"
#include "model/hot_key_combo.h"
#include "model/note.h"
#include "model/notes_store.h"
#include "platform/alerts.h"
#include "platform/dock_policy.h"
#include "platform/file_system.h"
#include "platform/hot_keys.h"
#include "platform/lifetime.h"
#include "platform/log.h"
#include "platform/login_item.h"
#include "platform/main_loop.h"
#include "platform/observation.h"
#include "platform/pointer.h"
#include "platform/result.h"
#include "platform/screens.h"
#include "platform/system_sleep.h"
#include "platform/user_defaults.h"
#include "platform/window_list.h"
#include "platform/workspace.h"
#include "sync/async.h"
#include "sync/cloud_sync.h"
#include "sync/cloud_transport.h"
#include "sync/records/container.h"

class QWidget;

namespace brim {

// The tab the settings window shows.
enum class SettingsTab { general, notes };

class AppController {
public:
    using HotKeyProblems = std::map<HotKeyService::Action, HotKeyService::RegistrationResult>;
    using SuiteOpener = std::function<Result<std::unique_ptr<UserDefaults>, UserDefaultsError>(const QString& name)>;

    // The preferences suite of the test-host mode.
    static inline const QString testHostSuiteName = QStringLiteral("brimoleta-hote-tests");
    // How long the save-failure alert waits between two looks at whether the user is busy.
    static constexpr std::chrono::milliseconds saveFailureRecheckDelay{250};
    // How far a copy lies from its note: right and down.
    static constexpr double duplicateOffset = 24;
    // How often synchronisation runs a full refresh while it is on.
    static constexpr std::chrono::seconds cloudSyncInterval{900};

    // What the controller works with. None of it is owned; all of it must outlive the controller.
    struct Services {
        WorkspacePort& workspace;
        AlertsPort& alerts;
        HotKeyPort& hotKeys;
        LoginItemPort& loginItem;
        ScreenPort& screens;
        WindowListPort& windowList;
        PointerPort& pointer;
        FileSystem& fileSystem;
        MainLoop& loop;
        DockPolicy& dock;
        // Makes the panel of each note.
        NoteWindowController::PanelFactory makePanel;
        // The user's preferences, used outside the test-host mode.
        UserDefaults& standardDefaults;
        // Opens a separate preferences suite by name; used in the test-host mode only.
        SuiteOpener openSuite;
        // Receives the log lines of the controller and of the services it builds; null: the system log.
        LogSink* log = nullptr;
        // Synchronisation: the serial executor its transport's engine runs on, and the record
        // store's container (the account and the database), which lives on that executor. Both
        // must outlive the controller. Without them no transport can be made, and synchronisation
        // says that it is unavailable.
        MainLoop* syncExecutor = nullptr;
        records::Container* cloudContainer = nullptr;
        // Tells when the computer wakes from sleep; none: never.
        SystemSleepPort* sleep = nullptr;
        // Build the settings and About windows on their first showing; none: nothing is shown.
        OwnWindowFactory makeSettingsWindow = {};
        OwnWindowFactory makeAboutWindow = {};
    };

    // Builds, in order: the login-item service (refreshed at once), the shortcut service, the
    // full-screen and Option-key monitors, the notes store (loaded at once), the preferences and
    // the synchronisation (which reads icloud.json beside the notes file).
    // A given store or preferences object is used as it is. In the test-host mode (see
    // platform/environment.h) the store uses the test-host notes file and the preferences the
    // test-host suite, or, when that suite cannot be opened, preferences kept in memory.
    explicit AppController(Services services, std::unique_ptr<NotesStore> store = nullptr,
                           std::unique_ptr<GeneralSettings> settings = nullptr);
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // The note a store without a usable notes file starts with.
    static Note makeSampleNote();

    NotesStore& store() { return *store_; }
    GeneralSettings& settings() { return *settings_; }
    CloudSync& cloudSync() { return *cloudSync_; }
    LoginItemService& loginItem() { return *loginItem_; }
    HotKeyService& hotKeys() { return *hotKeys_; }
    FullScreenMonitor& fullScreen() { return *fullScreen_; }
    ModifierKeyMonitor& modifierKeys() { return *modifierKeys_; }
    const ScreenResolver& screenResolver() const { return resolver_; }
    ScreenPort& screens() { return services_.screens; }

    // Observed state for the settings window.
    SettingsTab settingsTab() const { return settingsTab_.get(); }
    void setSettingsTab(SettingsTab tab) { settingsTab_.set(tab); }
    std::optional<QUuid> selectedNoteID() const { return selectedNoteID_.get(); }
    void setSelectedNoteID(const std::optional<QUuid>& id) { selectedNoteID_.set(id); }
    // The shortcut registrations that failed, by action.
    const HotKeyProblems& hotKeyProblems() const { return hotKeyProblems_.get(); }

    // Shortcut recorders of the settings window now recording. While one records, both shortcuts
    // are unregistered, so that the recorder receives their keys; the last one to stop registers
    // them again. A stop without a start is ignored.
    int recordingCount() const { return recordingCount_; }
    void hotKeyRecordingStarted();
    void hotKeyRecordingStopped();

    bool isTestHost() const { return isTestHost_; }
    bool isStarted() const { return isStarted_; }
    bool isStopping() const { return isStopping_; }

    // The launch sequence, once; nothing in the test-host mode. When it returns, every note has
    // its panel. The launch alerts (a notes-file problem, the first-launch question about opening
    // at login) and the start of synchronisation come in tasks of the main loop afterwards.
    void start();
    // The quit sequence: open edits are committed without handing the focus back, a pending save
    // is replaced by an immediate one, the synchronisation state is written at once, and a
    // save-failure alert still waiting gives up.
    void stop();
    // Whether quitting would find nothing to write: the notes saved, no editor open, the
    // synchronisation's state written. Untracked.
    bool hasNothingToWrite() const;
    // Called just before an editor opens (what is typed there is unsaved until it closes).
    std::function<void()> onEditingWillBegin;
    // Takes every note off the screen at once, as the application begins to quit: Qt closes the
    // windows still shown one by one, each time walking all widgets again, which with many notes
    // took longer than the rest of quitting. Open edits stay open for stop() to commit.
    void orderOutNotes();
    // Closes the panels of deleted notes, starts or stops the monitors, and applies every note to
    // its panel, making the panels of new notes. Runs as the tracked pass of the loop, and directly
    // where a panel must exist at once.
    void refreshWindows();
    // Whether any note is being edited; an observed read.
    bool isEditingAnyNote() const;

    // The window controller of a note; null when the note has none (yet).
    NoteWindowController* windowController(const QUuid& noteID) const;
    // The notes that have a window controller.
    QList<QUuid> windowNoteIDs() const;

    // Commands.
    // The twelve requests of one note's view, each holding the controller weakly.
    NoteActions makeNoteActions(const QUuid& noteID);
    // Opens the note's editor, remembering which application gets the focus back.
    void beginEditing(const QUuid& noteID);
    // Hands the focus back after an edit: to the application given, else to the visible settings
    // window, else to whatever the desktop chooses.
    void returnFocus(const std::optional<RunningApplication>& application);
    // Adds an empty note at the first free position of the main screen and edits it.
    void newNote();
    // Adds a copy just after the note, 24 points right of and below its panel.
    void duplicateNote(const QUuid& noteID);
    // Deletes the note, asking first unless both its text and any open draft are blank.
    void requestDelete(const QUuid& noteID);
    // Deletes the note at once and clears the selection that named it.
    void deleteNote(const QUuid& noteID);
    // Moves the note's panel with the pointer, followed in display pixels across monitors of any
    // scale (NoteDrag); the end of the drag stores the position.
    void dragChanged(const QUuid& noteID);
    // Brings the settings window to the front; with a note, on the Notes tab with that note selected.
    void showSettings(const std::optional<QUuid>& selecting = std::nullopt);
    void showAbout();
    // Made on first use, then kept; null before (and without a factory).
    QWidget* settingsWindow() const { return settingsWindow_ ? &settingsWindow_->window() : nullptr; }
    QWidget* aboutWindow() const { return aboutWindow_ ? &aboutWindow_->window() : nullptr; }
    // One of the application's windows is closing: when this application is active, no note is
    // being edited and no modal window is up, the keyboard goes back to the application that was
    // in front before; otherwise this application stays active.
    void ownWindowClosing();
    // A press of a global shortcut; ignored while a modal window is up.
    void handleHotKey(HotKeyService::Action action);
    // Registers both shortcuts anew and records the problems.
    void registerHotKeys();
    // Gives the action a new shortcut (none: no shortcut). Refused, with false, when it has the key
    // and modifiers of the other action's shortcut.
    bool setHotKey(const std::optional<HotKeyCombo>& combo, HotKeyService::Action action);
    // Shows the application in the taskbar or keeps it out, as the preferences say.
    void applyDockVisibility();

    // Synchronisation, for the settings window. The iCloud switch: turns synchronisation on
    // (start) or off (stop, forget the state, delete icloud.json). Sync now: a full refresh. Both
    // run at once up to their first wait; the Async may be ignored.
    Async<void> setCloudEnabledTask(bool enabled);
    Async<void> syncNowTask();
    // Registration for pushed changes. This desktop has none: changes from other computers arrive
    // with the timer, on waking, at launch and on demand. Does nothing.
    static void setRemoteNotificationsEnabled(bool enabled);

    // Alerts.
    // The store's report of a failed save: the alert comes once the user is not busy.
    void handleSaveFailure(const QString& errorDescription);
    void presentLoadIssueAlert(const NotesStore::LoadIssue& issue);
    void askToOpenAtLogin();
    // Runs the alert in front of everything; when another application was active before, it gets
    // the focus back afterwards. Returns the button's response.
    int runAlertModal(const Alert& alert);

    static Alert saveFailedAlert(const QString& errorDescription);
    static Alert loadIssueAlert(const NotesStore::LoadIssue& issue);
    static Alert deleteConfirmationAlert();
    static Alert openAtLoginAlert();

private:
    UserDefaults& chooseDefaults();
    void trackWindows();
    void observationChanged();
    void screenParametersChanged();
    void runLaunchPrompts(const std::optional<NotesStore::LoadIssue>& issue, bool isFirstLaunch);
    void checkSaveFailureAlert(const QString& errorDescription, bool wasBusy);
    void bringToFront(QWidget& window);
    void toggleItem(const QUuid& noteID, const QUuid& itemID);
    QList<QUuid> windowKeys() const;
    // A registration's outcome that the desktop settled later replaces the action's problem.
    void hotKeyRegistrationChanged(HotKeyService::Action action, HotKeyService::RegistrationResult result);

    // Synchronisation wiring.
    void persistCloudEnabled(bool enabled);
    std::shared_ptr<CloudTransport> makeTransport();
    void startCloudSync();
    void cloudAccountChanged();
    void systemDidWake();
    void cloudTimerFired();

    Services services_;
    Logger log_;
    bool isTestHost_;
    ScreenResolver resolver_;

    // Held before everything that uses them, so that they go last.
    std::unique_ptr<UserDefaults> ownedDefaults_;  // the test-host suite, or its stand-in in memory
    std::unique_ptr<NotesStore> store_;
    std::unique_ptr<GeneralSettings> settings_;
    std::unique_ptr<CloudSync> cloudSync_;  // uses the store: goes before it

    std::unique_ptr<LoginItemService> loginItem_;
    Observable<SettingsTab> settingsTab_{SettingsTab::general};
    Observable<std::optional<QUuid>> selectedNoteID_;
    Observable<HotKeyProblems> hotKeyProblems_;
    std::unique_ptr<HotKeyService> hotKeys_;
    std::unique_ptr<FullScreenMonitor> fullScreen_;
    std::unique_ptr<ModifierKeyMonitor> modifierKeys_;
    std::map<QUuid, std::unique_ptr<NoteWindowController>> windows_;
    std::unique_ptr<OwnWindow> settingsWindow_;
    std::unique_ptr<OwnWindow> aboutWindow_;
    std::unique_ptr<QObject> screenObserver_;  // context of the screen-change connection
    // The account-change and wake observers, and the synchronisation timer.
    records::AccountObservation accountObservation_;
    std::unique_ptr<QObject> wakeObserver_;  // context of the wake connection
    TimerHandle cloudTimer_;
    TimerHandle saveFailureWait_;
    bool isStarted_ = false;
    bool isStopping_ = false;
    bool isBeginningEditing_ = false;  // beginEditing() is under way: the editor is not open yet
    int recordingCount_ = 0;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
