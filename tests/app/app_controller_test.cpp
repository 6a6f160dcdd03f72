// The application controller on fake desktop services and a virtual clock: the panel loop, the
// launch and quit sequences, the note commands, the shortcuts and the alerts.
#include <gmock/gmock.h>

#include <QWidget>

#include <memory>
#include <vector>

#include "app/app_controller.h"
#include "model/json_coding.h"
#include "model/notes_file_codec.h"
#include "platform/environment.h"
#include "support/fake_alerts.h"
#include "support/fake_dock_policy.h"
#include "support/fake_file_system.h"
#include "support/fake_hot_keys.h"
#include "support/fake_login_item.h"
#include "support/fake_pointer.h"
#include "support/fake_screens.h"
#include "support/fake_user_defaults.h"
#include "support/fake_window_list.h"
#include "support/fake_workspace.h"
#include "support/hot_key_service_printers.h"
#include "support/kept_note_panel.h"
#include "support/manual_main_loop.h"
#include "support/printers.h"
#include "support/recording_log.h"
#include "support/fake_system_sleep.h"
#include "sync/cloud_sync_state.h"
#include "sync/cloudkit_note_transport.h"
#include "sync/records/memory_server.h"
#include "sync/records/no_account_backend.h"

namespace brim {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The expected calls below spell this number out as "activate 777", so changing it here alone
// breaks the focus tests.
constexpr qint32 otherPid = 777;
const RunningApplication otherApp{otherPid, 0x500001};
const RunningApplication thirdApp{888, 0x600001};

// Gives each note a new random id, so a test that looks a note up later has to keep the object it
// wrote. The date is a fixed one, which keeps notes independent of the real clock.
Note makeNote(const QString& text, NotePlacement placement = NotePlacement::topLeft()) {
    const QDateTime date = QDateTime::fromString(QStringLiteral("2025-03-01T08:30:00Z"), Qt::ISODate);
    return Note(QUuid::createUuid(), NoteContent::text(text), NoteStyle::defaultStyle(), placement, std::nullopt, false,
                false, date);
}

// Builds on an empty text note and replaces its content. The items get their ids in
// ChecklistItem::make(), so a test reads an id back from the note's content before it refers to an
// item.
Note checklistNote(const QStringList& items) {
    Note note = makeNote(QString());
    QList<ChecklistItem> list;
    for (const QString& text : items) list.append(ChecklistItem::make(text));
    note.content = NoteContent::checklist(list);
    return note;
}

// Sets the variable that selects the test-host mode for the lifetime of the object.
class TestHostEnvironment {
public:
    // The object has to exist before the controller is made: the tests that use it declare it as
    // their first line and then call make().
    TestHostEnvironment() { qputenv("XCTestConfigurationFilePath", ""); }
    // Environment variables belong to the whole process. Left set, this one would also select the
    // test-host mode for the tests that run afterwards.
    ~TestHostEnvironment() { qunsetenv("XCTestConfigurationFilePath"); }
    // A copy would unset the variable in its destructor while the first object still relies on it.
    TestHostEnvironment(const TestHostEnvironment&) = delete;
    TestHostEnvironment& operator=(const TestHostEnvironment&) = delete;
};

// Holds one fake for each desktop service and hands them all to the controller through services().
// A test first prepares the fakes (notes file, answers, preferences), then calls make() for a
// controller that is only constructed, or started() for one whose launch has run, and finally
// moves things on with the manual loop. GoogleTest builds a new fixture for each test, so nothing
// is carried from one to the next.
class AppControllerTest : public ::testing::Test {
protected:
    // Points with y growing upwards: the top edge is at 900. A panel whose top lies 100 below the
    // screen's top has its maxY at 800.
    static constexpr Rect screenFrame{0, 0, 1440, 900};

    AppControllerTest() {
        // The same rectangle serves as the frame and as the pixel area, so this screen has scale 1
        // and the drag tests on it can use one unit for both.
        screens.list = {ScreenInfo{QStringLiteral("main"), QStringLiteral("Écran"), screenFrame, screenFrame,
                                   screenFrame, 0, true}};
        // Most tests want a later launch. Without this flag the launch would ask the login
        // question, and its alert and activation would show up in what they check.
        defaults.setBool(GeneralSettings::hasLaunchedBeforeKey, true);
        // Drops the write made by the line above, so that `writes` holds what the controller
        // itself wrote.
        defaults.writes.clear();
    }

    QString notesPath() const { return NotesFileCodec::defaultFileURL(files); }

    // Puts the bytes straight into the fake's file table. It has to run before make(), because the
    // controller loads the notes while it is constructed; a later call changes the file but not a
    // store that is already loaded.
    void writeNotes(const QList<Note>& notes) { files.files[notesPath()] = NotesFileCodec::encodeFile(notes).value(); }

    // The notes as the file holds them now.
    QList<Note> savedNotes() const {
        // A file that does not decode gives an empty list and no failure of its own. Callers
        // therefore check the size, or that the note was found, before they read a note.
        const auto decoded = NotesFileCodec::decode(files.files.value(notesPath()));
        return decoded ? decoded.value() : QList<Note>();
    }

    // The values are matched to the members of Services by position, so their order here has to
    // follow the order of that struct.
    AppController::Services services() {
        return AppController::Services{
            workspace, alerts, hotKeyPort, loginItemPort, screens, windowList, pointer, files, loop, dock,
            [this] {
                // The fake is shared between `panels` and the wrapper given to the controller.
                // When the controller drops its panel, the test can still read what happened to
                // it. The list grows by one for each panel made, which is how the tests count
                // them.
                panels.push_back(std::make_shared<test::FakeNotePanel>(&loop));
                return std::make_unique<test::KeptNotePanel>(panels.back());
            },
            defaults,
            [this](const QString& name) -> Result<std::unique_ptr<UserDefaults>, UserDefaultsError> {
                // The name is noted before the result is decided, so a refused suite is recorded
                // as well. The text of the error is found again in the log message that the
                // test-host test expects.
                openedSuites << name;
                if (!suiteOpens) return UserDefaultsError{UserDefaultsError::Code::cannotOpen, QStringLiteral("refusé")};
                return std::unique_ptr<UserDefaults>(std::make_unique<test::FakeUserDefaults>());
            },
            &log, syncExecutor, cloudContainer, sleepPort,
            [this](AppController&) { return makeOwnWindow(settingsWindowsMade); },
            [this](AppController&) { return makeOwnWindow(aboutWindowsMade); }};
    }

    // The settings and About windows are plain windows here; their views have tests of their own.
    struct PlainWindow : OwnWindow {
        QWidget widget;
        QWidget& window() override { return widget; }
    };
    // Counts through the reference, one counter for each kind of window, so that a test can tell a
    // window shown again from a window made again.
    static std::unique_ptr<OwnWindow> makeOwnWindow(int& count) {
        ++count;
        return std::make_unique<PlainWindow>();
    }
    int settingsWindowsMade = 0;
    int aboutWindowsMade = 0;

    AppController& make() {
        // The new controller is constructed before the assignment destroys the previous one. In
        // tests that call this in a loop, both exist for a moment and share the same fakes, so the
        // panels and calls of earlier rounds stay recorded until the test clears them.
        controller = std::make_unique<AppController>(services());
        return *controller;
    }

    // Made, started, and the launch task run.
    AppController& started() {
        // start() leaves some work in tasks of the loop, the launch prompts among them. Tests that
        // care about what happens before those tasks call make().start() and look before they run
        // the loop.
        make().start();
        loop.runUntilIdle();
        return *controller;
    }

    NotesStore& store() { return controller->store(); }

    // The fake behind a note's panel; stays readable after the panel was dropped.
    std::shared_ptr<test::FakeNotePanel> panelOf(const QUuid& noteID) {
        // The fake and the wrapper that the controller holds report the same content, so comparing
        // contents leads from a note to its fake. Once the note's window controller is gone this
        // returns null; a test that wants to look at a closed panel has to fetch it beforehand.
        NoteWindowController* window = controller->windowController(noteID);
        if (!window) return nullptr;
        // A fake without content is passed over. Otherwise two null contents would count as a
        // match and give the wrong panel.
        for (const auto& panel : panels)
            if (panel->content() && panel->content() == window->panel().content()) return panel;
        return nullptr;
    }

    // Goes through the window controller without a check: the note must have a window, so the
    // controller must have been started and the note not deleted.
    NoteSession& sessionOf(const QUuid& noteID) { return controller->windowController(noteID)->session(); }

    // The user opens the editor of a note while `front` is the active application; the editor then
    // takes the focus, which makes this application active.
    void edit(const QUuid& noteID, std::optional<RunningApplication> front) {
        // Has to be set before the editor opens, because that is when the controller notes which
        // application was in front and should get the focus back.
        workspace.frontmost = front;
        controller->makeNoteActions(noteID).beginEditing();
        // The fake does not take the focus by itself when the editor opens, so the change of
        // active application is made by hand. A second edit() or a commit then meets the state a
        // real desktop would be in.
        workspace.frontmost = workspace.own;
        loop.runUntilIdle();
    }

