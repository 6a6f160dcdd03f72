/*
 * Joins the note store, the settings, synchronisation, the shortcuts and the note windows on one
 * event loop. Store and settings are read inside an observation scope, so a change to them
 * schedules a pass that closes, creates and refreshes note windows. Requests from a note or a
 * shortcut mostly change the store, and the windows follow through that pass. Work that could
 * re-enter its caller, or block it with a modal alert, is posted to the loop. The constructor
 * builds the parts, start() connects them once and not in a test host, and stop() commits open
 * edits before the final save.
 */
#include "app/app_controller.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>
#include <QSet>
#include <QWidget>

#include "model/note_style.h"
#include "model/notes_file_codec.h"
#include "model/strings.h"
#include "platform/environment.h"
#include "sync/cloudkit_note_transport.h"

namespace brim {

namespace {

// Blank: nothing but white space and line breaks.
bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// The outcomes the settings show beside a shortcut: all but a working one and none at all.
bool isHotKeyProblem(const HotKeyService::RegistrationResult& result) {
    return result.kind() != HotKeyService::RegistrationResult::Kind::registered &&
           result.kind() != HotKeyService::RegistrationResult::Kind::disabled;
}

}  // namespace

// A store or settings passed in are used as they are; otherwise they are built from the services.
// Nothing is observed and no shortcut is registered until start().
AppController::AppController(Services services, std::unique_ptr<NotesStore> store,
                             std::unique_ptr<GeneralSettings> settings)
    : services_(std::move(services)),
      log_(QStringLiteral("app"), services_.log),
      isTestHost_(isRunningTests()),
      resolver_(services_.screens) {
    loginItem_ = std::make_unique<LoginItemService>(services_.loginItem, services_.log);
    loginItem_->refresh();
    hotKeys_ = std::make_unique<HotKeyService>(services_.hotKeys, services_.loop, services_.log);
    fullScreen_ = std::make_unique<FullScreenMonitor>(services_.windowList, services_.screens, services_.loop);
    modifierKeys_ = std::make_unique<ModifierKeyMonitor>(services_.pointer, services_.loop);

    if (store) {
        store_ = std::move(store);
    } else {
        // The test host gets a notes file of its own, so a test run does not open the user's
        // notes.
        const QString fileURL = isTestHost_ ? NotesFileCodec::testHostFileURL(services_.fileSystem)
                                            : NotesFileCodec::defaultFileURL(services_.fileSystem);
        store_ = std::make_unique<NotesStore>(NotesStore::Config{
            fileURL, services_.fileSystem, services_.loop, std::chrono::milliseconds(500), &AppController::makeSampleNote,
            {}, services_.log});
    }
    // chooseDefaults() runs only when no settings were passed in, so injected settings open no
    // suite. The settings must exist before CloudSync is built, which reads its initial on or off
    // state from them.
    settings_ = settings ? std::move(settings) : std::make_unique<GeneralSettings>(chooseDefaults());

    // Its state file lies beside the notes file, wherever the store keeps that.
    cloudSync_ = std::make_unique<CloudSync>(CloudSync::Config{
        *store_, CloudSync::stateURLFor(store_->fileURL()), services_.fileSystem, services_.loop,
        settings_->iCloudSyncEnabled(), lifetime_.guard([this](bool enabled) { persistCloudEnabled(enabled); }),
        [this] { return makeTransport(); }, std::chrono::milliseconds(500), {}, services_.log});
}

AppController::~AppController() = default;

// Returns a reference either into services_ or to the object held by ownedDefaults_, so
// ownedDefaults_ has to keep its object for as long as the settings use it. A suite that fails to
// open is logged, and the in-memory preferences take its place.
UserDefaults& AppController::chooseDefaults() {
    if (!isTestHost_) return services_.standardDefaults;
    // The test host never touches the user's real preferences: without its own suite it keeps
    // its preferences in memory.
    if (services_.openSuite) {
        auto suite = services_.openSuite(testHostSuiteName);
        if (suite) {
            ownedDefaults_ = std::move(suite).value();
            return *ownedDefaults_;
        }
        log_.error(QStringLiteral("Réglages du mode test indisponibles (%1) : réglages gardés en mémoire")
                       .arg(suite.error().description));
    }
    ownedDefaults_ = std::make_unique<InMemoryUserDefaults>();
    return *ownedDefaults_;
}

Note AppController::makeSampleNote() {
    // Read once, so that both time arguments of the note are equal.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return Note(QUuid::createUuid(), NoteContent::text(Strings::noteSampleText()), NoteStyle::defaultStyle(),
                NotePlacement::belowNotch(), std::nullopt, false, false, now, now);
}

// MARK: - Launch and quit

