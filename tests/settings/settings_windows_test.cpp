// The settings and About windows on an application controller over fake desktop services and a
// virtual clock: the General tab's controls, the Notes tab's list and selection, and the windows'
// life: built once, closed with Ctrl+W, handing the keyboard back when they close.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLocale>
#include <QScrollBar>
#include <QPointer>
#include <QTest>

#include "model/strings.h"
#include "settings/about_view.h"
#include "settings/controller_rig.h"
#include "settings/general_settings_view.h"
#include "settings/hot_key_recorder.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/settings_rows.h"
#include "settings/note_settings_form.h"
#include "settings/notes_settings_view.h"
#include "settings/settings_view.h"
#include "settings/settings_window_controller.h"
#include "support/qstring_printer.h"
#include "sync/cloudkit_note_transport.h"

namespace brim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Status = CloudSync::Status;
using Button = CloudStatusLook::Button;

Note textNote(const QString& text) {
    const QDateTime date = QDateTime::fromString(QStringLiteral("2026-02-01T08:30:00Z"), Qt::ISODate);
    return Note(QUuid::createUuid(), NoteContent::text(text), NoteStyle::defaultStyle(), NotePlacement::topLeft(), std::nullopt,
                false, false, date);
}

class SettingsWindowsTest : public ::testing::Test {
protected:
    // Starts the controller with the real windows; the status row reads `clock`.
    AppController& start() {
        return rig.start(
            [this](AppController& controller) -> std::unique_ptr<OwnWindow> {
                ++settingsBuilt;
                return std::make_unique<SettingsWindowController>(
                    controller, rig.loop, nullptr,
                    GeneralSettingsView::Services{rig.updates, [this] { ++accountSettingsOpened; }, [this] { return clock(); }});
            },
            [this](AppController& controller) -> std::unique_ptr<OwnWindow> {
                ++aboutBuilt;
                return std::make_unique<AboutWindowController>(controller, rig.loop, nullptr, [](const QUrl&) {});
            });
    }

    QDateTime clock() const { return clockStart.addMSecs((rig.loop.now() - rig.loopStart) / 1ms); }