    test::ManualMainLoop loop;
    test::FakeWorkspace workspace;
    test::FakeAlerts alerts;
    test::FakeHotKeys hotKeyPort;
    test::FakeLoginItem loginItemPort;
    test::FakeScreens screens;
    test::FakeWindowList windowList;
    test::FakePointer pointer;
    test::FakeFileSystem files;
    test::FakeDockPolicy dock;
    test::FakeUserDefaults defaults;
    test::RecordingLogSink log;
    QStringList openedSuites;
    bool suiteOpens = true;
    // Synchronisation's surroundings; none unless a test gives them.
    MainLoop* syncExecutor = nullptr;
    records::Container* cloudContainer = nullptr;
    SystemSleepPort* sleepPort = nullptr;
    std::vector<std::shared_ptr<test::FakeNotePanel>> panels;
    // Declared after the loop and the fakes above. Members are destroyed in reverse order, so the
    // controller goes first, while the loop and the services it refers to are still there.
    std::unique_ptr<AppController> controller;
};

// MARK: - Construction and start

TEST_F(AppControllerTest, ConstructionLoadsTheNotesAndRefreshesTheLoginItemButShowsNothing) {
    writeNotes({makeNote(QStringLiteral("Une"))});
    loginItemPort.currentStatus = LoginItemStatus::enabled;
    // Constructed but not started. The notes and the login item's status are there already, while
    // panels and shortcuts wait for start().
    make();
    EXPECT_EQ(store().notes().size(), 1);
    EXPECT_TRUE(controller->loginItem().isEnabled());
    EXPECT_TRUE(panels.empty());
    EXPECT_TRUE(hotKeyPort.registrations.isEmpty());
    EXPECT_FALSE(controller->isStarted());
}

TEST_F(AppControllerTest, WithoutANotesFileTheStoreStartsWithTheSampleNote) {
    // No notes file was written, which is not treated as a load problem: the store provides one
    // sample note in its place.
    make();
    ASSERT_EQ(store().notes().size(), 1);
    const Note& note = store().notes().first();
    EXPECT_EQ(note.content, NoteContent::text(QStringLiteral("Double-cliquez pour écrire")));
    EXPECT_EQ(note.placement, NotePlacement::belowNotch());
    EXPECT_EQ(note.style, NoteStyle::defaultStyle());
    EXPECT_FALSE(note.screenID);
    EXPECT_FALSE(note.isHidden);
    EXPECT_FALSE(note.isClickThrough);
    // Equal dates mark the sample as a note that nobody has changed yet.
    EXPECT_EQ(note.createdAt, note.modifiedAt);
}

TEST_F(AppControllerTest, StartMakesOnePanelPerNoteBeforeItReturns) {
    const QList<Note> notes = {makeNote(QStringLiteral("Une")), makeNote(QStringLiteral("Deux")),
                               makeNote(QStringLiteral("Trois"), NotePlacement::bottomRight())};
    writeNotes(notes);
    // The loop is deliberately not run here. Panels that exist now were made inside start() itself
    // and not by a task that it posted.
    make().start();
    ASSERT_EQ(panels.size(), 3u);
    for (const Note& note : notes) {
        SCOPED_TRACE(note.content.plainText().toStdString());
        const auto panel = panelOf(note.id);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->visible);
        EXPECT_FALSE(panel->currentFrame.isEmpty());
    }
    EXPECT_THAT(controller->windowNoteIDs().size(), 3);
}

TEST_F(AppControllerTest, StartRegistersTheShortcutsAndAppliesTheTaskbarPolicy) {
    make().start();
    // The order matters to other tests: index 0 is the shortcut that toggles all notes and index 1
    // the one for a new note. They address the registrations by these positions.
    ASSERT_EQ(hotKeyPort.registrations.size(), 2);
    EXPECT_EQ(hotKeyPort.registrations[0].keyCode, HotKeyCombo::defaultToggleAll().keyCode);
    EXPECT_EQ(hotKeyPort.registrations[1].keyCode, HotKeyCombo::defaultNewNote().keyCode);
    // Out of the taskbar unless the preferences ask for it.
    EXPECT_THAT(dock.changes, ElementsAre(ActivationPolicy::accessory));
}

TEST_F(AppControllerTest, ASecondStartDoesNothing) {
    writeNotes({makeNote(QStringLiteral("Une"))});
    started();
    // A copy of the call list, taken after the first start. Comparing whole lists also catches a
    // second start that would unregister and register again and so end with the same two
    // registrations.
    const QStringList hotKeyCalls = hotKeyPort.calls;
    controller->start();
    loop.runUntilIdle();
    EXPECT_EQ(hotKeyPort.calls, hotKeyCalls);
    EXPECT_EQ(panels.size(), 1u);
    EXPECT_EQ(dock.changes.size(), 1);
    EXPECT_THAT(alerts.shown, IsEmpty());
}

TEST_F(AppControllerTest, TestHostModeKeepsToItsOwnFileAndSuiteAndStartsNothing) {
    // Stays alive to the end of the test, so both the construction and the start of the controller
    // happen in test-host mode.
    const TestHostEnvironment environment;
    ASSERT_TRUE(isRunningTests());
    // Makes this look like a first launch. A normal start would now ask the login question and
    // record the launch, so the empty alerts and writes below show that the start was really
    // skipped.
    defaults.values.remove(GeneralSettings::hasLaunchedBeforeKey);
    make().start();
    loop.runUntilIdle();
    EXPECT_TRUE(controller->isTestHost());
    EXPECT_EQ(store().fileURL(), QStringLiteral("/tmp/brimoleta-hote-tests/notes.json"));
    EXPECT_THAT(openedSuites, ElementsAre(QStringLiteral("brimoleta-hote-tests")));
    EXPECT_FALSE(controller->isStarted());
    EXPECT_TRUE(panels.empty());
    EXPECT_TRUE(hotKeyPort.registrations.isEmpty());
    EXPECT_THAT(alerts.shown, IsEmpty());
    // The settings come from the separate suite, which the fixture creates empty, so the flag
    // reads false there.
    EXPECT_FALSE(controller->settings().hasLaunchedBefore());
    EXPECT_THAT(defaults.writes, IsEmpty());
}

TEST_F(AppControllerTest, TestHostModeWithoutItsSuiteKeepsPreferencesInMemoryNotInTheUsersOnes) {
    const TestHostEnvironment environment;
    suiteOpens = false;
    // A value in the user's own preferences that differs from the default. If the controller fell
    // back to these preferences, it would read true below.
    defaults.setBool(GeneralSettings::hideInFullScreenKey, true);
    defaults.writes.clear();
    make();
    EXPECT_FALSE(controller->settings().hideInFullScreen());  // not read from the user's preferences
    // A change made in this mode has to work without reaching the user's preferences, which the
    // empty list of writes confirms.
    controller->settings().setShowInDock(true);
    EXPECT_THAT(defaults.writes, IsEmpty());
    EXPECT_THAT(log.messages(), Contains(QStringLiteral(
                                    "Réglages du mode test indisponibles (refusé) : réglages gardés en mémoire")));
}

// MARK: - Launch prompts

struct LaunchCase {
    // Becomes the last part of the test's name, so it may hold only letters and digits, and two
    // cases must not share one.
    const char* name;
    bool launchedBefore;
    // The notes file: nullptr for none.
    const char* fileContents;
    // Makes the next read fail although the file exists and is valid. This is what separates the
    // blocked case from the corrupted one.
    bool failRead;
    QStringList expectedTitles;
};

// Combines the fixture with the table of launches: each row is run with fakes and a controller of
// its own.
class LaunchPromptTest : public AppControllerTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchPromptTest, ShowsTheFileAlertThenTheLoginQuestionAfterStartReturned) {
    const LaunchCase& c = GetParam();
    // The fixture has set the flag already, so a first launch is made by taking it away again.
    if (!c.launchedBefore) defaults.values.remove(GeneralSettings::hasLaunchedBeforeKey);
    if (c.fileContents) files.files[notesPath()] = QByteArray(c.fileContents);
    if (c.failRead) files.failNext(test::FakeFileSystem::Op::read);
    make().start();
    EXPECT_THAT(alerts.shown, IsEmpty());  // the prompts wait for a task of their own
    // The launch is recorded before the question has been put to the user. If the application
    // ended at this point, the next launch would count as a later one and not ask.
    EXPECT_TRUE(controller->settings().hasLaunchedBefore());
    EXPECT_TRUE(defaults.boolean(GeneralSettings::hasLaunchedBeforeKey));
    loop.runUntilIdle();
    QStringList titles;
    for (const Alert& alert : alerts.shown) titles << alert.title;
    // Comparing the full list checks the order as well: the alert about the file comes before the
    // login question.
    EXPECT_EQ(titles, c.expectedTitles);
}

const QString corruptedTitle = QStringLiteral("Le fichier des brimoletas était illisible");
const QString blockedTitle = QStringLiteral("Le fichier des brimoletas n'a pas pu être lu");
const QString newerTitle = QStringLiteral("Le fichier des brimoletas vient d'une version plus récente");
const QString loginTitle = QStringLiteral("Ouvrir Brimoleta à chaque connexion ?");
// Version 1 is accepted without an alert. The table below uses the same contents with version 2 to
// get the alert about a newer version.
const char* const validEmptyFile = R"({"notes": [], "version": 1})";

// A missing file on the first launch brings no file alert, just the login question. The two
// conditions are independent: the last row has both, a damaged file on a first launch, and expects
// both prompts in order.
INSTANTIATE_TEST_SUITE_P(
    Launches, LaunchPromptTest,
    ::testing::Values(LaunchCase{"FirstLaunch", false, nullptr, false, {loginTitle}},
                      LaunchCase{"LaterLaunch", true, validEmptyFile, false, {}},
                      LaunchCase{"Corrupted", true, "{ pas du JSON", false, {corruptedTitle}},
                      LaunchCase{"Blocked", true, validEmptyFile, true, {blockedTitle}},
                      LaunchCase{"NewerVersion", true, R"({"notes": [], "version": 2})", false, {newerTitle}},
                      LaunchCase{"CorruptedOnFirstLaunch", false, "{ pas du JSON", false, {corruptedTitle, loginTitle}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppControllerTest, ALaterLaunchWithoutAnIssueStartsNoPromptTask) {
    // Writes a valid file with an empty list. With no file at all the store would start with the
    // sample note.
    writeNotes({});
    make().start();
    // Counted before the loop runs, while the posted tasks are still waiting. A second one would
    // be the prompt task, which this launch has no reason to start.
    EXPECT_EQ(loop.postedCount(), 1) << "only the start of synchronisation";
}

TEST_F(AppControllerTest, FileAlertsHaveTheirTextsAndButtons) {
    struct Case {
        NotesStore::LoadIssue issue;
        QString title;
        QString text;
        QStringList buttons;
    };
    const QString ok = QStringLiteral("OK");
    const QString show = QStringLiteral("Afficher dans le gestionnaire de fichiers");
    const Case cases[] = {
        {NotesStore::LoadIssue::corrupted(QStringLiteral("/b")), corruptedTitle,
         QStringLiteral("Une copie a été mise de côté dans le même dossier. Brimoleta repart avec une note d'exemple."),
         {ok, show}},
        {NotesStore::LoadIssue::blocked(), blockedTitle,
         QStringLiteral("Pour protéger le fichier existant, rien ne sera enregistré pendant cette session : vos "
                        "modifications seront perdues à la fermeture."),
         {ok, show}},
        {NotesStore::LoadIssue::newerVersion(), newerTitle,
         QStringLiteral("Mettez Brimoleta à jour pour retrouver vos notes. D'ici là, rien ne sera enregistré."), {ok}},
    };
    // The alerts are built by static functions, so no controller is needed. The alert for a newer
    // version has one button, since it offers nothing to show in the file manager.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const Alert alert = AppController::loadIssueAlert(c.issue);
        EXPECT_EQ(alert.style, Alert::Style::warning);
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.text, c.text);
        EXPECT_EQ(alert.buttons, c.buttons);
        // Escape answers OK, never the file manager.
        EXPECT_EQ(cancelButtonIndex(alert), 0);
        EXPECT_EQ(alert.destructiveButton, -1);
    }

    const Alert saveFailed = AppController::saveFailedAlert(QStringLiteral("disque plein"));
    EXPECT_EQ(saveFailed.style, Alert::Style::warning);
    EXPECT_EQ(saveFailed.title, QStringLiteral("Impossible d'enregistrer les brimoletas"));
    EXPECT_EQ(saveFailed.text, QStringLiteral("Vos dernières modifications ne sont pas enregistrées. Brimoleta "
                                              "réessaiera à chaque changement. Cause : disque plein"));
    EXPECT_EQ(saveFailed.buttons, QStringList{ok});

    const Alert deletion = AppController::deleteConfirmationAlert();
    EXPECT_EQ(deletion.style, Alert::Style::warning);
    EXPECT_EQ(deletion.title, QStringLiteral("Supprimer cette note ?"));
    EXPECT_EQ(deletion.text, QStringLiteral("Son contenu sera définitivement perdu."));
    EXPECT_EQ(deletion.buttons, (QStringList{QStringLiteral("Supprimer"), QStringLiteral("Annuler")}));
    EXPECT_EQ(deletion.destructiveButton, 0);
    // Escape has to mean "Annuler" here. Button 0 deletes the note, so cancelling must not fall
    // back to the first button as it does in the file alerts.
    EXPECT_EQ(cancelButtonIndex(deletion), 1);

    const Alert login = AppController::openAtLoginAlert();
    EXPECT_FALSE(login.style);
    EXPECT_EQ(login.title, loginTitle);
    EXPECT_EQ(login.text, QStringLiteral("Vos notes réapparaîtront dès l'ouverture de votre session. Vous pourrez "
                                         "changer d'avis dans les Réglages."));
    EXPECT_EQ(login.buttons, (QStringList{QStringLiteral("Ouvrir à la connexion"), QStringLiteral("Plus tard")}));
}