void AppController::start() {
    // A second call does nothing, and a test host gets no handlers, shortcuts, timer or launch
    // prompts from here.
    if (isStarted_ || isTestHost_) return;
    isStarted_ = true;

    store_->onSaveFailure = lifetime_.guard([this](const QString& description) { handleSaveFailure(description); });
    hotKeys_->onAction = lifetime_.guard([this](HotKeyService::Action action) { handleHotKey(action); });
    // Set before registerHotKeys() below, so that an outcome reported during registration already
    // finds its handler.
    hotKeys_->onRegistrationChange = lifetime_.guard(
        [this](HotKeyService::Action action, HotKeyService::RegistrationResult result) {
            hotKeyRegistrationChanged(action, result);
        });
    registerHotKeys();
    applyDockVisibility();
    startCloudSync();

    // Serves as the context object of the connection: Qt drops the connection when this object is
    // destroyed.
    screenObserver_ = std::make_unique<QObject>();
    QObject::connect(&services_.screens, &ScreenPort::screensChanged, screenObserver_.get(),
                     lifetime_.guard([this] { screenParametersChanged(); }));

    // Runs the first window pass at once and arms the observation that leads to the later ones.
    trackWindows();

    const std::optional<NotesStore::LoadIssue> issue = store_->loadIssue();
    const bool hasLaunchedBefore = settings_->hasLaunchedBefore();
    // Stored before the question is put, so that a launch which ends with the question unanswered
    // does not make the next one a first launch again.
    if (!hasLaunchedBefore) settings_->setHasLaunchedBefore(true);
    // With no load issue and an earlier launch there is nothing to ask. An issue alone, a first
    // launch alone or both together go on to the prompts.
    if (!issue && hasLaunchedBefore) return;
    // Posted so that start() returns before a modal alert can hold it up. isFirstLaunch is
    // captured by value because the stored setting already says otherwise.
    services_.loop.post(lifetime_.guard([this, issue, isFirstLaunch = !hasLaunchedBefore] {
        runLaunchPrompts(issue, isFirstLaunch);
    }));
}

// The alerts are modal, so on a first launch with a damaged file the login question waits until
// the file alert has been answered.
void AppController::runLaunchPrompts(const std::optional<NotesStore::LoadIssue>& issue, bool isFirstLaunch) {
    if (issue) presentLoadIssueAlert(*issue);
    if (isFirstLaunch) askToOpenAtLogin();
}

void AppController::stop() {
    // Set first: if the save below fails, checkSaveFailureAlert() sees it and shows no alert
    // during the quit.
    isStopping_ = true;
    saveFailureWait_.cancel();
    // The order from here on matters. Edits are committed into the store, then the store is
    // written, and the synchronisation state comes last, since the commits can reach CloudSync
    // through onLocalChange.
    for (const QUuid& id : windowKeys()) {
        NoteWindowController* controller = windowController(id);
        // Committed without handing the focus back: the application is going away.
        if (controller && controller->session().isEditing.peek()) controller->endEditing(false);
    }
    // Drops the delayed save, because the next line writes at once.
    store_->cancelPendingSave();
    store_->save();
    cloudSync_->cancelPendingStateSave();
    cloudSync_->saveState();
}

bool AppController::hasNothingToWrite() const {
    // Asked without tracking, since isEditingAnyNote() reads observed values and would otherwise
    // subscribe a caller's scope to them. isBeginningEditing_ covers the moment in which an edit
    // is being set up but its session may not yet say so.
    return withoutObservationTracking([this] {
        return !isBeginningEditing_ && !store_->hasUnsavedChanges() && !cloudSync_->hasPendingStateSave() &&
               !isEditingAnyNote();
    });
}

// Hides the panels without touching the store: the notes keep their isHidden value and the
// controllers stay in windows_.
void AppController::orderOutNotes() {
    for (const auto& entry : windows_) {
        NotePanelPort& panel = entry.second->panel();
        if (panel.isVisible()) panel.orderOut();
    }
}

// MARK: - Synchronisation

void AppController::persistCloudEnabled(bool enabled) { settings_->setICloudSyncEnabled(enabled); }

std::shared_ptr<CloudTransport> AppController::makeTransport() {
    // The executor and the container are optional services. Without either, or where CloudKit is
    // not available, the null result tells CloudSync that there is no transport.
    if (!CloudKitNoteTransport::isAvailable() || !services_.syncExecutor || !services_.cloudContainer) return nullptr;
    return std::make_shared<CloudKitNoteTransport>(
        CloudKitNoteTransport::Environment{services_.loop, *services_.syncExecutor, *services_.cloudContainer},
        CloudKitNoteTransport::notesZoneID());
}