    AppController& controller() { return *rig.controller; }
    SettingsView& settingsView() {
        return static_cast<SettingsView&>(*controller().settingsWindow()->findChild<SettingsView*>());
    }
    GeneralSettingsView& general() {
        controller().setSettingsTab(SettingsTab::general);
        controller().showSettings();
        settle();
        GeneralSettingsView* tab = settingsView().generalTab();
        EXPECT_TRUE(tab);
        return *tab;
    }
    NotesSettingsView& notesTab() {
        controller().setSettingsTab(SettingsTab::notes);
        controller().showSettings();
        settle();
        NotesSettingsView* tab = settingsView().notesTab();
        EXPECT_TRUE(tab);
        return *tab;
    }
    // Renders and animations run; widgets lay out.
    void settle() {
        rig.loop.advance(2s);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QList<QUuid> rowIDs() {
        QList<QUuid> ids;
        for (NoteListRow* row : notesTab().rows()) ids.append(row->note().id);
        return ids;
    }
    std::optional<QUuid> selectedRow() {
        for (NoteListRow* row : notesTab().rows())
            if (row->isSelected()) return row->note().id;
        return std::nullopt;
    }

    test::ControllerRig rig;
    QDateTime clockStart = QDateTime::currentDateTimeUtc();
    int settingsBuilt = 0;
    int aboutBuilt = 0;
    int accountSettingsOpened = 0;
};

// MARK: - General tab

TEST_F(SettingsWindowsTest, TheSyncSwitchNeedsTheServiceUnlessSynchronisationIsAlreadyOn) {
    {
        CloudKitNoteTransport::AvailabilityOverride unavailable(false);
        start();
        GeneralSettingsView& tab = general();
        EXPECT_FALSE(tab.controls().sync->isEnabled());
        EXPECT_EQ(tab.controls().statusText->text(), Strings::syncUnavailable());
    }
    CloudKitNoteTransport::AvailabilityOverride available(true);
    rig.controller.reset();
    start();
    GeneralSettingsView& tab = general();
    EXPECT_TRUE(tab.controls().sync->isEnabled());
    EXPECT_EQ(tab.controls().statusText->text(), Strings::syncOff());
}

TEST_F(SettingsWindowsTest, WithSynchronisationOnTheSwitchStaysUsableWithoutTheService) {
    rig.withSync();
    CloudKitNoteTransport::AvailabilityOverride unavailable(false);
    start();
    ASSERT_TRUE(controller().cloudSync().isEnabled());
    GeneralSettingsView& tab = general();
    EXPECT_TRUE(tab.controls().sync->isEnabled());
    EXPECT_EQ(tab.controls().statusText->text(), Strings::syncUnavailable());
    // Turning it off works and the switch then locks.
    tab.controls().sync->click();
    rig.loop.runUntilIdle();
    settle();
    EXPECT_FALSE(controller().cloudSync().isEnabled());
    EXPECT_FALSE(tab.controls().sync->isEnabled());
}

TEST_F(SettingsWindowsTest, EveryStatusHasItsTextIconAndButton) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    struct Case {
        Status status;
        QString text;
        QString symbol;
        bool turning;
        Button button;
    };
    const Case cases[] = {
        {Status::failed(CloudSync::Problem::network), Strings::syncNetwork(), "exclamationmark", false, Button::syncNow},
        {Status::failed(CloudSync::Problem::quota), Strings::syncQuota(), "exclamationmark", false, Button::syncNow},
        {Status::failed(CloudSync::Problem::other), Strings::syncFailed(), "exclamationmark", false, Button::syncNow},
        {Status::failed(CloudSync::Problem::tooLarge), Strings::syncTooLarge(), "exclamationmark", false, Button::syncNow},
        {Status::disabled(), Strings::syncOff(), "icloud.slash.fill", false, Button::none},
        {Status::unavailable(), Strings::syncUnavailable(), "icloud.slash.fill", false, Button::none},
        {Status::blocked(), Strings::syncBlocked(), "exclamationmark.icloud.fill", false, Button::none},
        {Status::noAccount(), Strings::syncNoAccount(), "exclamationmark.icloud.fill", false, Button::accountSettings},
        {Status::starting(), Strings::syncStarting(), "arrow.triangle.2.circlepath", true, Button::syncNowDisabled},
        {Status::syncing(), Strings::syncSyncing(), "arrow.triangle.2.circlepath", true, Button::syncNowDisabled},
        {Status::upToDate(), Strings::syncUpToDate(), "checkmark", false, Button::syncNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const CloudStatusLook look = GeneralSettingsView::statusLook(c.status, true, std::nullopt, now);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.turning, c.turning);
        EXPECT_EQ(look.button, c.button);
        // Without the service every status reads as unavailable.
        EXPECT_EQ(GeneralSettingsView::statusLook(c.status, false, std::nullopt, now).text, Strings::syncUnavailable());
    }
    EXPECT_EQ(GeneralSettingsView::statusLook(Status::upToDate(), true, now.addSecs(-5 * 60), now).text,
              QStringLiteral("À jour · il y a 5 minutes"));
    EXPECT_EQ(GeneralSettingsView::relativeTime(now.addDays(-1), now), QStringLiteral("hier"));
    EXPECT_EQ(GeneralSettingsView::relativeTime(now.addSecs(-3 * 3600 - 59 * 60), now), QStringLiteral("il y a 3 heures"));
}

TEST_F(SettingsWindowsTest, TheUpToDateTextFollowsTheClockWithoutAStatusChange) {
    rig.withSync();
    CloudKitNoteTransport::AvailabilityOverride available(true);
    start();
    ASSERT_EQ(controller().cloudSync().status(), Status::upToDate());
    const std::optional<QDateTime> lastSync = controller().cloudSync().lastSyncDate();
    ASSERT_TRUE(lastSync);
    clockStart = lastSync->addSecs(5 * 60 + 20).addMSecs(-((rig.loop.now() - rig.loopStart) / 1ms));
    GeneralSettingsView& tab = general();  // 2 s later: 5 min 22 s
    EXPECT_EQ(tab.controls().statusText->text(), QStringLiteral("À jour · il y a 5 minutes"));
    ASSERT_TRUE(tab.controls().syncNow);
    EXPECT_TRUE(tab.controls().syncNow->isEnabled());
    rig.loop.advance(GeneralSettingsView::statusRefreshInterval);  // 5 min 52 s
    rig.loop.advance(GeneralSettingsView::statusRefreshInterval);  // 6 min 22 s
    EXPECT_EQ(controller().cloudSync().status(), Status::upToDate());
    EXPECT_EQ(tab.controls().statusText->text(), QStringLiteral("À jour · il y a 6 minutes"));

    // Turned off, the row says so; the new text fades in.
    tab.controls().sync->click();
    rig.loop.runUntilIdle();
    EXPECT_EQ(tab.controls().statusText->text(), Strings::syncOff());
    EXPECT_LT(tab.statusTextOpacity(), 1);
    rig.loop.advance(1s);
    EXPECT_EQ(tab.statusTextOpacity(), 1);
}