TEST_F(AppControllerTest, ShowInFileManagerShowsTheBackupOrTheNotesFile) {
    files.files[notesPath()] = "{ pas du JSON";
    // The second button of the file alert shows the file. The answer has to be in place before
    // started(), because the alert comes up while the launch task runs.
    alerts.answers = {AlertResponse::secondButton};
    started();
    ASSERT_TRUE(store().loadIssue());
    // The damaged file was set aside under its own path plus ".corrompu-" and a suffix. The suffix
    // differs from run to run, so the test takes the name from the load issue and checks its
    // beginning.
    const QString backup = store().loadIssue()->backup;
    EXPECT_TRUE(backup.startsWith(notesPath() + QStringLiteral(".corrompu-")));
    EXPECT_THAT(workspace.shownFiles, ElementsAre(backup));

    workspace.shownFiles.clear();
    alerts.answers = {AlertResponse::secondButton};
    // A blocked file has no copy set aside, so the button shows the notes file itself.
    controller->presentLoadIssueAlert(NotesStore::LoadIssue::blocked());
    EXPECT_THAT(workspace.shownFiles, ElementsAre(notesPath()));

    workspace.shownFiles.clear();
    alerts.answers = {AlertResponse::firstButton};
    controller->presentLoadIssueAlert(NotesStore::LoadIssue::blocked());
    EXPECT_THAT(workspace.shownFiles, IsEmpty());
}

TEST_F(AppControllerTest, TheLoginQuestionTurnsTheLoginItemOnOnlyWhenAccepted) {
    // The refusal comes first on purpose. Just the list of calls is cleared between the rounds,
    // not the fake's status, so an acceptance in the first round would leave the login item
    // enabled for the second.
    for (const int answer : {AlertResponse::secondButton, AlertResponse::firstButton}) {
        SCOPED_TRACE(answer);
        defaults.values.remove(GeneralSettings::hasLaunchedBeforeKey);
        loginItemPort.calls.clear();
        alerts.answers = {answer};
        // Replaces the controller of the previous round. The launch flag was removed above because
        // that round recorded its own launch, and without the removal the question would not come
        // again.
        started();
        EXPECT_EQ(loginItemPort.calls.contains(QStringLiteral("register")), answer == AlertResponse::firstButton);
        EXPECT_EQ(controller->loginItem().isEnabled(), answer == AlertResponse::firstButton);
    }
}

TEST_F(AppControllerTest, AnAlertHandsTheFocusBackOnlyWhenAnotherApplicationWasActive) {
    // Not started, so no launch prompt adds calls of its own to the ones checked here.
    make();
    workspace.frontmost = otherApp;
    controller->runAlertModal(AppController::openAtLoginAlert());
    // Plain "activate" brings this application forward for the alert; the form with a process
    // number hands the focus to that application afterwards. The order shows that this happens
    // after the alert.
    EXPECT_THAT(workspace.calls, ElementsAre(QStringLiteral("activate"), QStringLiteral("activate 777")));

    workspace.calls.clear();
    // With this application in front already there is nobody to hand the focus back to, so the
    // second call is missing.
    workspace.frontmost = workspace.own;
    controller->runAlertModal(AppController::openAtLoginAlert());
    EXPECT_THAT(workspace.calls, ElementsAre(QStringLiteral("activate")));
}

// MARK: - The panel loop

TEST_F(AppControllerTest, DeletingANoteClosesItsPanelInTheNextPassAndLeavesTheOthers) {
    const Note kept = makeNote(QStringLiteral("Reste"));
    const Note gone = makeNote(QStringLiteral("Part"), NotePlacement::bottomLeft());
    writeNotes({kept, gone});
    started();
    // Both fakes are fetched while the windows exist. After the deletion panelOf() would return
    // null for the deleted note.
    const auto keptPanel = panelOf(kept.id);
    const auto gonePanel = panelOf(gone.id);
    ASSERT_TRUE(keptPanel && gonePanel);

    store().deleteNote(gone.id);
    EXPECT_FALSE(gonePanel->closed);  // not from inside the change
    loop.runUntilIdle();
    EXPECT_TRUE(gonePanel->closed);
    EXPECT_FALSE(gonePanel->visible);
    EXPECT_EQ(controller->windowController(gone.id), nullptr);
    EXPECT_FALSE(keptPanel->closed);
    EXPECT_TRUE(keptPanel->visible);
    // Still the two panels from the start: the pass kept the remaining note's panel and did not
    // make a new one.
    EXPECT_EQ(panels.size(), 2u);
}

TEST_F(AppControllerTest, ABurstOfChangesCostsOnePass) {
    const Note note = makeNote(QStringLiteral("Une"));
    writeNotes({note});
    started();
    // Each pass reads the screens once; nothing else does while the monitors are stopped.
    const int passes = screens.reads;
    // Three changes, two in the store and one in the settings, are made without running the loop.
    // Each of them asks for a pass, and the requests have to join into one.
    store().setPlacement(note.id, NotePlacement::bottomLeft());
    store().setPlacement(note.id, NotePlacement::bottomRight());
    controller->settings().setExcludeFromCapture(true);
    EXPECT_EQ(screens.reads, passes);
    loop.runUntilIdle();
    EXPECT_EQ(screens.reads, passes + 1);
    const auto panel = panelOf(note.id);
    EXPECT_EQ(panel->sharing, NoteSharingType::none);
    // The last placement counts. The right edge lies one margin inside the screen, at 1440 minus
    // the margin, so the bottom left position set first has left no trace.
    EXPECT_EQ(panel->currentFrame.maxX(), screenFrame.maxX() - NotePlacement::margin);
}

TEST_F(AppControllerTest, FullScreenDisplaysHideNotesOnlyWhileTheOptionIsOn) {
    const Note note = makeNote(QStringLiteral("Une"));
    writeNotes({note});
    // A window of another application covers the whole display.
    windowList.list = {WindowInfo{0x900001, otherPid, WindowLayer::normal, screenFrame, true}};
    for (const bool hideInFullScreen : {true, false}) {
        SCOPED_TRACE(hideInFullScreen);
        // Set before started(), so that the new controller begins with this value and decides from
        // it whether to run the monitor.
        defaults.setBool(GeneralSettings::hideInFullScreenKey, hideInFullScreen);
        // Drops the fakes of the previous round, so that panelOf() searches among the panels of
        // the controller about to be made.
        panels.clear();
        started();
        EXPECT_EQ(controller->fullScreen().isRunning(), hideInFullScreen);
        EXPECT_EQ(panelOf(note.id)->visible, !hideInFullScreen);
        if (hideInFullScreen) continue;

        // Even a monitor that runs and finds the display full screen does not start a pass while
        // the option is off, and the note stays.
        controller->fullScreen().start();
        // Makes sure that the monitor did find the display full screen. Without this check, the
        // empty loop below could also mean that nothing had been detected.
        ASSERT_FALSE(controller->fullScreen().fullScreenDisplayIDs().isEmpty());
        EXPECT_EQ(loop.postedCount(), 0);
        EXPECT_TRUE(panelOf(note.id)->visible);
    }
}