void AppController::startCloudSync() {
    // Connected before the posted start() at the end, so that changes made in between are already
    // reported.
    store_->onLocalChange = lifetime_.guard([this](const QSet<QUuid>& saved, const QSet<QUuid>& deleted) {
        cloudSync_->notesChanged(saved, deleted);
    });
    setRemoteNotificationsEnabled(cloudSync_->isEnabled());
    if (services_.cloudContainer) {
        accountObservation_ = services_.cloudContainer->observeAccountChanges(
            services_.loop, lifetime_.guard([this] { cloudAccountChanged(); }));
    }
    if (services_.sleep) {
        // As with the screens, this object bounds the life of the connection. The sleep service is
        // optional, and without it only the timer and other requests bring on a synchronisation.
        wakeObserver_ = std::make_unique<QObject>();
        QObject::connect(services_.sleep, &SystemSleepPort::didWake, wakeObserver_.get(),
                         lifetime_.guard([this] { systemDidWake(); }));
    }
    cloudTimer_ = services_.loop.every(cloudSyncInterval, std::chrono::milliseconds(0),
                                       lifetime_.guard([this] { cloudTimerFired(); }));
    // Posted, so that the first synchronisation begins after the launch code has returned to the
    // loop.
    services_.loop.post(lifetime_.guard([this] { cloudSync_->start(); }));
}

void AppController::cloudAccountChanged() {
    // The transport is looked at inside the posted call, so the decision rests on the state at
    // that turn of the loop and not on the one at the time of the notification.
    services_.loop.post(lifetime_.guard([this] {
        // A running transport hears of the change from its own engine.
        if (!cloudSync_->transport()) cloudSync_->start();
    }));
}

void AppController::systemDidWake() {
    // Asked whether synchronisation is on or not: CloudSync knows what to do when it is off.
    services_.loop.post(lifetime_.guard([this] { cloudSync_->sync(true); }));
}

void AppController::cloudTimerFired() {
    // Checked at each firing. The timer runs whether synchronisation is on or off, so switching it
    // on later needs no new timer.
    if (!cloudSync_->isEnabled()) return;
    services_.loop.post(lifetime_.guard([this] { cloudSync_->sync(true); }));
}

Async<void> AppController::setCloudEnabledTask(bool enabled) { return cloudSync_->setEnabled(enabled); }

Async<void> AppController::syncNowTask() { return cloudSync_->sync(true); }

void AppController::setRemoteNotificationsEnabled(bool) {}

void AppController::screenParametersChanged() {
    // Has to come before refreshWindows(), which reads the full-screen displays from this monitor.
    fullScreen_->refresh();
    refreshWindows();
}

// MARK: - The window loop

void AppController::trackWindows() {
    // The first function runs now, and the observed values it reads decide what triggers the
    // second. observationChanged() then posts trackWindows() again, which arms the next round. A
    // direct call of refreshWindows() runs a pass without arming anything.
    withObservationTracking([this] { refreshWindows(); }, lifetime_.guard([this] { observationChanged(); }));
}

void AppController::observationChanged() {
    // Never a pass from inside the change: the next turn of the loop runs it. The scope calls this
    // once for any number of changes, so a burst costs one pass.
    services_.loop.post(lifetime_.guard([this] { trackWindows(); }));
}