TEST_F(SettingsWindowsTest, TheNoAccountButtonRunsWhatTheProgramGave) {
    rig.withSync();
    rig.server.signOut(QStringLiteral("mac"));
    CloudKitNoteTransport::AvailabilityOverride available(true);
    start();
    rig.loop.runUntilIdle();
    ASSERT_EQ(controller().cloudSync().status(), Status::noAccount());
    GeneralSettingsView& tab = general();
    ASSERT_TRUE(tab.controls().accountSettings);
    EXPECT_FALSE(tab.controls().syncNow);
    tab.controls().accountSettings->click();
    EXPECT_EQ(accountSettingsOpened, 1);
}

TEST_F(SettingsWindowsTest, TheDockSwitchWrittenWithItsValueDoesNothing) {
    start();
    GeneralSettingsView& tab = general();
    const auto policyChanges = rig.dock.changes.size();
    rig.defaults.writes.clear();
    tab.setShowInDock(false);
    EXPECT_EQ(rig.dock.changes.size(), policyChanges);
    EXPECT_THAT(rig.defaults.writes, IsEmpty());

    tab.controls().showInDock->click();
    EXPECT_TRUE(controller().settings().showInDock());
    EXPECT_EQ(rig.dock.policy, ActivationPolicy::regular);
    EXPECT_EQ(rig.dock.changes.size(), policyChanges + 1);
}

TEST_F(SettingsWindowsTest, ShortcutsStayUnregisteredUntilTheLastRecorderStops) {
    start();
    GeneralSettingsView& tab = general();
    const auto unregistrations = [&] { return rig.hotKeyPort.calls.filter(QStringLiteral("unregister")).size(); };
    const auto registrations = [&] { return rig.hotKeyPort.calls.filter(QRegularExpression(QStringLiteral("^register"))).size(); };
    ASSERT_EQ(rig.hotKeyPort.registrations.size(), 2);
    const auto registeredBefore = registrations();

    tab.recordingChanged(true);
    EXPECT_EQ(unregistrations(), 2);
    EXPECT_THAT(rig.hotKeyPort.registrations, IsEmpty());
    tab.recordingChanged(true);  // a second recorder
    EXPECT_EQ(unregistrations(), 2);
    tab.recordingChanged(false);
    EXPECT_THAT(rig.hotKeyPort.registrations, IsEmpty());
    EXPECT_EQ(registrations(), registeredBefore);
    tab.recordingChanged(false);
    EXPECT_EQ(rig.hotKeyPort.registrations.size(), 2);
    tab.recordingChanged(false);  // a stop without a start
    EXPECT_EQ(controller().recordingCount(), 0);
    EXPECT_EQ(registrations(), registeredBefore + 2);

    // The real recorders: starting the second stops the first; the shortcuts come back once.
    tab.controls().toggleAllRecorder->startRecording();
    tab.controls().newNoteRecorder->startRecording();
    rig.loop.runUntilIdle();
    EXPECT_FALSE(tab.controls().toggleAllRecorder->isRecording());
    EXPECT_THAT(rig.hotKeyPort.registrations, IsEmpty());
    tab.controls().newNoteRecorder->stopRecording();
    EXPECT_EQ(rig.hotKeyPort.registrations.size(), 2);
    EXPECT_EQ(controller().recordingCount(), 0);
}