TEST_F(AppControllerTest, TheOptionKeyMonitorRunsOnlyForAVisibleClickThroughNote) {
    struct Case {
        const char* name;
        QList<Note> notes;
        bool running;
    };
    Note clickThrough = makeNote(QStringLiteral("Traversante"));
    clickThrough.isClickThrough = true;
    // A copy with the same id as the visible note. The two are used in separate cases and must not
    // be put in one file.
    Note hiddenClickThrough = clickThrough;
    hiddenClickThrough.isHidden = true;
    const Case cases[] = {
        {"visible click-through", {makeNote(QStringLiteral("Une")), clickThrough}, true},
        {"hidden click-through", {hiddenClickThrough}, false},
        {"ordinary note", {makeNote(QStringLiteral("Une"))}, false},
        {"no notes", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeNotes(c.notes);
        // A new controller for each case, loaded from the file just written. A monitor left
        // running by the case before belongs to the old controller and cannot pass for this one's.
        started();
        EXPECT_EQ(controller->modifierKeys().isRunning(), c.running);
    }
}

TEST_F(AppControllerTest, ShowingAHiddenClickThroughNoteStartsTheOptionKeyMonitor) {
    Note note = makeNote(QStringLiteral("Traversante"));
    note.isClickThrough = true;
    note.isHidden = true;
    writeNotes({note});
    started();
    ASSERT_FALSE(controller->modifierKeys().isRunning());
    store().show(note.id);
    loop.runUntilIdle();
    EXPECT_TRUE(controller->modifierKeys().isRunning());
    EXPECT_TRUE(panelOf(note.id)->ignoring);

    // Holding Option makes it take clicks at the next tick.
    pointer.modifiers = ModifierKey::option;
    // The monitor polls the keys, so changing the fake pointer has no effect by itself. Moving the
    // clock on by one interval brings exactly the next reading.
    loop.advance(ModifierKeyMonitor::pollInterval);
    EXPECT_FALSE(panelOf(note.id)->ignoring);
}

TEST_F(AppControllerTest, EditingRunsThePassAgainAndGrowsThePanel) {
    const Note note = makeNote(QStringLiteral("Une"));
    writeNotes({note});
    started();
    const auto panel = panelOf(note.id);
    const double line = note.style.fontSize * NoteWindowController::lineHeightFactor;
    // Checks that the note is lower than the editor's height to begin with. Otherwise the equality
    // at the end could hold without any growth.
    ASSERT_LT(panel->currentFrame.height, std::ceil(4 * line + 48));

    controller->beginEditing(note.id);
    EXPECT_TRUE(controller->isEditingAnyNote());
    loop.runUntilIdle();
    // The open editor gets room for four lines plus 48 points, rounded up, although the note has a
    // single line.
    EXPECT_EQ(panel->currentFrame.height, std::ceil(4 * line + 48));
}

TEST_F(AppControllerTest, IsEditingAnyNoteIsAnObservedRead) {
    const Note note = makeNote(QStringLiteral("Une"));
    writeNotes({note});
    started();
    int changes = 0;
    // Runs the first function, returns its value and remembers what it read; the second function
    // is called when that changes. The read itself must not count as a change.
    EXPECT_FALSE(withObservationTracking([&] { return controller->isEditingAnyNote(); }, [&] { ++changes; }));
    controller->beginEditing(note.id);
    // Reported at once, with no run of the loop. Code that reads the editing state inside a
    // tracked function can therefore rely on being told when an editor opens.
    EXPECT_EQ(changes, 1);
}

TEST_F(AppControllerTest, AScreenChangeMovesThePanelsAtOnce) {
    const Note note = makeNote(QStringLiteral("Une"), NotePlacement::topRight());
    writeNotes({note});
    started();
    const auto panel = panelOf(note.id);
    const Rect wider{0, 0, 1920, 1080};
    // No run of the loop follows: a change of screens moves the panels directly and does not wait
    // for the next pass. The right and top edges go to 1920 and 1080 less the margin.
    screens.setScreens({ScreenInfo{QStringLiteral("main"), QStringLiteral("Écran"), wider, wider, wider, 0, true}});
    EXPECT_EQ(panel->currentFrame.maxX(), wider.maxX() - NotePlacement::margin);
    EXPECT_EQ(panel->currentFrame.maxY(), wider.maxY() - NotePlacement::margin);
}

// MARK: - Quit

TEST_F(AppControllerTest, QuitWithAnOpenEditorCommitsAndSavesAtOnceWithoutHandingTheFocusBack) {
    const Note note = makeNote(QStringLiteral("Avant"));
    writeNotes({note});
    started();
    edit(note.id, otherApp);
    sessionOf(note.id).draft.set(QStringLiteral("Après"));
    // Forgets the calls made while the editor opened, so that the empty list at the end speaks of
    // quitting alone.
    workspace.calls.clear();

    // The loop is not run after this. The process may end right after stop() returns, so the draft
    // has to be committed and the file written inside the call.
    controller->stop();
    EXPECT_TRUE(controller->isStopping());
    ASSERT_EQ(savedNotes().size(), 1);
    EXPECT_EQ(savedNotes().first().content, NoteContent::text(QStringLiteral("Après")));
    EXPECT_FALSE(store().hasPendingSave());
    EXPECT_FALSE(sessionOf(note.id).isEditing.peek());
    EXPECT_FALSE(panelOf(note.id)->allowsKey);
    // The remembered application is dropped together with the editor, which is why the commit does
    // not activate it: quitting must not push another application to the front.
    EXPECT_FALSE(controller->windowController(note.id)->previousApp());
    EXPECT_THAT(workspace.calls, IsEmpty());
}

TEST_F(AppControllerTest, QuittingTakesEveryNoteOffTheScreenAndTheEditStillCommits) {
    const Note shown = makeNote(QStringLiteral("Visible"));
    const Note edited = makeNote(QStringLiteral("Avant"), NotePlacement::bottomLeft());
    Note hidden = makeNote(QStringLiteral("Cachée"), NotePlacement::bottomRight());
    hidden.isHidden = true;
    writeNotes({shown, edited, hidden});
    started();
    edit(edited.id, otherApp);
    sessionOf(edited.id).draft.set(QStringLiteral("Après"));
    ASSERT_TRUE(panelOf(shown.id)->visible);
    ASSERT_TRUE(panelOf(edited.id)->visible);

    // Hides the panels first and leaves the session alone. Quitting can so clear the screen at
    // once while the open draft waits for stop() to commit it.
    controller->orderOutNotes();
    for (const Note& n : {shown, edited, hidden}) EXPECT_FALSE(panelOf(n.id)->visible) << n.content.plainText().toStdString();
    // A panel already hidden is left alone.
    EXPECT_FALSE(panelOf(hidden.id)->calls.contains(QStringLiteral("orderOut")));
    // If hiding ended the editing here, the commit checked below would no longer be the work of
    // stop().
    EXPECT_TRUE(sessionOf(edited.id).isEditing.peek());

    controller->stop();
    const QList<Note> saved = savedNotes();
    const auto it = std::find_if(saved.cbegin(), saved.cend(), [&](const Note& n) { return n.id == edited.id; });
    ASSERT_NE(it, saved.cend());
    EXPECT_EQ(it->content, NoteContent::text(QStringLiteral("Après")));
}

// What quitting would find to write: nothing once the notes are saved; something while an
// editor is open (announced before it opens, when nothing can be typed yet) or while the
// synchronisation's state waits to be written.
TEST_F(AppControllerTest, QuittingHasSomethingToWriteWhileAnEditorIsOpenOrASaveWaits) {
    const Note note = makeNote(QStringLiteral("Une"));
    writeNotes({note});
    started();
    EXPECT_TRUE(controller->hasNothingToWrite());

    // Starts out empty so that a callback that is not called fails the check too: an empty
    // optional is not equal to false.
    std::optional<bool> editingWhenAnnounced;
    controller->onEditingWillBegin = [&] { editingWhenAnnounced = sessionOf(note.id).isEditing.peek(); };
    controller->beginEditing(note.id);
    EXPECT_EQ(editingWhenAnnounced, false);
    EXPECT_FALSE(controller->hasNothingToWrite());
    sessionOf(note.id).draft.set(QStringLiteral("Deux"));
    controller->windowController(note.id)->endEditing(false);
    EXPECT_FALSE(controller->hasNothingToWrite());  // committed, not yet saved
    // Saves are delayed to gather changes. Half a second of virtual time is enough for the waiting
    // write to be done.
    loop.advance(500ms);
    EXPECT_TRUE(controller->hasNothingToWrite());

    // The synchronisation's state has a delayed write of its own, so this check is separate from
    // the one for the notes.
    controller->cloudSync().scheduleStateSave();
    EXPECT_FALSE(controller->hasNothingToWrite());
    loop.advance(500ms);
    EXPECT_TRUE(controller->hasNothingToWrite());
}

// MARK: - Focus

TEST_F(AppControllerTest, TwoNotesEditedOneAfterTheOtherGiveTheFocusBackToTheApplicationBeforeTheFirst) {
    const Note first = makeNote(QStringLiteral("Une"));
    const Note second = makeNote(QStringLiteral("Deux"), NotePlacement::bottomLeft());
    writeNotes({first, second});
    started();
    edit(first.id, otherApp);
    // The second editor opens while the first still has its editor: this application is in front.
    edit(second.id, workspace.own);
    // This application was in front when the second editor opened, so the answer cannot come from
    // the workspace. It is taken over from the first note, whose editor had remembered the other
    // application.
    EXPECT_EQ(controller->windowController(second.id)->previousApp(), otherApp);
    // The first editor loses the keyboard to the second and commits without handing focus back.
    panelOf(first.id)->resignKey();
    loop.runUntilIdle();
    EXPECT_FALSE(sessionOf(first.id).isEditing.peek());
    EXPECT_THAT(workspace.calls, Not(Contains(QStringLiteral("activate 777"))));

    // The focus goes back once the last editor closes. Had the first commit done it already, the
    // user would have lost the keyboard while writing in the second note.
    controller->makeNoteActions(second.id).commitEditing();
    EXPECT_EQ(workspace.calls.last(), QStringLiteral("activate 777"));
    EXPECT_EQ(workspace.frontmost, otherApp);
}

TEST_F(AppControllerTest, EditingFromThisApplicationAloneHasNobodyToGiveTheFocusBackTo) {
    const Note note = makeNote(QStringLiteral("Une"));
    writeNotes({note});
    started();
    edit(note.id, workspace.own);
    EXPECT_FALSE(controller->windowController(note.id)->previousApp());
    workspace.nextApplication = thirdApp;
    controller->makeNoteActions(note.id).commitEditing();
    // With no application remembered, the controller gives up the focus and names no successor;
    // the desktop picks what comes next.
    EXPECT_EQ(workspace.calls.last(), QStringLiteral("deactivate"));
}

TEST_F(AppControllerTest, WhenTheRememberedApplicationQuitTheFocusGoesToTheVisibleSettingsWindow) {
    make();
    // The application is gone by the time the focus should return to it. No window of this
    // application is open yet either, so the fallback is to deactivate.
    workspace.terminate(otherApp);
    workspace.frontmost = workspace.own;
    controller->returnFocus(otherApp);
    EXPECT_EQ(workspace.calls.last(), QStringLiteral("deactivate"));

    controller->showSettings();
    workspace.calls.clear();
    // The same call as before, with the settings window now visible: it is preferred to
    // deactivating, so the user is not sent away from a window that is still open.
    controller->returnFocus(otherApp);
    // The window shown already is asked for by itself.
    EXPECT_THAT(workspace.calls, ElementsAre(QStringLiteral("activate %1").arg(workspace.own.processIdentifier)));
    EXPECT_TRUE(controller->settingsWindow()->isVisible());
}

TEST_F(AppControllerTest, AMinimisedOrCoveredWindowIsBroughtBackByItself) {
    make();
    controller->showSettings();
    EXPECT_EQ(workspace.calls.last(), QStringLiteral("activate"));  // shown the first time
    QWidget* window = controller->settingsWindow();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    workspace.calls.clear();
    controller->showSettings();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    // Qt's own activation waits for the window to be mapped again: the window manager is asked
    // for this very window.
    EXPECT_THAT(workspace.calls, ElementsAre(QStringLiteral("activate %1").arg(workspace.own.processIdentifier)));
    // Checks the window and not just the process: both of this application's windows and its notes
    // share one process number. The cast brings Qt's window id to the 32 bits of the field.
    EXPECT_EQ(workspace.frontmost->window, quint32(window->winId()));
}

// MARK: - Commands

TEST_F(AppControllerTest, NewNoteTakesTheFirstFreePositionAndOpensItsEditor) {
    // Takes the position below the notch, which is the first one offered. The new note has to go
    // on to the next, the top left corner.
    writeNotes({makeNote(QStringLiteral("Une"), NotePlacement::belowNotch())});
    started();
    workspace.frontmost = otherApp;
    // The loop is not run before the checks: the window, the open editor and the keyboard focus
    // have to be there when the command returns, so that the user can type at once.
    controller->newNote();
    ASSERT_EQ(store().notes().size(), 2);
    const Note& added = store().notes().last();
    EXPECT_EQ(added.placement, NotePlacement::topLeft());
    EXPECT_EQ(added.content, NoteContent::text(QString()));
    ASSERT_TRUE(controller->windowController(added.id));
    EXPECT_TRUE(sessionOf(added.id).isEditing.peek());
    EXPECT_EQ(controller->windowController(added.id)->previousApp(), otherApp);
    EXPECT_TRUE(panelOf(added.id)->key);
}

TEST_F(AppControllerTest, DuplicateOffsetsTheCopyFromItsNotesPanel) {
    // A free placement counts from the left and top edges of the screen. The two asserts below
    // confirm this: minX is 10 and the top edge lies at 900 - 10 = 890.
    const Note note = makeNote(QStringLiteral("Une"), NotePlacement::free(10, 10));
    writeNotes({note});
    started();
    const Rect frame = panelOf(note.id)->currentFrame;
    ASSERT_EQ(frame.minX(), 10);
    ASSERT_EQ(screenFrame.maxY() - frame.maxY(), 10);

    controller->duplicateNote(note.id);
    ASSERT_EQ(store().notes().size(), 2);
    const Note& copy = store().notes().at(1);
    EXPECT_NE(copy.id, note.id);
    // The copy is moved by 24 points to the right and down: 10 + 24 = 34 in both directions. On
    // the panel this is x + 24 but y - 24, because frames count y upwards.
    EXPECT_EQ(copy.placement, NotePlacement::free(34, 34));
    EXPECT_EQ(copy.screenID, note.screenID);
    // The copy is in the store at once, but its panel is made by the next pass.
    loop.runUntilIdle();
    ASSERT_TRUE(panelOf(copy.id));
    EXPECT_EQ(panelOf(copy.id)->currentFrame.origin(), (Point{frame.x + 24, frame.y - 24}));
}

TEST_F(AppControllerTest, DuplicateOfANoteWithoutAPanelLiesOverIt) {
    const Note note = makeNote(QStringLiteral("Une"), NotePlacement::bottomRight());
    writeNotes({note});
    // Not started, so the note has no panel whose frame could be offset. The copy then takes over
    // the placement as it stands.
    make();
    controller->duplicateNote(note.id);
    ASSERT_EQ(store().notes().size(), 2);
    EXPECT_EQ(store().notes().at(1).placement, NotePlacement::bottomRight());
}

struct DeleteCase {
    const char* name;
    Note note;
    std::optional<QString> draft;  // the note is being edited with this draft
    bool asks;
};

class DeleteTest : public AppControllerTest, public ::testing::WithParamInterface<DeleteCase> {};

// Each case first answers "Annuler" and then, if the question came, "Supprimer". The first round
// shows whether the note was put up for question, the second that accepting does delete it.
TEST_P(DeleteTest, AsksOnlyWhenTheTextOrTheDraftIsNotBlank) {
    const DeleteCase& c = GetParam();
    writeNotes({c.note});
    started();
    if (c.draft) {
        edit(c.note.id, otherApp);
        sessionOf(c.note.id).draft.set(*c.draft);
    }
    alerts.answers = {AlertResponse::secondButton};  // "Annuler"
    controller->requestDelete(c.note.id);
    EXPECT_EQ(alerts.shown.size(), c.asks ? 1 : 0);
    // One comparison for both outcomes: a note that was asked about survives the cancel, and a
    // note that is blank is gone without a question.
    EXPECT_EQ(store().note(c.note.id).has_value(), c.asks);

    if (!c.asks) return;
    alerts.answers = {AlertResponse::firstButton};  // "Supprimer"
    controller->requestDelete(c.note.id);
    EXPECT_FALSE(store().note(c.note.id));
}

// A no-break space counts as blank, and a checklist is blank when all of its items are. The last
// two rows show that the open draft is judged too: an empty note with a draft of "en cours" asks,
// one with a blank draft does not.
INSTANTIATE_TEST_SUITE_P(
    Notes, DeleteTest,
    ::testing::Values(DeleteCase{"BlankText", makeNote(QStringLiteral(" \n\t\u00a0")), std::nullopt, false},
                      DeleteCase{"EmptyChecklist", checklistNote({QString(), QStringLiteral("  ")}), std::nullopt, false},
                      DeleteCase{"Text", makeNote(QStringLiteral("Courses")), std::nullopt, true},
                      DeleteCase{"Checklist", checklistNote({QString(), QStringLiteral("lait")}), std::nullopt, true},
                      DeleteCase{"EmptyWithDraft", makeNote(QString()), QStringLiteral("en cours"), true},
                      DeleteCase{"EmptyWithBlankDraft", makeNote(QString()), QStringLiteral(" \n"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppControllerTest, DeletingTheSelectedNoteClearsTheSelection) {
    const Note selected = makeNote(QString());
    const Note other = makeNote(QString());
    writeNotes({selected, other});
    started();
    controller->setSelectedNoteID(selected.id);
    // Deleting a different note first shows that the selection is cleared for the selected note
    // and not on every deletion.
    controller->deleteNote(other.id);
    EXPECT_EQ(controller->selectedNoteID(), selected.id);
    controller->deleteNote(selected.id);
    EXPECT_FALSE(controller->selectedNoteID());
}

TEST_F(AppControllerTest, DeletingANoteBeingEditedKeepsTheDraftWhateverTheAnswer) {
    struct Case {
        int answer;
        // Whether the question takes the keyboard from the editor while it is up.
        bool editorLosesFocus;
    };
    // All four combinations, because the draft can be committed on two ways: by the deletion
    // itself, or by the editor when it loses the keyboard to the question. Both must leave the
    // same result.
    const Case cases[] = {{AlertResponse::secondButton, true},
                          {AlertResponse::secondButton, false},
                          {AlertResponse::firstButton, true},
                          {AlertResponse::firstButton, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << ", focus loss " << c.editorLosesFocus);
        const Note note = makeNote(QStringLiteral("Avant"));
        writeNotes({note});
        // Each round starts a new controller with a new note, so the fakes of the round before are
        // dropped.
        panels.clear();
        started();
        edit(note.id, otherApp);
        sessionOf(note.id).draft.set(QStringLiteral("Brouillon"));
        workspace.calls.clear();

        std::optional<Note> whileAsked;
        // Runs while the question is up, before the answer is returned. The note is copied out
        // here because after "Supprimer" the store no longer has it.
        alerts.whileShown = [&](const Alert&) {
            if (c.editorLosesFocus) {
                panelOf(note.id)->resignKey();
                loop.runUntilIdle();
            }
            whileAsked = store().note(note.id);
        };
        alerts.answers = {c.answer};
        controller->requestDelete(note.id);
        // The function refers to local variables of this round. It must not stay installed once
        // they go out of scope.
        alerts.whileShown = nullptr;
        // While the question is up, the draft is already in the note.
        ASSERT_TRUE(whileAsked);
        EXPECT_EQ(whileAsked->content, NoteContent::text(QStringLiteral("Brouillon")));

        loop.runUntilIdle();
        if (c.answer == AlertResponse::secondButton) {
            ASSERT_TRUE(store().note(note.id));
            EXPECT_EQ(store().note(note.id)->content, NoteContent::text(QStringLiteral("Brouillon")));
            // Lets the delayed save run, so that the draft is checked in the file and not just in
            // the store.
            loop.advance(1s);
            ASSERT_EQ(savedNotes().size(), 1);
            EXPECT_EQ(savedNotes().first().content, NoteContent::text(QStringLiteral("Brouillon")));
        } else {
            EXPECT_FALSE(store().note(note.id));
            EXPECT_EQ(controller->windowController(note.id), nullptr);
        }
        // The edit is over, and the focus goes back to the application that had it.
        EXPECT_FALSE(controller->isEditingAnyNote());
        EXPECT_EQ(workspace.calls.last(), QStringLiteral("activate 777"));
    }
}

TEST_F(AppControllerTest, ADragMovesThePanelWithTheMouseAndItsEndStoresThePlace) {
    const Note note = makeNote(QStringLiteral("Une"), NotePlacement::free(100, 100));
    writeNotes({note});
    started();
    const auto panel = panelOf(note.id);
    const Point origin = panel->currentFrame.origin();
    const NoteActions actions = controller->makeNoteActions(note.id);

    pointer.buttons = MouseButton::left;
    // The first report fixes where the drag begins and does not move the panel. Later positions
    // are measured from it, so the panel does not jump to the pointer.
    pointer.displayLocation = {500, 500};
    actions.dragChanged();
    EXPECT_EQ(panel->currentFrame.origin(), origin);
    pointer.displayLocation = {530, 520};
    actions.dragChanged();
    // The pointer went 30 to the right and 20 down. Pointer positions count y downwards and frames
    // upwards, hence x + 30 and y - 20.
    EXPECT_EQ(panel->currentFrame.origin(), (Point{origin.x + 30, origin.y - 20}));
    EXPECT_EQ(store().note(note.id)->placement, NotePlacement::free(100, 100));  // not while dragging

    actions.dragEnded();
    // In the stored placement both numbers count from the top left corner: 100 + 30 = 130 and 100
    // + 20 = 120.
    EXPECT_EQ(store().note(note.id)->placement, NotePlacement::free(130, 120));
    EXPECT_EQ(store().note(note.id)->screenID, QStringLiteral("main"));
}

TEST_F(AppControllerTest, ADragOntoAMonitorOfAnotherScaleEndsUnderThePointerAndStoresItsPointsThere) {
    // A laptop screen at scale 2 (2880 x 1800 pixels, 1440 x 900 points) and, right of it, a
    // monitor at scale 1, which starts at 2880 in Qt's coordinates, as in its pixels.
    const Rect retinaPixels{0, 0, 2880, 1800}, besidePixels{2880, 0, 1920, 1080};
    // The monitor is 1080 high and starts at 900 - 1080 = -180, so its top edge lies at 900, level
    // with the top of the laptop's screen.
    const Rect retinaFrame = screenFrame, besideFrame{2880, 900 - 1080, 1920, 1080};
    screens.list = {ScreenInfo{QStringLiteral("retina"), QStringLiteral("Écran"), retinaFrame, retinaFrame,
                               retinaPixels, 0, true},
                    ScreenInfo{QStringLiteral("beside"), QStringLiteral("Moniteur"), besideFrame, besideFrame,
                               besidePixels, 0, false}};
    // The pointer as the server reports it, and as Qt maps it onto the monitor it is on.
    const auto movePointer = [this, &retinaPixels](Point pixels) {
        pointer.displayLocation = pixels;
        // On the laptop's screen the pixels are halved: 300, 260 becomes 150, 770. On the monitor
        // they are kept and y is turned over: 3500, 400 becomes 3500, 500.
        pointer.location = retinaPixels.contains(pixels) ? Point{pixels.x / 2, 900 - pixels.y / 2}
                                                         : Point{pixels.x, 900 - pixels.y};
    };
    const Note note = makeNote(QStringLiteral("Une"), NotePlacement::free(100, 100));
    writeNotes({note});
    started();
    const auto panel = panelOf(note.id);
    const Size size = panel->currentFrame.size();
    // The note's top left corner is 100 points in and 100 down, so its top is at 800. The pointer
    // at 150, 770 holds it 50 points right of and 30 below that corner.
    ASSERT_EQ(panel->currentFrame, (Rect{100, 800 - size.height, size.width, size.height}));
    const NoteActions actions = controller->makeNoteActions(note.id);

    // Held 50 x 30 points from its corner (100 x 60 pixels), and taken onto the other monitor.
    pointer.buttons = MouseButton::left;
    movePointer({300, 260});
    actions.dragChanged();
    // The path passes the border at pixel 2880 in small steps, from 2870 to 2900, where the scale
    // under the pointer changes. It goes on well into the monitor, so an error in the conversion
    // would show in the final place.
    for (const Point pixels : {Point{1500, 300}, Point{2870, 350}, Point{2900, 380}, Point{3500, 400}}) {
        movePointer(pixels);
        actions.dragChanged();
    }
    // At scale 1 the spot held is 50 x 30 pixels from the corner.
    EXPECT_EQ(panel->currentFrame, (Rect{3450, 900 - 370 - size.height, size.width, size.height}));
    actions.dragEnded();
    pointer.buttons = 0;
    // Stored relative to the monitor it was dropped on, 3450 - 2880 = 570 from its left edge, and
    // with that monitor's id. The two only make sense together.
    EXPECT_EQ(store().note(note.id)->placement, NotePlacement::free(3450 - 2880, 370));
    EXPECT_EQ(store().note(note.id)->screenID, QStringLiteral("beside"));

    // The stored place is where the note was dropped, under the pointer.
    loop.runUntilIdle();
    EXPECT_EQ(panel->currentFrame, (Rect{3450, 900 - 370 - size.height, size.width, size.height}));
    EXPECT_TRUE(panel->currentFrame.contains(pointer.location));
}

TEST_F(AppControllerTest, ADragWhoseEndWasMissedIsStoredByThePassThatGoesOnWithTheOtherNotes) {
    const Note dragged = makeNote(QStringLiteral("Une"), NotePlacement::free(100, 100));
    const Note other = makeNote(QStringLiteral("Deux"), NotePlacement::bottomLeft());
    writeNotes({dragged, other});
    started();
    const NoteActions actions = controller->makeNoteActions(dragged.id);
    pointer.buttons = MouseButton::left;
    pointer.displayLocation = {500, 500};
    actions.dragChanged();
    pointer.displayLocation = {550, 500};
    // From here on the note counts as being dragged. No dragEnded() follows, which is the
    // situation the pass has to clear up.
    actions.dragChanged();
    pointer.buttons = 0;  // released where the note did not see it

    // The pass changes the store while it goes through the notes.
    controller->settings().setExcludeFromCapture(true);
    loop.runUntilIdle();
    // The pointer moved from 500 to 550 in x and not at all in y, so 100 + 50 = 150 is stored and
    // the 100 stays.
    EXPECT_EQ(store().note(dragged.id)->placement, NotePlacement::free(150, 100));
    EXPECT_EQ(panelOf(dragged.id)->sharing, NoteSharingType::none);
    // The second note shows that the pass did not stop or lose its place when storing the first
    // one's new position altered the list.
    EXPECT_EQ(panelOf(other.id)->sharing, NoteSharingType::none);
}

TEST_F(AppControllerTest, NoteActionsReachTheStoreAndTheWindows) {
    Note list = checklistNote({QStringLiteral("lait"), QStringLiteral("pain")});
    // The id is taken before the notes are written and found again after the controller has loaded
    // them, so item ids have to survive the file.
    const QUuid milk = list.content.checklistItems().first().id;
    writeNotes({list});
    started();
    const NoteActions actions = controller->makeNoteActions(list.id);

    actions.toggleItem(milk);
    EXPECT_TRUE(store().note(list.id)->content.checklistItems().first().isDone);
    actions.toggleItem(QUuid::createUuid());  // an unknown item changes nothing
    EXPECT_TRUE(store().note(list.id)->content.checklistItems().first().isDone);

    const double measured = sessionOf(list.id).contentHeight.peek();
    // The height is passed on by a task of the loop. The session still has the old value right
    // after the call and the new one after the loop has run.
    actions.contentHeightChanged(120);
    EXPECT_EQ(sessionOf(list.id).contentHeight.peek(), measured);  // handed on later
    loop.runUntilIdle();
    EXPECT_EQ(sessionOf(list.id).contentHeight.peek(), 120);

    actions.showStyle();
    EXPECT_EQ(controller->selectedNoteID(), list.id);
    EXPECT_EQ(controller->settingsTab(), SettingsTab::notes);

    actions.convert();
    EXPECT_FALSE(store().note(list.id)->content.isChecklist());
    actions.hide();
    EXPECT_TRUE(store().note(list.id)->isHidden);
}

TEST_F(AppControllerTest, ActionsOfAControllerThatIsGoneDoNothing) {
    const Note note = makeNote(QStringLiteral("Une"));
    writeNotes({note});
    started();
    const NoteActions actions = controller->makeNoteActions(note.id);
    // The actions outlive the controller, as those held by a view could. They must notice that it
    // is gone and not reach into freed memory.
    controller.reset();
    // Alive, each of these would ask, show a window or hand the focus around.
    actions.beginEditing();
    actions.showStyle();
    actions.deleteNote();
    actions.contentHeightChanged(50);
    loop.runUntilIdle();
    EXPECT_THAT(alerts.shown, IsEmpty());
    EXPECT_THAT(workspace.calls, IsEmpty());
    // Nothing was left in the loop either: contentHeightChanged() does not post its task when
    // there is no controller to receive it.
    EXPECT_EQ(loop.pendingCount(), 0);
}

// MARK: - Settings and About windows, taskbar

TEST_F(AppControllerTest, TheSettingsWindowIsMadeOnceAndFollowsTheTaskbarPolicy) {
    make();
    controller->showSettings();
    QWidget* window = controller->settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->settingsTab(), SettingsTab::general);
    // Each own window is handed to the taskbar policy when it is made. Showing it again must not
    // add it a second time, which the count of two at the end confirms.
    EXPECT_THAT(dock.windows, ElementsAre(window));

    // An id without a note is enough here: showing the settings for a note just selects the id and
    // turns to the notes tab.
    const QUuid id = QUuid::createUuid();
    controller->showSettings(id);
    EXPECT_EQ(controller->settingsWindow(), window);
    EXPECT_EQ(controller->selectedNoteID(), id);
    EXPECT_EQ(controller->settingsTab(), SettingsTab::notes);

    controller->showAbout();
    ASSERT_TRUE(controller->aboutWindow());
    controller->showAbout();
    EXPECT_EQ(dock.windows.size(), 2);
    EXPECT_EQ(settingsWindowsMade, 1);
    EXPECT_EQ(aboutWindowsMade, 1);
}

TEST_F(AppControllerTest, TurningTheTaskbarEntryOnBringsTheVisibleSettingsWindowBack) {
    make();
    controller->applyDockVisibility();
    ASSERT_EQ(dock.policy, ActivationPolicy::accessory);
    controller->applyDockVisibility();
    EXPECT_EQ(dock.changes.size(), 1);  // nothing while the policy is the wanted one

    controller->showSettings();
    workspace.calls.clear();
    controller->settings().setShowInDock(true);
    controller->applyDockVisibility();
    EXPECT_EQ(dock.policy, ActivationPolicy::regular);
    // The window is brought back by a task of the loop and not inside the call, so there is no
    // activation yet.
    EXPECT_THAT(workspace.calls, IsEmpty());
    loop.runUntilIdle();
    EXPECT_THAT(workspace.calls, ElementsAre(QStringLiteral("activate %1").arg(workspace.own.processIdentifier)));

    // With the window closed nothing is shown.
    controller->settingsWindow()->hide();
    workspace.calls.clear();
    controller->settings().setShowInDock(false);
    controller->applyDockVisibility();
    loop.runUntilIdle();
    EXPECT_FALSE(controller->settingsWindow()->isVisible());
    EXPECT_THAT(workspace.calls, IsEmpty());
}

// MARK: - Shortcuts

TEST_F(AppControllerTest, ShortcutsAreIgnoredWhileAModalWindowIsUp) {
    // An empty list instead of no file, so that the store does not hold the sample note and the
    // first shortcut's effect is the first note.
    writeNotes({});
    started();
    const HotKeyCombo newNote = HotKeyCombo::defaultNewNote();
    alerts.otherModalWindowUp = true;
    // The shortcut is registered and the press is accepted; it is the controller that ignores it
    // because a modal window is up. The loop is run before checking, since the action may come in
    // a task.
    ASSERT_EQ(hotKeyPort.press(newNote.keyCode, newNote.carbonModifiers), hotKeyStatus::ok);
    loop.runUntilIdle();
    EXPECT_TRUE(store().notes().isEmpty());

    alerts.otherModalWindowUp = false;
    hotKeyPort.press(newNote.keyCode, newNote.carbonModifiers);
    loop.runUntilIdle();
    ASSERT_EQ(store().notes().size(), 1);
    EXPECT_TRUE(controller->isEditingAnyNote());

    const HotKeyCombo toggleAll = HotKeyCombo::defaultToggleAll();
    hotKeyPort.press(toggleAll.keyCode, toggleAll.carbonModifiers);
    loop.runUntilIdle();
    EXPECT_TRUE(store().notes().first().isHidden);
}

TEST_F(AppControllerTest, AShortcutClashingWithTheOtherOneIsRefused) {
    started();
    const HotKeyCombo toggleAll = HotKeyCombo::defaultToggleAll();
    const QStringList before = hotKeyPort.calls;

    // Same key and modifiers, whatever the label.
    EXPECT_FALSE(controller->setHotKey(HotKeyCombo{toggleAll.keyCode, toggleAll.carbonModifiers, QStringLiteral("x")},
                                       HotKeyService::Action::newNote));
    EXPECT_EQ(controller->settings().newNoteHotKey(), HotKeyCombo::defaultNewNote());
    // The refusal comes before anything is unregistered, so both existing shortcuts go on working.
    EXPECT_EQ(hotKeyPort.calls, before);

    const HotKeyCombo sameKeyOtherModifiers{toggleAll.keyCode, CarbonModifier::control | CarbonModifier::shift,
                                            toggleAll.keyLabel};
    EXPECT_TRUE(controller->setHotKey(sameKeyOtherModifiers, HotKeyService::Action::newNote));
    EXPECT_EQ(controller->settings().newNoteHotKey(), sameKeyOtherModifiers);
    ASSERT_EQ(hotKeyPort.registrations.size(), 2);
    EXPECT_EQ(hotKeyPort.registrations[1].carbonModifiers, sameKeyOtherModifiers.carbonModifiers);

    // No shortcut at all never clashes.
    EXPECT_TRUE(controller->setHotKey(std::nullopt, HotKeyService::Action::toggleAll));
    EXPECT_EQ(hotKeyPort.registrations.size(), 1);
}

TEST_F(AppControllerTest, WhileARecorderRecordsShortcutsAreOffAndTheLastToStopRegistersThem) {
    started();
    controller->hotKeyRecordingStarted();
    // Two recorders at once: the controller counts them. The shortcuts have to stay off until both
    // have stopped, or pressing one would trigger it instead of being recorded.
    controller->hotKeyRecordingStarted();
    EXPECT_TRUE(hotKeyPort.registrations.isEmpty());

    const HotKeyCombo combo{0, CarbonModifier::control | CarbonModifier::option, QStringLiteral("A")};
    // The new combination is accepted and kept in the settings, but not registered yet. That
    // happens with the last stop, which then uses the new key.
    EXPECT_TRUE(controller->setHotKey(combo, HotKeyService::Action::newNote));
    EXPECT_TRUE(hotKeyPort.registrations.isEmpty());

    controller->hotKeyRecordingStopped();
    EXPECT_TRUE(hotKeyPort.registrations.isEmpty());
    controller->hotKeyRecordingStopped();
    ASSERT_EQ(hotKeyPort.registrations.size(), 2);
    EXPECT_EQ(hotKeyPort.registrations[1].keyCode, combo.keyCode);

    controller->hotKeyRecordingStopped();  // a stop too many is ignored
    // The count stays at zero. If it went below, the next start would bring it back to zero, and
    // the controller would take that for nobody recording.
    EXPECT_EQ(controller->recordingCount(), 0);
    EXPECT_EQ(hotKeyPort.registrations.size(), 2);
}

TEST_F(AppControllerTest, RegistrationProblemsAreRecordedByAction) {
    // Hits the first registration that the start makes, the one that toggles all notes. The new
    // note's shortcut is registered normally and is not among the problems.
    hotKeyPort.refuseNextRegistration(hotKeyStatus::alreadyTaken);
    started();
    EXPECT_THAT(controller->hotKeyProblems(),
                ElementsAre(::testing::Pair(HotKeyService::Action::toggleAll,
                                            HotKeyService::RegistrationResult::unavailable(hotKeyStatus::alreadyTaken))));
    int changes = 0;
    withObservationTracking([&] { return controller->hotKeyProblems(); }, [&] { ++changes; });
    // The refusal was for one registration, so trying again succeeds and the old problem has to
    // disappear from the map.
    controller->registerHotKeys();
    EXPECT_TRUE(controller->hotKeyProblems().empty());
    EXPECT_EQ(changes, 1);
}

// MARK: - Synchronisation

// The controller's synchronisation over an in-memory server, engine and server on the test's loop.
class SyncWiringTest : public AppControllerTest {
protected:
    using Status = CloudSync::Status;

    // The base class holds plain pointers to these services, null by default; they are set to
    // members of this class here, before a test makes its controller. Both computers use the same
    // account, which is what lets one see the other's notes.
    SyncWiringTest() {
        syncExecutor = &loop;
        cloudContainer = &container;
        sleepPort = &sleep;
        writeNotes({first});
        server.signIn(mac, alice);
        server.signIn(other, alice);
        // Lets the sign-ins settle, so that no account change is still on its way when the
        // controller starts to listen.
        loop.runUntilIdle();
    }

    // Called before the controller is made. The write is dropped from the list for the same reason
    // as in the fixture's constructor.
    void syncOn(bool on = true) {
        defaults.setBool(GeneralSettings::iCloudSyncEnabledKey, on);
        defaults.writes.clear();
    }
    QString statePath() const { return CloudSync::stateURLFor(notesPath()); }
    Status status() { return controller->cloudSync().status(); }
    // The payload the server holds for a note; empty when it has no record.
    QByteArray onServer(const QUuid& id) const {
        const auto record = server.record(alice, records::RecordID{json::uuidString(id), CloudKitNoteTransport::notesZoneID()});
        return record ? record->bytesField(QStringLiteral("payload")).value_or(QByteArray()) : QByteArray();
    }
    // Another computer saves a new note; only a pass of this one brings it here.
    Note savedElsewhere() {
        const Note note = makeNote(QStringLiteral("d'ailleurs"));
        // Goes straight to the server as the second computer, without a controller or store of its
        // own. The loop is run so that the record is on the server when this returns.
        records::Backend& device = server.device(other);
        device.modifyRecords({CloudKitNoteTransport::makeRecord(CloudNoteRecord{note.id, 1, NotesFileCodec::encodeNote(note).value(), std::nullopt},
                                                                 CloudKitNoteTransport::notesZoneID())}, {},
                             [](auto) {});
        loop.runUntilIdle();
        return note;
    }
    // Requests of this computer other than reads of its account.
    int dataRequests() const {
        int count = 0;
        for (const auto& request : server.requestLog())
            if (request.device == mac && request.kind != records::MemoryServer::RequestKind::account) ++count;
        return count;
    }

    const QString mac = QStringLiteral("mac");
    const QString other = QStringLiteral("other");
    const QString alice = QStringLiteral("alice");
    const Note first = makeNote(QStringLiteral("Une"));
    // The order of these members is fixed by how they are built: the container asks the server for
    // its device, under the name in `mac`, so both have to come first.
    records::MemoryServer server{loop};
    records::Container container{CloudKitNoteTransport::containerIdentifier, server.device(mac)};
    test::FakeSystemSleep sleep;
};

TEST_F(SyncWiringTest, TheStateIsReadBesideTheNotesFileAndTheStatusFollowsTheSwitch) {
    syncOn();
    // Made but not started: with the switch on, the status says that synchronisation is about to
    // start and not that it is up to date.
    EXPECT_EQ(make().cloudSync().status(), Status::starting());
    EXPECT_EQ(controller->cloudSync().lastSyncDate(), std::nullopt);
    EXPECT_EQ(controller->cloudSync().stateURL(), QStringLiteral("/home/test/.local/share/Brimoleta/icloud.json"));

    CloudSyncState saved;
    saved.lastSyncDate = QDateTime::fromString(QStringLiteral("2025-02-01T09:00:00Z"), Qt::ISODate);
    // Has to be in place before the second controller is made, which reads it during construction.
    files.files[statePath()] = saved.encode().value();
    syncOn(false);
    EXPECT_EQ(make().cloudSync().status(), Status::disabled());
    // The date of the last synchronisation is read and kept even while the switch is off.
    EXPECT_EQ(controller->cloudSync().lastSyncDate(), saved.lastSyncDate);
}

TEST_F(SyncWiringTest, LaunchStartsSynchronisationAndLocalEditsReachTheServer) {
    syncOn();
    started();
    EXPECT_EQ(status(), Status::upToDate());
    EXPECT_EQ(onServer(first.id), NotesFileCodec::encodeNote(first).value());

    store().setText(first.id, QStringLiteral("Revue"));
    loop.advance(2s);
    // Encoded again from the store, because the edit changed the note; comparing with `first`
    // would expect the old text.
    EXPECT_EQ(onServer(first.id), NotesFileCodec::encodeNote(*store().note(first.id)).value());
}

TEST_F(SyncWiringTest, AnAccountChangeStartsSynchronisationOnlyWhenNoTransportRuns) {
    syncOn();
    server.signOut(mac);
    started();
    EXPECT_EQ(status(), Status::noAccount());
    // Without an account no transport is kept. This is the condition under which a later account
    // change starts synchronisation.
    EXPECT_FALSE(controller->cloudSync().transport());

    server.signIn(mac, alice);
    loop.runUntilIdle();
    EXPECT_EQ(status(), Status::upToDate());
    EXPECT_FALSE(onServer(first.id).isEmpty());

    // With a transport running, its engine handles account changes; the observer starts nothing.
    server.clearRequestLog();
    // The account goes away for a moment and returns while the transport keeps running. A second
    // start in reaction to it would send data requests, and the check below expects none.
    server.setAccountStatus(mac, records::AccountStatus::temporarilyUnavailable);
    loop.runUntilIdle();
    server.signIn(mac, alice);
    loop.runUntilIdle();
    EXPECT_EQ(dataRequests(), 0);
    EXPECT_EQ(status(), Status::upToDate());
}

TEST_F(SyncWiringTest, TheTimerRunsAFullRefreshOnlyWhileSynchronisationIsOn) {
    syncOn();
    started();
    const Note remote = savedElsewhere();
    // Stops one second short of the timer, then goes on by exactly that second. The note can so be
    // traced to the timer and not to some earlier fetch.
    loop.advance(AppController::cloudSyncInterval - 1s);
    EXPECT_FALSE(store().note(remote.id)) << "the engine does not fetch by itself";
    loop.advance(1s);
    EXPECT_TRUE(store().note(remote.id));

    controller->setCloudEnabledTask(false);
    loop.runUntilIdle();
    server.clearRequestLog();
    // Twice the interval, so that a timer still running would have fired for certain. The full log
    // is checked here, account reads included.
    loop.advance(AppController::cloudSyncInterval * 2);
    EXPECT_EQ(server.requestLog().size(), 0);
    EXPECT_EQ(status(), Status::disabled());
}

TEST_F(SyncWiringTest, WakingFromSleepAsksForAFullRefresh) {
    syncOn();
    started();
    const Note remote = savedElsewhere();
    sleep.wake();
    loop.runUntilIdle();
    EXPECT_TRUE(store().note(remote.id));

    // Off, the refresh it asks for does nothing.
    controller->setCloudEnabledTask(false);
    loop.runUntilIdle();
    server.clearRequestLog();
    sleep.wake();
    loop.runUntilIdle();
    EXPECT_EQ(server.requestLog().size(), 0);
}

TEST_F(SyncWiringTest, QuittingWritesTheSynchronisationStateAtOnce) {
    syncOn();
    started();
    store().setText(first.id, QStringLiteral("Juste avant de quitter"));
    // The edit has reached the synchronisation, but its state is not in the file yet. Without this
    // check the write below could be one that was due anyway.
    ASSERT_TRUE(controller->cloudSync().hasPendingStateSave());
    files.calls.clear();
    controller->stop();
    // One write during stop(), with no run of the loop. A count of two would mean that the delayed
    // write ran as well.
    EXPECT_EQ(files.calls.count(QStringLiteral("write ") + statePath()), 1);
    // The unsent edit is recorded in the state file, so the next launch can know that this note
    // still has to go to the server.
    EXPECT_TRUE(CloudSyncState::decode(files.files.value(statePath())).pendingSaves.contains(first.id));
    EXPECT_FALSE(controller->cloudSync().hasPendingStateSave()) << "the waiting write was dropped";
}

TEST_F(SyncWiringTest, TheSettingsSwitchTurnsSynchronisationOffAndOnAndSyncNowRefreshes) {
    syncOn();
    started();
    ASSERT_TRUE(files.files.contains(statePath()));

    controller->setCloudEnabledTask(false);
    loop.runUntilIdle();
    EXPECT_EQ(status(), Status::disabled());
    // Turning the switch off removes the state file as well. Turning it on again below then starts
    // without a saved state and still gets up to date.
    EXPECT_FALSE(files.files.contains(statePath()));
    EXPECT_FALSE(controller->settings().iCloudSyncEnabled());
    EXPECT_EQ(defaults.boolValue(GeneralSettings::iCloudSyncEnabledKey), false);

    controller->setCloudEnabledTask(true);
    loop.runUntilIdle();
    EXPECT_EQ(status(), Status::upToDate());
    EXPECT_EQ(defaults.boolValue(GeneralSettings::iCloudSyncEnabledKey), true);

    const Note remote = savedElsewhere();
    controller->syncNowTask();
    loop.runUntilIdle();
    EXPECT_TRUE(store().note(remote.id));
}

TEST_F(SyncWiringTest, ABuildWithoutSynchronisationOrWithoutAServerSaysSo) {
    syncOn();
    {
        // The override lasts as long as this object, which is why the first half of the test has a
        // block of its own.
        const CloudKitNoteTransport::AvailabilityOverride unavailable(false);
        started();
        EXPECT_EQ(status(), Status::unavailable());
        EXPECT_EQ(dataRequests(), 0);
        // Dropped inside the block, so the controller that started without synchronisation does
        // not live on after the override has ended.
        controller.reset();
    }
    // The application's own backend until a server exists: no account.
    records::NoAccountBackend nowhere(loop);
    records::Container empty(CloudKitNoteTransport::containerIdentifier, nowhere);
    cloudContainer = &empty;
    started();
    EXPECT_EQ(status(), Status::noAccount());
    // The container and its backend are local to this test while the controller belongs to the
    // fixture. It has to go first, or it would be left with references to objects that no longer
    // exist; the loop then finishes what was posted.
    controller.reset();
    loop.runUntilIdle();
}

TEST_F(SyncWiringTest, ObserversAndTimerOfAControllerThatIsGoneDoNothing) {
    syncOn();
    started();
    // Below, each source that could still call the controller is set off in turn: the wake-up, an
    // account change and the timer.
    controller.reset();
    server.clearRequestLog();
    sleep.wake();
    server.signIn(mac, QStringLiteral("bob"));
    loop.advance(AppController::cloudSyncInterval * 2);
    EXPECT_EQ(dataRequests(), 0);
    // Not one task is left, so the repeating timer was cancelled with the controller and does not
    // just find it gone.
    EXPECT_EQ(loop.pendingCount(), 0);
}

// A desktop that asks the user settles the registrations later: its answer replaces the problems.
TEST_F(AppControllerTest, ProblemsFollowTheOutcomesTheDesktopSettlesLater) {
    started();
    ASSERT_TRUE(controller->hotKeyProblems().empty());
    ASSERT_EQ(hotKeyPort.registrations.size(), 2);
    // The references name the registrations to the fake desktop, which uses them to give its
    // answer later. They are kept because positions in the list could change.
    const HotKeyRef toggleAll = hotKeyPort.registrations[0].reference;
    const HotKeyRef newNote = hotKeyPort.registrations[1].reference;
    const auto refused = HotKeyService::RegistrationResult::unavailable(hotKeyStatus::alreadyTaken);

    // The registration had been accepted at the start, so the problems were empty. The later
    // refusal has to be added without the controller registering again.
    hotKeyPort.settle(newNote, hotKeyStatus::alreadyTaken);
    loop.runUntilIdle();
    EXPECT_THAT(controller->hotKeyProblems(), ElementsAre(::testing::Pair(HotKeyService::Action::newNote, refused)));

    hotKeyPort.settle(toggleAll, hotKeyStatus::alreadyTaken);
    // Both answers arrive before the loop runs. The new note's problem has to go and the other one
    // appear, so the map follows each action's latest answer.
    hotKeyPort.settle(newNote, hotKeyStatus::ok);
    loop.runUntilIdle();
    EXPECT_THAT(controller->hotKeyProblems(), ElementsAre(::testing::Pair(HotKeyService::Action::toggleAll, refused)));

    int changes = 0;
    withObservationTracking([&] { return controller->hotKeyProblems(); }, [&] { ++changes; });
    // An answer that changes nothing must not notify observers, or views would be updated for no
    // reason.
    hotKeyPort.settle(toggleAll, hotKeyStatus::alreadyTaken);  // the same answer again
    loop.runUntilIdle();
    EXPECT_EQ(changes, 0);
}

// MARK: - Save failures

class SaveFailureTest : public AppControllerTest {
protected:
    // A note being edited and a failed save of another one.
    void failWhileEditing() {
        writeNotes({edited, other});
        started();
        edit(edited.id, otherApp);
        // Set after the editor is open, so that the launch itself is not disturbed. The write that
        // fails is the one caused by the change to the other note below.
        files.failNext(test::FakeFileSystem::Op::write, -1);
        // Changes the other note and not the edited one, so the save is due while the editor stays
        // open with its draft untouched.
        store().setText(other.id, QStringLiteral("changé"));
        loop.advance(500ms);
        ASSERT_TRUE(store().lastSaveFailed());
    }

    Note edited = makeNote(QStringLiteral("Une"));
    Note other = makeNote(QStringLiteral("Deux"), NotePlacement::bottomLeft());
};

TEST_F(SaveFailureTest, TheAlertComesAtOnceWhenTheUserIsNotBusy) {
    writeNotes({other});
    started();
    files.failNext(test::FakeFileSystem::Op::write, -1);
    store().setText(other.id, QStringLiteral("changé"));
    loop.advance(500ms);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, QStringLiteral("Impossible d'enregistrer les brimoletas"));
    // Once per run.
    store().setText(other.id, QStringLiteral("encore"));
    // The second save fails as well, but the alert has been shown in this run already.
    loop.advance(1s);
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST_F(SaveFailureTest, TheAlertWaitsWhileANoteIsEditedAndComesAfterTwoClearChecks) {
    failWhileEditing();
    loop.advance(3s);
    EXPECT_THAT(alerts.shown, IsEmpty());

    loop.advance(100ms);  // out of step with the checks
    controller->makeNoteActions(edited.id).commitEditing();
    // With checks 250 ms apart and the shift of 100 ms, the first clear check comes 150 ms after
    // the commit and the second at 400 ms. After this step there has been one, which is not
    // enough.
    loop.advance(250ms);
    EXPECT_THAT(alerts.shown, IsEmpty());
    // Now at 500 ms, past the second clear check. Waiting for two keeps the alert from coming up
    // in the short gap between closing one editor and opening the next.
    loop.advance(250ms);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown.first().text.startsWith(QStringLiteral("Vos dernières modifications")));
}

TEST_F(SaveFailureTest, TheAlertWaitsWhileAModalWindowIsUp) {
    writeNotes({other});
    started();
    // Set before the save fails, so the alert finds the other modal window from its first check
    // on. It waits for it as it does for an open editor.
    alerts.otherModalWindowUp = true;
    files.failNext(test::FakeFileSystem::Op::write, -1);
    store().setText(other.id, QStringLiteral("changé"));
    loop.advance(2s);
    EXPECT_THAT(alerts.shown, IsEmpty());
    alerts.otherModalWindowUp = false;
    // Long enough for two checks in a row to find nothing in the way.
    loop.advance(500ms);
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST_F(SaveFailureTest, AWaitingAlertGivesUpWhenTheApplicationQuits) {
    failWhileEditing();
    loop.advance(1s);
    // Stopping also closes the editor, which removes the reason to wait. An alert that went on
    // checking would come up in the five seconds that follow, in the middle of quitting.
    controller->stop();
    loop.advance(5s);
    EXPECT_THAT(alerts.shown, IsEmpty());
}

}  // namespace
}  // namespace brim