void AppController::refreshWindows() {
    // Copies: applying a note to its panel may change the store (a finished drag, a commit), and
    // nothing here may iterate a container that changes under it.
    const QList<Note> notes = store_->notes();
    const QList<ScreenGeometry> screens = resolver_.geometries();

    QSet<QUuid> noteIDs;
    for (const Note& note : notes) noteIDs.insert(note.id);
    // Windows whose note has gone are closed first. windowKeys() returns a copy, so entries can be
    // taken out of windows_ during the loop.
    for (const QUuid& id : windowKeys()) {
        if (noteIDs.contains(id)) continue;
        // Taken out of the map before it is closed, so that whatever close() sets off no longer
        // finds this controller. The node keeps it alive until the end of this turn of the loop.
        const auto node = windows_.extract(id);
        if (!node.empty()) node.mapped()->close();
    }

    // Runs on every pass, also when the setting has not changed, so start() and stop() must bear
    // being called repeatedly. The same holds for the modifier keys below.
    if (settings_->hideInFullScreen())
        fullScreen_->start();
    else
        fullScreen_->stop();

    // The Option key is watched only while a visible note lets clicks through. One hidden
    // click-through note beside an ordinary one gives false, and the monitor is stopped.
    const bool anyClickThrough =
        std::any_of(notes.cbegin(), notes.cend(), [](const Note& n) { return n.isClickThrough && !n.isHidden; });
    if (anyClickThrough)
        modifierKeys_->start();
    else
        modifierKeys_->stop();

    // With the setting off the set is empty, so no note counts as lying on a full-screen display,
    // whatever the monitor last saw.
    const QSet<QString> fullScreenIDs =
        settings_->hideInFullScreen() ? fullScreen_->fullScreenDisplayIDs() : QSet<QString>();

    for (const Note& note : notes) {
        NoteWindowController* controller = windowController(note.id);
        if (!controller) {
            auto made = std::make_unique<NoteWindowController>(
                note.id, *store_, makeNoteActions(note.id),
                lifetime_.guard([this](const std::optional<RunningApplication>& app) { returnFocus(app); }),
                NoteWindowController::Desktop{services_.makePanel, resolver_, services_.pointer, services_.loop});
            // Taken before the move. Moving the unique_ptr into the map does not move the
            // controller, so this pointer stays valid.
            controller = made.get();
            windows_[note.id] = std::move(made);
        }
        // Read so that a new measured height, or the start or end of editing, runs the pass again.
        static_cast<void>(controller->session().contentHeight.get());
        static_cast<void>(controller->session().isEditing.get());

        // Looked up in the screens read at the start of the pass, so that all notes are placed
        // against the same picture. When no screen is found, the note is not treated as being on a
        // full-screen display.
        const std::optional<ScreenGeometry> screen = ScreenGeometry::screen(note.screenID, screens);
        const bool onFullScreenDisplay = screen && fullScreenIDs.contains(screen->id);
        const bool excludeFromCapture = settings_->excludeFromCapture();
        const bool optionKeyDown = modifierKeys_->isOptionDown();
        controller->refresh(note, screens, onFullScreenDisplay, excludeFromCapture, optionKeyDown);
    }
}

// get() stands to the left of ||, so it is evaluated even when an earlier note already made the
// result true. The other way round, reading would stop at the first note being edited.
bool AppController::isEditingAnyNote() const {
    bool editing = false;
    // Every session is read, so that an observer hears of any of them.
    for (const auto& entry : windows_) editing = entry.second->session().isEditing.get() || editing;
    return editing;
}

// Null for a note without a window. The controller belongs to windows_ and a pass may destroy it,
// so look it up again after anything that can run the loop.
NoteWindowController* AppController::windowController(const QUuid& noteID) const {
    const auto it = windows_.find(noteID);
    return it == windows_.end() ? nullptr : it->second.get();
}

QList<QUuid> AppController::windowNoteIDs() const { return windowKeys(); }

// A copy of the keys, so that callers can close windows or commit edits in a loop while windows_
// changes.
QList<QUuid> AppController::windowKeys() const {
    QList<QUuid> keys;
    keys.reserve(qsizetype(windows_.size()));
    for (const auto& entry : windows_) keys.append(entry.first);
    return keys;
}

// MARK: - Note actions

NoteActions AppController::makeNoteActions(const QUuid& noteID) {
    // Each request finds the note's window controller afresh: one that was closed is not found.
    auto withController = [this, noteID](auto action) {
        return lifetime_.guard([this, noteID, action] {
            if (NoteWindowController* controller = windowController(noteID)) action(*controller);
        });
    };
    NoteActions actions;
    actions.beginEditing = lifetime_.guard([this, noteID] { beginEditing(noteID); });
    // The argument true hands the focus back after the commit; stop() and requestDelete() pass
    // false to prevent that.
    actions.commitEditing = withController([](NoteWindowController& c) { c.endEditing(true); });
    actions.cancelEditing = withController([](NoteWindowController& c) { c.cancelEditing(); });
    actions.toggleItem = lifetime_.guard([this, noteID](const QUuid& itemID) { toggleItem(noteID, itemID); });
    actions.convert = lifetime_.guard([this, noteID] { store_->toggleChecklist(noteID); });
    actions.duplicate = lifetime_.guard([this, noteID] { duplicateNote(noteID); });
    actions.hide = lifetime_.guard([this, noteID] { store_->hide(noteID); });
    actions.showStyle = lifetime_.guard([this, noteID] { showSettings(noteID); });
    actions.deleteNote = lifetime_.guard([this, noteID] { requestDelete(noteID); });
    actions.dragChanged = lifetime_.guard([this, noteID] { dragChanged(noteID); });
    actions.dragEnded = withController([](NoteWindowController& c) { c.finishDrag(); });
    actions.contentHeightChanged = lifetime_.guard([this, noteID](double height) {
        // Handed on later, after the view's call has returned.
        services_.loop.post(lifetime_.guard([this, noteID, height] {
            if (NoteWindowController* controller = windowController(noteID)) controller->contentHeightChanged(height);
        }));
    });
    return actions;
}