TEST_F(SettingsWindowsTest, AProblemLineShowsUnderTheShortcutThatFailed) {
    rig.hotKeyPort.refuseNextRegistration(hotKeyStatus::alreadyTaken);
    start();
    GeneralSettingsView& tab = general();
    EXPECT_FALSE(tab.controls().toggleAllProblem->isHidden());
    EXPECT_EQ(tab.controls().toggleAllProblem->label().text(), Strings::settingsShortcutUnavailable());
    EXPECT_TRUE(tab.controls().newNoteProblem->isHidden());

    // No shortcut at all is no problem.
    ASSERT_TRUE(controller().setHotKey(std::nullopt, HotKeyService::Action::toggleAll));
    settle();
    EXPECT_TRUE(tab.controls().toggleAllProblem->isHidden());
}

TEST_F(SettingsWindowsTest, WithoutAnUpdaterTheLastCheckReadsNeverAndCheckNowIsOff) {
    start();
    GeneralSettingsView& tab = general();
    EXPECT_EQ(tab.controls().lastCheck->text(), QStringLiteral("Jamais vérifié"));
    EXPECT_FALSE(tab.controls().checkNow->isEnabled());
    tab.checkNow();  // nothing to ask
    EXPECT_EQ(rig.updater, nullptr);

    // Once started, the updater answers.
    rig.updates.start();
    ASSERT_TRUE(rig.updater);
    rig.updater->changeCanCheck(true);
    rig.updater->changeLastCheck(QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate));
    settle();
    EXPECT_TRUE(tab.controls().checkNow->isEnabled());
    EXPECT_TRUE(tab.controls().lastCheck->text().startsWith(QStringLiteral("Dernière vérification : ")));
    EXPECT_TRUE(tab.controls().lastCheck->text().contains(QStringLiteral("2026")));
    tab.controls().checkNow->click();
    EXPECT_TRUE(rig.updater->calls.contains(QStringLiteral("check")));
}

// MARK: - Notes tab

TEST_F(SettingsWindowsTest, TheStyleActionOpensTheTabOnItsNote) {
    const Note first = textNote(QStringLiteral("Première")), second = textNote(QStringLiteral("Deuxième"));
    rig.writeNotes({first, second});
    start();
    controller().makeNoteActions(second.id).showStyle();
    settle();
    EXPECT_EQ(settingsBuilt, 1);
    ASSERT_TRUE(settingsView().notesTab());
    NotesSettingsView& tab = *settingsView().notesTab();
    EXPECT_EQ(selectedRow(), second.id);  // the selection is not replaced when the tab shows
    ASSERT_TRUE(tab.form());
    EXPECT_EQ(tab.form()->noteID(), second.id);
    EXPECT_EQ(tab.countText(), QStringLiteral("2"));
    EXPECT_EQ(tab.rows()[0]->title(), QStringLiteral("Première"));
}

TEST_F(SettingsWindowsTest, WithoutSelectionTheFirstNoteIsSelectedAndWithoutNotesThePromptShows) {
    const Note first = textNote(QStringLiteral("Une")), second = textNote(QString());
    rig.writeNotes({first, second});
    start();
    NotesSettingsView& tab = notesTab();
    EXPECT_EQ(controller().selectedNoteID(), first.id);
    EXPECT_EQ(tab.rows()[1]->title(), QStringLiteral("Note sans titre"));

    controller().deleteNote(first.id);
    controller().deleteNote(second.id);
    settle();
    EXPECT_TRUE(tab.rows().isEmpty());
    EXPECT_TRUE(tab.showsPrompt());
    EXPECT_EQ(tab.countText(), QStringLiteral("0"));
    EXPECT_FALSE(tab.removeButton()->isEnabled());
}