void AppController::toggleItem(const QUuid& noteID, const QUuid& itemID) {
    // Works on a copy of the list and puts it back as new content after switching the one matching
    // item. A note that is not a checklist, or an item ID that is not found, leaves the note
    // unchanged.
    store_->update(noteID, [&itemID](Note& note) {
        if (!note.content.isChecklist()) return;
        QList<ChecklistItem> items = note.content.checklistItems();
        for (ChecklistItem& item : items) {
            if (item.id != itemID) continue;
            item.isDone = !item.isDone;
            note.content = NoteContent::checklist(std::move(items));
            return;
        }
    });
}

void AppController::beginEditing(const QUuid& noteID) {
    NoteWindowController* controller = windowController(noteID);
    if (!controller) return;
    if (onEditingWillBegin) onEditingWillBegin();
    // Makes hasNothingToWrite() answer false while the edit is being set up. The scope guard
    // clears it on every way out of the function.
    isBeginningEditing_ = true;
    const auto done = qScopeGuard([this] { isBeginningEditing_ = false; });
    const std::optional<RunningApplication> front = services_.workspace.frontmostApplication();
    std::optional<RunningApplication> previous;
    // This application being in front can mean that another note is being edited. Example: a
    // browser is in front and note A is opened, so A remembers the browser; opening note B then
    // finds this application in front and takes the browser over from A. If no other note is being
    // edited, previous stays empty.
    if (front && front->processIdentifier == services_.workspace.currentProcessIdentifier()) {
        // Moving from one note's editor to another keeps the application that was in front before.
        for (const QUuid& id : windowKeys()) {
            const NoteWindowController* other = windowController(id);
            if (id == noteID || !other || !other->session().isEditing.peek()) continue;
            previous = other->previousApp();
            break;
        }
    } else {
        previous = front;
    }
    controller->beginEditing(previous);
}

// Prefers the remembered application if it still runs. Otherwise a visible settings window gets
// the focus, and failing that this application gives it up. An application that has ended is
// treated like none at all.
void AppController::returnFocus(const std::optional<RunningApplication>& application) {
    if (application && !services_.workspace.isTerminated(*application)) {
        services_.workspace.activate(*application);
        return;
    }
    if (QWidget* settings = settingsWindow(); settings && settings->isVisible())
        bringToFront(*settings);
    else
        services_.workspace.deactivate();
}

void AppController::newNote() {
    const QList<ScreenGeometry> screens = resolver_.geometries();
    const std::optional<ScreenGeometry> target = ScreenGeometry::screen(std::nullopt, screens);
    // Takes the existing notes and the screens into account, so the placement is worked out before
    // the new note is in the store.
    const NotePlacement placement = NotePlacement::nextFree(target, store_->notes(), screens);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Note added = store_->add(Note(QUuid::createUuid(), NoteContent::text(QString()), NoteStyle::defaultStyle(),
                                        placement, std::nullopt, false, false, now, now));
    // The pass that a store change brings on runs on a later turn of the loop. beginEditing()
    // needs the controller now and would return without effect if the window had not been made.
    refreshWindows();
    beginEditing(added.id);
}

void AppController::duplicateNote(const QUuid& noteID) {
    // Read before the copy is made. A note that has meanwhile gone ends the request without a
    // change.
    const std::optional<Note> source = store_->note(noteID);
    if (!source) return;
    const std::optional<Note> copy = store_->duplicate(noteID);
    if (!copy) return;
    const NoteWindowController* controller = windowController(noteID);
    if (!controller) return;  // the copy lies exactly over its note
    const std::optional<ScreenGeometry> screen = ScreenGeometry::screen(source->screenID, resolver_.geometries());
    if (!screen) return;
    // The panel's actual frame is used, since a note's placement need not be given as free
    // coordinates. y grows upwards here, so subtracting the offset moves the copy down.
    Rect frame = controller->panel().frame();
    frame.x += duplicateOffset;
    frame.y -= duplicateOffset;
    // Turns the frame into distances from the left and top edges of the screen. For a screen with
    // minX 0 and maxY 1000, a frame with minX 100 and maxY 900, and an offset of, say, 20, the
    // shifted values are 120 and 880, which gives left 120 and top 120.
    const double left = frame.minX() - screen->frame.minX();
    const double top = screen->frame.maxY() - frame.maxY();
    store_->setPlacement(copy->id, NotePlacement::free(left, top));
}

void AppController::requestDelete(const QUuid& noteID) {
    const std::optional<Note> note = store_->note(noteID);
    if (!note) return;
    NoteWindowController* controller = windowController(noteID);
    const bool isEditing = controller && controller->session().isEditing.peek();
    // Both the draft and the stored text count. An emptied draft over a note that still says
    // "milk" asks, as does a new draft over an empty note; two blank texts are deleted without a
    // question.
    const bool draftCounts = isEditing && !isBlank(controller->session().draft.peek());
    const bool contentCounts = !isBlank(note->content.plainText());
    if (!draftCounts && !contentCounts) {
        deleteNote(noteID);
        return;
    }
    // The question takes the keyboard from the editor, whose focus loss would commit the draft at
    // some point while the question is up. The draft is committed now instead, so that "Annuler"
    // always finds it in the note, and the focus goes back where the edit would have sent it once
    // the question is answered.
    std::optional<RunningApplication> handBack;
    if (isEditing) {
        // Kept in a local, because the alert below may let the loop run and the note may be
        // deleted, after which the controller can be gone. It is not used again after
        // endEditing().
        handBack = controller->previousApp();
        controller->endEditing(false);
    }
    // The first button is the confirming one in deleteConfirmationAlert(); the order of the
    // buttons there and this comparison belong together.
    if (runAlertModal(deleteConfirmationAlert()) == AlertResponse::firstButton) deleteNote(noteID);
    if (isEditing) returnFocus(handBack);
}

// The window is not closed here: the next window pass finds no note for it and closes it. The
// selection is cleared, so that it does not name a note that no longer exists.
void AppController::deleteNote(const QUuid& noteID) {
    store_->deleteNote(noteID);
    if (selectedNoteID_.peek() == noteID) selectedNoteID_.set(std::nullopt);
}

void AppController::dragChanged(const QUuid& noteID) {
    NoteWindowController* controller = windowController(noteID);
    if (!controller) return;
    // In display pixels: desktop coordinates jump where monitors of different scales meet.
    const Point mouse = services_.pointer.mouseDisplayLocation();
    NotePanelPort& panel = controller->panel();
    // The first movement creates the drag from the mouse position and the panel's frame; later
    // ones go on from the stored drag. A copy is worked on and stored back at the end. The store
    // is not written here, and dragEnded leads to finishDrag().
    NoteDrag drag = controller->dragStart() ? *controller->dragStart()
                                            : NoteDrag(mouse, panel.frame(), resolver_.screens());
    // An empty answer leaves the panel where it is.
    if (const std::optional<Rect> frame = drag.follow(mouse)) panel.setFrame(*frame);
    controller->setDragStart(std::move(drag));
}

// MARK: - Windows

void AppController::bringToFront(QWidget& window) {
    // A window the user minimised comes back first: for Qt it is still shown, and the window
    // manager gives the keyboard to no iconic window.
    const bool wasShown = window.isVisible();
    // Clears just the minimised bit, so a maximised window comes back maximised.
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    // wasShown had to be read before this call, which makes the window visible in any case.
    window.show();
    window.raise();
    window.activateWindow();
    if (wasShown) {
        // Shown before, it may be iconic, on another workspace or behind others, where Qt's own
        // request (which waits for the window to be mapped) never goes out: the window manager
        // is asked for this very window, as a pager asks.
        services_.workspace.activate(RunningApplication{services_.workspace.currentProcessIdentifier(),
                                                        static_cast<quint32>(window.winId())});
    } else {
        services_.workspace.activate();
    }
}

void AppController::showSettings(const std::optional<QUuid>& selecting) {
    // The note and the tab are chosen before the window is created, so a new window can open on
    // them.
    if (selecting) {
        selectedNoteID_.set(selecting);
        if (settingsTab_.peek() != SettingsTab::notes) settingsTab_.set(SettingsTab::notes);
    }
    // Created on first use and then kept, which also means that the dock is told of it once.
    // Without a factory, or when it returns nothing, the selection still changes but no window
    // comes up.
    if (!settingsWindow_ && services_.makeSettingsWindow) {
        settingsWindow_ = services_.makeSettingsWindow(*this);
        if (settingsWindow_) services_.dock.addWindow(&settingsWindow_->window());
    }
    // Asked again at each showing, so that the window does not rest on the state read at
    // construction.
    loginItem_->refresh();
    if (settingsWindow_) bringToFront(settingsWindow_->window());
}

void AppController::showAbout() {
    // Created once and reused, in the same way as the settings window.
    if (!aboutWindow_ && services_.makeAboutWindow) {
        aboutWindow_ = services_.makeAboutWindow(*this);
        if (aboutWindow_) services_.dock.addWindow(&aboutWindow_->window());
    }
    if (aboutWindow_) bringToFront(aboutWindow_->window());
}

void AppController::ownWindowClosing() {
    // The focus is left alone when the application does not have it, and also while a note is
    // being edited or an alert is up, since giving it up would take the keyboard away from them.
    if (!services_.workspace.isActive() || isEditingAnyNote() || services_.alerts.isModalWindowUp()) return;
    services_.workspace.deactivate();
}