TEST_F(SettingsWindowsTest, NewAndRemoveKeepTheListInStep) {
    const Note first = textNote(QStringLiteral("Une"));
    rig.writeNotes({first});
    start();
    NotesSettingsView& tab = notesTab();
    tab.addButton()->click();
    settle();
    ASSERT_EQ(controller().store().notes().size(), 2);
    const QUuid added = controller().store().notes().last().id;
    EXPECT_THAT(rowIDs(), ElementsAre(first.id, added));
    EXPECT_EQ(selectedRow(), added);
    EXPECT_EQ(tab.form()->noteID(), added);
    EXPECT_EQ(tab.countText(), QStringLiteral("2"));
    ASSERT_TRUE(controller().windowController(added));
    EXPECT_TRUE(controller().windowController(added)->session().isEditing.peek());

    // A blank note goes without a question.
    controller().windowController(added)->endEditing(false);
    tab.removeButton()->click();
    settle();
    EXPECT_THAT(rig.alerts.shown, IsEmpty());
    EXPECT_THAT(rowIDs(), ElementsAre(first.id));
    EXPECT_TRUE(tab.showsPrompt());
    EXPECT_FALSE(tab.removeButton()->isEnabled());

    // A note with text asks first; cancelling keeps the note and the selection.
    controller().setSelectedNoteID(first.id);
    settle();
    rig.alerts.answers = {AlertResponse::secondButton};
    tab.removeButton()->click();
    settle();
    EXPECT_EQ(rig.alerts.shown.size(), 1);
    EXPECT_THAT(rowIDs(), ElementsAre(first.id));
    EXPECT_EQ(controller().selectedNoteID(), first.id);
}

TEST_F(SettingsWindowsTest, ArrowKeysMoveTheSelectionWithoutWrapping) {
    const Note a = textNote(QStringLiteral("A")), b = textNote(QStringLiteral("B")), c = textNote(QStringLiteral("C"));
    rig.writeNotes({a, b, c});
    start();
    NotesSettingsView& tab = notesTab();
    using Move = NotesSettingsView::Move;
    const struct {
        Move move;
        QUuid expected;
    } steps[] = {{Move::up, a.id}, {Move::down, b.id}, {Move::right, b.id}, {Move::down, c.id}, {Move::down, c.id}, {Move::up, b.id}};
    for (const auto& step : steps) {
        tab.moveSelection(step.move);
        EXPECT_EQ(controller().selectedNoteID(), step.expected);
    }
    // A selection that names a note gone by another road: any key selects the first note.
    controller().setSelectedNoteID(QUuid::createUuid());
    settle();
    EXPECT_TRUE(tab.showsPrompt());
    EXPECT_TRUE(tab.removeButton()->isEnabled());
    tab.moveSelection(Move::left);
    EXPECT_EQ(controller().selectedNoteID(), a.id);
    // The list hands its arrow keys to the tab.
    QTest::keyClick(tab.list(), Qt::Key_Down);
    EXPECT_EQ(controller().selectedNoteID(), b.id);
}

TEST_F(SettingsWindowsTest, SwitchingTabsSlidesTheOldTabOutAndTheNewOneIn) {
    start();
    general();
    SettingsView& view = settingsView();
    QPointer<QWidget> generalTab = view.tabContent();
    controller().setSettingsTab(SettingsTab::notes);
    rig.loop.advance(50ms);
    ASSERT_TRUE(view.notesTab());
    ASSERT_EQ(view.leavingTab(), generalTab);
    // General leaves towards the leading edge, Notes comes from the trailing one.
    EXPECT_LT(generalTab->x(), 0);
    EXPECT_GT(view.tabContent()->x(), 0);
    settle();
    EXPECT_EQ(view.leavingTab(), nullptr);
    EXPECT_EQ(view.tabContent()->x(), 0);
    EXPECT_TRUE(generalTab.isNull());  // the next visit builds the tab afresh

    controller().setSettingsTab(SettingsTab::general);
    rig.loop.advance(50ms);
    EXPECT_GT(view.leavingTab()->x(), 0);
    EXPECT_LT(view.tabContent()->x(), 0);
    settle();
    EXPECT_TRUE(view.generalTab());
}

TEST_F(SettingsWindowsTest, OnlyTheRowsInViewExist) {
    QList<Note> notes;
    for (int i = 0; i < 200; ++i) notes.append(textNote(QStringLiteral("Note %1").arg(i)));
    rig.writeNotes(notes);
    start();
    NotesSettingsView& tab = notesTab();
    EXPECT_EQ(tab.countText(), QLocale().toString(200));
    const QList<NoteListRow*> first = tab.rows();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 40);
    EXPECT_EQ(first.first()->note().id, notes.first().id);
    EXPECT_TRUE(first.first()->isSelected());

    // At the end of the list, the last notes have rows, made from the ones that left the view.
    tab.list()->verticalScrollBar()->setValue(tab.list()->verticalScrollBar()->maximum());
    const QList<NoteListRow*> last = tab.rows();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(last.last()->note().id, notes.last().id);
    EXPECT_LE(last.size(), first.size() + 1);
    EXPECT_FALSE(last.last()->isSelected());
    last.last()->click();
    EXPECT_EQ(controller().selectedNoteID(), notes.last().id);
    EXPECT_GE(last.last()->geometry().bottom(), tab.list()->verticalScrollBar()->value());
}