void AppController::applyDockVisibility() {
    const ActivationPolicy wanted = settings_->showInDock() ? ActivationPolicy::regular : ActivationPolicy::accessory;
    if (services_.dock.activationPolicy() == wanted) return;
    // Read before the policy changes, so that it tells what the user had on screen until then.
    const bool settingsVisible = settingsWindow() && settingsWindow()->isVisible();
    services_.dock.setActivationPolicy(wanted);
    if (!settingsVisible) return;
    // Posted, so that the window is raised after the change of policy has returned. The window is
    // looked up again, as it may have gone by that time.
    services_.loop.post(lifetime_.guard([this] {
        if (QWidget* settings = settingsWindow()) bringToFront(*settings);
    }));
}

// MARK: - Shortcuts

void AppController::handleHotKey(HotKeyService::Action action) {
    // Shortcuts can arrive from outside the application's windows, so a modal alert does not hold
    // them back by itself. Without this check a new note could open under a question.
    if (services_.alerts.isModalWindowUp()) return;
    switch (action) {
    case HotKeyService::Action::newNote:
        newNote();
        break;
    case HotKeyService::Action::toggleAll:
        store_->toggleAllHidden();
        break;
    }
}

void AppController::registerHotKeys() {
    // Everything is released first, so that a combination moved from one action to the other does
    // not collide with its own earlier registration.
    hotKeys_->unregisterAll();
    const std::pair<HotKeyService::Action, std::optional<HotKeyCombo>> wanted[] = {
        {HotKeyService::Action::toggleAll, settings_->toggleAllHotKey()},
        {HotKeyService::Action::newNote, settings_->newNoteHotKey()},
    };
    // Collected in a local and set once after the loop, so that observers get the complete result
    // instead of one change per shortcut.
    HotKeyProblems problems;
    for (const auto& [action, combo] : wanted) {
        const HotKeyService::RegistrationResult result = hotKeys_->registerHotKey(combo, action);
        if (isHotKeyProblem(result)) problems.insert_or_assign(action, result);
    }
    hotKeyProblems_.set(std::move(problems));
}

void AppController::hotKeyRegistrationChanged(HotKeyService::Action action,
                                              HotKeyService::RegistrationResult result) {
    // Handles an outcome reported for a single action: a copy is changed and set as a whole, and
    // the other action's entry is kept. Erasing an action that has no entry does nothing.
    HotKeyProblems problems = hotKeyProblems_.peek();
    if (isHotKeyProblem(result))
        problems.insert_or_assign(action, result);
    else
        problems.erase(action);
    hotKeyProblems_.set(std::move(problems));
}

bool AppController::setHotKey(const std::optional<HotKeyCombo>& combo, HotKeyService::Action action) {
    const bool isNewNote = action == HotKeyService::Action::newNote;
    const std::optional<HotKeyCombo> other = isNewNote ? settings_->toggleAllHotKey() : settings_->newNoteHotKey();
    // Refuses a combination that the other action already has, before anything is stored. The same
    // key with different modifiers is accepted, and so is an empty combination, which clears the
    // shortcut.
    if (combo && other && combo->keyCode == other->keyCode && combo->carbonModifiers == other->carbonModifiers)
        return false;
    if (isNewNote)
        settings_->setNewNoteHotKey(combo);
    else
        settings_->setToggleAllHotKey(combo);
    // While a combination is being recorded the shortcuts stay released, and
    // hotKeyRecordingStopped() registers the stored ones afterwards.
    if (recordingCount_ == 0) registerHotKeys();
    return true;
}

void AppController::hotKeyRecordingStarted() {
    // Counted, so that overlapping recordings work: two starts and one stop leave 1, and the
    // shortcuts stay released until the second stop. With them released, a combination already in
    // use can be typed into the recorder.
    if (++recordingCount_ == 1) hotKeys_->unregisterAll();
}

void AppController::hotKeyRecordingStopped() {
    // A stop without a matching start is ignored, which keeps the count from falling below zero.
    if (recordingCount_ == 0) return;
    if (--recordingCount_ == 0) registerHotKeys();
}

// MARK: - Alerts

int AppController::runAlertModal(const Alert& alert) {
    WorkspacePort& workspace = services_.workspace;
    // Both the active state and the application in front are read before activate(), which changes
    // them.
    const bool wasActive = workspace.isActive();
    std::optional<RunningApplication> previous = workspace.frontmostApplication();
    // This application is not one to go back to after the alert.
    if (previous && previous->processIdentifier == workspace.currentProcessIdentifier()) previous.reset();
    workspace.activate();
    const int response = services_.alerts.runModal(alert);
    // The focus is handed back only if it was taken for the alert. If this application was already
    // active, it stays so.
    if (!wasActive && previous) workspace.activate(*previous);
    return response;
}

Alert AppController::saveFailedAlert(const QString& errorDescription) {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = Strings::fileAlertSaveFailedTitle();
    alert.text = Strings::fileAlertSaveFailedMessage(errorDescription);
    alert.buttons = {Strings::commonOk()};
    alert.cancelButton = 0;
    return alert;
}

Alert AppController::loadIssueAlert(const NotesStore::LoadIssue& issue) {
    Alert alert;
    alert.style = Alert::Style::warning;
    // OK stays the first button, and the button that shows the file is appended as the second.
    // presentLoadIssueAlert() relies on that order.
    alert.buttons = {Strings::commonOk()};
    alert.cancelButton = 0;  // Escape is OK, never the file manager
    switch (issue.kind) {
    case NotesStore::LoadIssue::Kind::corrupted:
        alert.title = Strings::fileAlertCorruptedTitle();
        alert.text = Strings::fileAlertCorruptedMessage();
        alert.buttons.append(Strings::fileAlertShowInFinder());
        break;
    case NotesStore::LoadIssue::Kind::blocked:
        alert.title = Strings::fileAlertBlockedTitle();
        alert.text = Strings::fileAlertBlockedMessage();
        alert.buttons.append(Strings::fileAlertShowInFinder());
        break;
    case NotesStore::LoadIssue::Kind::newerVersion:
        alert.title = Strings::fileAlertNewerVersionTitle();
        alert.text = Strings::fileAlertNewerVersionMessage();
        break;
    }
    return alert;
}

Alert AppController::deleteConfirmationAlert() {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = Strings::deleteTitle();
    alert.text = Strings::deleteMessage();
    alert.buttons = {Strings::deleteConfirm(), Strings::commonCancel()};
    // An index into the buttons above: 0 is the confirming one, which requestDelete() knows as the
    // first button.
    alert.destructiveButton = 0;
    return alert;
}

Alert AppController::openAtLoginAlert() {
    Alert alert;
    alert.title = Strings::loginTitle();
    alert.text = Strings::loginMessage();
    // Accepting has to stay first, because askToOpenAtLogin() compares with the first button. Any
    // other answer leaves the login item as it is.
    alert.buttons = {Strings::loginAccept(), Strings::loginLater()};
    return alert;
}

void AppController::presentLoadIssueAlert(const NotesStore::LoadIssue& issue) {
    const int response = runAlertModal(loadIssueAlert(issue));
    if (response != AlertResponse::secondButton) return;
    // A corrupted file leads to the backup named in the issue, a blocked one to the notes file
    // itself. The alert for a newer version offers no second button, so its case has nothing to
    // show.
    switch (issue.kind) {
    case NotesStore::LoadIssue::Kind::corrupted:
        services_.workspace.showInFileManager(issue.backup);
        break;
    case NotesStore::LoadIssue::Kind::blocked:
        services_.workspace.showInFileManager(store_->fileURL());
        break;
    case NotesStore::LoadIssue::Kind::newerVersion:
        break;
    }
}

void AppController::askToOpenAtLogin() {
    if (runAlertModal(openAtLoginAlert()) == AlertResponse::firstButton) loginItem_->setEnabled(true);
}

void AppController::handleSaveFailure(const QString& errorDescription) {
    // Posted, because the store reports the failure from its own code, and a modal alert there
    // would hold up the store.
    services_.loop.post(lifetime_.guard([this, errorDescription] { checkSaveFailureAlert(errorDescription, false); }));
}

void AppController::checkSaveFailureAlert(const QString& errorDescription, bool wasBusy) {
    // Shown at once when nothing is in the way; after a wait, only when two looks in a row find the
    // user neither in a modal window nor editing a note.
    if (isStopping_) return;
    // Example: the save fails while a note is being edited. The first look is busy and waits; the
    // next finds the user idle, but wasBusy is true, so it waits once more; the third finds idle
    // twice running and shows the alert.
    const bool isBusy = services_.alerts.isModalWindowUp() || isEditingAnyNote();
    if (!isBusy && !wasBusy) {
        runAlertModal(saveFailedAlert(errorDescription));
        return;
    }
    // Stored so that stop() can cancel the wait. isBusy becomes wasBusy at the next look.
    saveFailureWait_ = services_.loop.after(saveFailureRecheckDelay, lifetime_.guard([this, errorDescription, isBusy] {
        checkSaveFailureAlert(errorDescription, isBusy);
    }));
}

}  // namespace brim