// MARK: - Windows

TEST_F(SettingsWindowsTest, EachWindowIsBuiltOnceAndKeepsItsState) {
    start();
    controller().showSettings();
    QWidget* window = controller().settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Réglages de Brimoleta"));
    EXPECT_EQ(window->size(), SettingsWindowController::size);
    controller().setSettingsTab(SettingsTab::notes);
    settle();
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller().showSettings();
    EXPECT_EQ(controller().settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(settingsView().notesTab());

    controller().showAbout();
    controller().showAbout();
    EXPECT_EQ(aboutBuilt, 1);
    EXPECT_EQ(settingsBuilt, 1);
    EXPECT_EQ(controller().aboutWindow()->windowTitle(), QStringLiteral("À propos de Brimoleta"));
    EXPECT_EQ(controller().aboutWindow()->size(), AboutWindowController::size);
}

TEST_F(SettingsWindowsTest, CtrlWClosesTheActiveWindowOnly) {
    start();
    controller().showAbout();
    QWidget* about = controller().aboutWindow();
    QApplication::setActiveWindow(about);
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    QTest::keyClick(about, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(about->isVisible());
    QTest::keyClick(about, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(about->isVisible());
    QTest::keyClick(about, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(about->isVisible());

    controller().showSettings();
    QWidget* settings = controller().settingsWindow();
    QApplication::setActiveWindow(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings->isVisible());
}

TEST_F(SettingsWindowsTest, ClosingHandsTheKeyboardBackUnlessTheUserIsBusy) {
    const Note note = textNote(QStringLiteral("Une"));
    rig.writeNotes({note});
    start();
    struct Case {
        const char* name;
        bool active;
        bool editing;
        bool modal;
        bool handsBack;
    };
    const Case cases[] = {
        {"idle", true, false, false, true},
        {"a note is being edited", true, true, false, false},
        {"an alert is up", true, false, true, false},
        {"another application is active", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool settingsWindow : {true, false}) {
            if (settingsWindow)
                controller().showSettings();
            else
                controller().showAbout();
            QWidget* window = settingsWindow ? controller().settingsWindow() : controller().aboutWindow();
            if (c.editing) controller().beginEditing(note.id);
            rig.loop.runUntilIdle();
            rig.workspace.frontmost = c.active ? std::optional(rig.workspace.own) : std::optional(test::FakeWorkspace().own);
            if (!c.active) rig.workspace.frontmost->processIdentifier = 999;
            rig.alerts.otherModalWindowUp = c.modal;
            rig.workspace.calls.clear();
            window->close();
            EXPECT_EQ(rig.workspace.calls.contains(QStringLiteral("deactivate")), c.handsBack);
            if (c.editing) controller().windowController(note.id)->endEditing(false);
            rig.alerts.otherModalWindowUp = false;
        }
    }
}

TEST(AboutViewTest, TheVersionTextReadsAQuestionMarkForAMissingPart) {
    EXPECT_EQ(AboutView::versionText(QStringLiteral("1.1"), QStringLiteral("4")), QStringLiteral("1.1 (4)"));
    EXPECT_EQ(AboutView::versionText(QStringLiteral("2.0"), std::nullopt), QStringLiteral("2.0 (?)"));
    EXPECT_EQ(AboutView::versionText(std::nullopt, std::nullopt), QStringLiteral("? (?)"));
    EXPECT_TRUE(AboutView::versionText().startsWith(QStringLiteral(BRIMOLETA_VERSION " (")));
    EXPECT_EQ(AboutView::publisherURL(), QUrl(QStringLiteral("https://ovandel.com")));
}

}  // namespace
}  // namespace brim
