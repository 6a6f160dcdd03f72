// The settings and About windows on an application controller over fake desktop services and a
// virtual clock: the General tab's controls, the Notes tab's list and selection, and the windows'
// life: built once, closed with Ctrl+W, handing the keyboard back when they close.
#include <gmock/gmock.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include <functional>

#include "model/strings.h"
#include "settings/about_view.h"
#include "settings/controller_rig.h"
#include "settings/general_settings_view.h"
#include "settings/hot_key_recorder.h"
#include "settings/kit/capsule_picker.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/value_badge.h"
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

// Each call draws a fresh random id, so two notes of the same text are still different notes; a
// test keeps the returned Note to compare ids later. Style, placement and date are the same for
// all notes made here, which leaves a test free to vary one property by hand.
Note textNote(const QString& text) {
    const QDateTime date = QDateTime::fromString(QStringLiteral("2026-02-01T08:30:00Z"), Qt::ISODate);
    return Note(QUuid::createUuid(), NoteContent::text(text), NoteStyle::defaultStyle(), NotePlacement::topLeft(), std::nullopt,
                false, false, date);
}

// Googletest makes a new fixture for each test, so the counters start at zero and the rig is
// unused. Notes, stored settings, the fake server's account and refused registrations are put in
// place before start(), since the controller meets them as it starts.
class SettingsWindowsTest : public ::testing::Test {
protected:
    // Starts the controller with the real windows; the status row reads `clock`.
    AppController& start() {
        return rig.start(
            [this](AppController& controller) -> std::unique_ptr<OwnWindow> {
                // Counting inside the factory tells a window that is shown again from one that is
                // built again.
                ++settingsBuilt;
                return std::make_unique<SettingsWindowController>(
                    controller, rig.loop, nullptr,
                    GeneralSettingsView::Services{rig.updates,
                                                  [this] {
                                                      // Stands in for opening the system's accounts panel:
                                                      // it counts the request and reports whether a panel
                                                      // was found. The flag is read when the button is
                                                      // pressed, so a test may set it at any moment before
                                                      // the click.
                                                      ++accountSettingsOpened;
                                                      return accountSettingsFound;
                                                  },
                                                  [this] { return clock(); }});
            },
            [this](AppController& controller) -> std::unique_ptr<OwnWindow> {
                ++aboutBuilt;
                // Addresses the About window wants to open are collected here, so a test can
                // compare them and no browser starts.
                return std::make_unique<AboutWindowController>(controller, rig.loop, nullptr,
                                                               [this](const QUrl& url) { openedURLs.append(url); });
            });
    }

    // Wall time derived from the virtual loop: the milliseconds run since loopStart are added to
    // clockStart, so advancing the loop by 2 s moves this clock by exactly 2000 ms. Moving
    // clockStart shifts the whole clock without running a timer.
    QDateTime clock() const { return clockStart.addMSecs((rig.loop.now() - rig.loopStart) / 1ms); }

    AppController& controller() { return *rig.controller; }
    SettingsView& settingsView() {
        // The view is looked up in the window at each call and dereferenced at once, so the
        // settings window must have been shown first.
        return static_cast<SettingsView&>(*controller().settingsWindow()->findChild<SettingsView*>());
    }
    // The tab is chosen before the window shows, and settling lets a running slide finish. The
    // returned reference holds until the tab is switched: a tab that has slid out is destroyed and
    // built again on the next visit.
    GeneralSettingsView& general() {
        controller().setSettingsTab(SettingsTab::general);
        controller().showSettings();
        settle();
        GeneralSettingsView* tab = settingsView().generalTab();
        EXPECT_TRUE(tab);
        return *tab;
    }
    // Starts with `count` text notes ("Note 0", "Note 1", ...) and returns them.
    QList<Note> startWithTextNotes(int count) {
        // The returned list has the order written to the rig, so its first and last entries can be
        // checked against the first and last rows.
        QList<Note> notes;
        for (int i = 0; i < count; ++i) notes.append(textNote(QStringLiteral("Note %1").arg(i)));
        rig.writeNotes(notes);
        start();
        return notes;
    }

    // rowIDs() and selectedRow() go through here too, so each of them also switches to Notes,
    // shows the window and lets 2 s of virtual time pass. Do not call them in the middle of an
    // animation under test.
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
        // The virtual loop runs first, because its renders and animations may post Qt events,
        // which the next call then delivers.
        rig.loop.advance(2s);
        QApplication::processEvents();
        // processEvents() leaves deferred deletions in the queue when called outside an event
        // loop. Without this line a widget given to deleteLater() would outlive the call, and a
        // test waiting for it to go would fail.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Gives the ids from top to bottom, for the rows that exist. The list makes rows just for what
    // is in view, so this equals the whole list only while it is short.
    QList<QUuid> rowIDs() {
        QList<QUuid> ids;
        for (NoteListRow* row : notesTab().rows()) ids.append(row->note().id);
        return ids;
    }
    // An empty result means that no existing row is selected. With a long list that also happens
    // when the selected note is scrolled out of view; controller().selectedNoteID() tells the two
    // apart.
    std::optional<QUuid> selectedRow() {
        for (NoteListRow* row : notesTab().rows())
            if (row->isSelected()) return row->note().id;
        return std::nullopt;
    }

    test::ControllerRig rig;
    // Starts at the real time, which is enough where no age is read; a test that checks an age
    // sets it relative to the last synchronisation.
    QDateTime clockStart = QDateTime::currentDateTimeUtc();
    int settingsBuilt = 0;
    int aboutBuilt = 0;
    int accountSettingsOpened = 0;
    bool accountSettingsFound = true;
    QList<QUrl> openedURLs;
};

// MARK: - General tab

TEST_F(SettingsWindowsTest, TheSyncSwitchNeedsTheServiceUnlessSynchronisationIsAlreadyOn) {
    {
        // The inner block ends this override's life before the next one is made, so the two never
        // overlap.
        CloudKitNoteTransport::AvailabilityOverride unavailable(false);
        start();
        GeneralSettingsView& tab = general();
        EXPECT_FALSE(tab.controls().sync->isEnabled());
        EXPECT_EQ(tab.controls().statusText->text(), Strings::syncUnavailable());
    }
    CloudKitNoteTransport::AvailabilityOverride available(true);
    // The first controller is destroyed before start() makes the second, which therefore reads the
    // changed availability afresh. The tab reference of the block above is out of scope by now.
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
    // Guards the premise: were synchronisation off here, the switch would be locked for the reason
    // tested above and the rest would prove nothing.
    ASSERT_TRUE(controller().cloudSync().isEnabled());
    GeneralSettingsView& tab = general();
    EXPECT_TRUE(tab.controls().sync->isEnabled());
    // Text and switch follow different rules: the text reports the missing service even while
    // synchronisation is on, whereas the switch stays usable if either the service is there or
    // synchronisation is on.
    EXPECT_EQ(tab.controls().statusText->text(), Strings::syncUnavailable());
    // Turning it off works and the switch then locks.
    tab.controls().sync->click();
    // The click starts work on the loop; it has to finish before the state is read. Afterwards
    // neither condition for a usable switch holds, so it locks and could not be turned back on.
    rig.loop.runUntilIdle();
    settle();
    EXPECT_FALSE(controller().cloudSync().isEnabled());
    EXPECT_FALSE(tab.controls().sync->isEnabled());
}

// statusLook() and relativeTime() are static and take the time as an argument, so no controller is
// started and a fixed date stands for now.
TEST_F(SettingsWindowsTest, EveryStatusHasItsTextIconAndButton) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    struct Case {
        Status status;
        QString text;
        QString symbol;
        // True for the two statuses with work in progress, starting and syncing; both also go with
        // the disabled form of the sync button.
        bool turning;
        Button button;
    };
    // A refused status carries its own message, which must come out word for word; the other rows
    // expect a fixed string. The four problems and the refusal share icon and button and differ in
    // text alone, so a mix-up between them would show only there.
    const Case cases[] = {
        {Status::failed(CloudSync::Problem::network), Strings::syncNetwork(), "exclamationmark", false, Button::syncNow},
        {Status::failed(CloudSync::Problem::quota), Strings::syncQuota(), "exclamationmark", false, Button::syncNow},
        {Status::failed(CloudSync::Problem::other), Strings::syncFailed(), "exclamationmark", false, Button::syncNow},
        {Status::failed(CloudSync::Problem::tooLarge), Strings::syncTooLarge(), "exclamationmark", false, Button::syncNow},
        {Status::refused(QStringLiteral("Le serveur des fichiers ne peut pas être utilisé pour synchroniser les notes : il ignore l'en-tête If-Match.")),
         QStringLiteral("Le serveur des fichiers ne peut pas être utilisé pour synchroniser les notes : il ignore l'en-tête If-Match."),
         "exclamationmark", false, Button::syncNow},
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
        // No last date is given, so the up-to-date text comes without an age; the age is checked
        // after the loop.
        const CloudStatusLook look = GeneralSettingsView::statusLook(c.status, true, std::nullopt, now);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.turning, c.turning);
        EXPECT_EQ(look.button, c.button);
        // Without the service every status reads as unavailable.
        EXPECT_EQ(GeneralSettingsView::statusLook(c.status, false, std::nullopt, now).text, Strings::syncUnavailable());
    }
    // 5 × 60 = 300 s before now gives five minutes, appended to the status after a dot.
    EXPECT_EQ(GeneralSettingsView::statusLook(Status::upToDate(), true, now.addSecs(-5 * 60), now).text,
              QStringLiteral("À jour · il y a 5 minutes"));
    // Exactly one day back reads as a word, not as 24 hours.
    EXPECT_EQ(GeneralSettingsView::relativeTime(now.addDays(-1), now), QStringLiteral("hier"));
    // Hours are cut, not rounded: 3 h 59 min is nearly four hours and still reads as three.
    EXPECT_EQ(GeneralSettingsView::relativeTime(now.addSecs(-3 * 3600 - 59 * 60), now), QStringLiteral("il y a 3 heures"));
}

TEST_F(SettingsWindowsTest, TheUpToDateTextFollowsTheClockWithoutAStatusChange) {
    rig.withSync();
    CloudKitNoteTransport::AvailabilityOverride available(true);
    start();
    ASSERT_EQ(controller().cloudSync().status(), Status::upToDate());
    const std::optional<QDateTime> lastSync = controller().cloudSync().lastSyncDate();
    ASSERT_TRUE(lastSync);
    // Puts clock() at exactly 5 min 20 s after the last synchronisation. clock() adds the time the
    // loop has already run, so the same amount is taken off here: after 3000 ms of running,
    // clockStart is the last date plus 320 s minus 3 s, and clock() gives the last date plus 320
    // s.
    clockStart = lastSync->addSecs(5 * 60 + 20).addMSecs(-((rig.loop.now() - rig.loopStart) / 1ms));
    GeneralSettingsView& tab = general();  // 2 s later: 5 min 22 s
    EXPECT_EQ(tab.controls().statusText->text(), QStringLiteral("À jour · il y a 5 minutes"));
    ASSERT_TRUE(tab.controls().syncNow);
    EXPECT_TRUE(tab.controls().syncNow->isEnabled());
    // Two intervals are needed: after the first the age is still below six minutes and the text
    // would be unchanged, after the second it has passed the mark.
    rig.loop.advance(GeneralSettingsView::statusRefreshInterval);  // 5 min 52 s
    rig.loop.advance(GeneralSettingsView::statusRefreshInterval);  // 6 min 22 s
    // With the status the same as before, the new text can only come from the periodic refresh.
    EXPECT_EQ(controller().cloudSync().status(), Status::upToDate());
    EXPECT_EQ(tab.controls().statusText->text(), QStringLiteral("À jour · il y a 6 minutes"));

    // Turned off, the row says so; the new text fades in.
    tab.controls().sync->click();
    // settle() would not do here: its 2 s would carry the fade to its end, and the opacity below 1
    // could no longer be seen.
    rig.loop.runUntilIdle();
    EXPECT_EQ(tab.controls().statusText->text(), Strings::syncOff());
    EXPECT_LT(tab.statusTextOpacity(), 1);
    rig.loop.advance(1s);
    // The finished fade must land on exactly 1, not merely near it.
    EXPECT_EQ(tab.statusTextOpacity(), 1);
}

TEST_F(SettingsWindowsTest, TheNoAccountButtonRunsWhatTheProgramGave) {
    rig.withSync();
    // Signing out before the start makes the first attempt to synchronise meet a server without an
    // account.
    rig.server.signOut(QStringLiteral("mac"));
    CloudKitNoteTransport::AvailabilityOverride available(true);
    start();
    // The account is looked up on the loop, so the status is settled only once the loop has
    // nothing left to run.
    rig.loop.runUntilIdle();
    ASSERT_EQ(controller().cloudSync().status(), Status::noAccount());
    GeneralSettingsView& tab = general();
    ASSERT_TRUE(tab.controls().accountSettings);
    // Buttons of the status line exist only while the status calls for them; controls() holds null
    // for the other one. Read the pointer again after a status change.
    EXPECT_FALSE(tab.controls().syncNow);
    tab.controls().accountSettings->click();
    EXPECT_EQ(accountSettingsOpened, 1);
    // The callback reported success, so the line about a missing panel stays hidden. isVisibleTo()
    // asks about the line relative to the tab, whether or not the window itself is on screen.
    EXPECT_FALSE(tab.controls().accountSettingsMissing->isVisibleTo(&tab));
}

TEST_F(SettingsWindowsTest, ALineSaysSoWhenNoAccountsPanelIsInstalled) {
    rig.withSync();
    rig.server.signOut(QStringLiteral("mac"));
    CloudKitNoteTransport::AvailabilityOverride available(true);
    accountSettingsFound = false;
    start();
    rig.loop.runUntilIdle();
    GeneralSettingsView& tab = general();
    // This pointer may be kept through the status change below: the footnote is one widget that is
    // hidden and shown, unlike the button, which comes and goes.
    RowFootnote* line = tab.controls().accountSettingsMissing;
    EXPECT_FALSE(line->isVisibleTo(&tab));
    tab.controls().accountSettings->click();
    // Checked without running the loop, so the line has to appear within the click itself.
    EXPECT_TRUE(line->isVisibleTo(&tab));
    EXPECT_EQ(line->label().text(), Strings::settingsAccountSettingsMissing());
    // Once an account is there, the line goes with the button.
    rig.server.signIn(QStringLiteral("mac"), QStringLiteral("alice"));
    // Gives the fake sign-in 5 s of virtual time to reach the status; settle() then renders the
    // row without the button.
    rig.loop.advance(5s);
    settle();
    EXPECT_FALSE(tab.controls().accountSettings);
    EXPECT_FALSE(line->isVisibleTo(&tab));
}

TEST_F(SettingsWindowsTest, TheDockSwitchWrittenWithItsValueDoesNothing) {
    start();
    GeneralSettingsView& tab = general();
    // Starting and showing the window may already have changed the policy and written settings, so
    // the count is taken, and the writes cleared, after both.
    const auto policyChanges = rig.dock.changes.size();
    rig.defaults.writes.clear();
    // Called directly because a click always flips the switch and could not write the value it
    // already has. The click further down turns the setting on, which confirms that it was off
    // here.
    tab.setShowInDock(false);
    EXPECT_EQ(rig.dock.changes.size(), policyChanges);
    EXPECT_THAT(rig.defaults.writes, IsEmpty());

    tab.controls().showInDock->click();
    EXPECT_TRUE(controller().settings().showInDock());
    EXPECT_EQ(rig.dock.policy, ActivationPolicy::regular);
    // One click makes one policy change; a second would mean that the switch and the setting
    // answer each other.
    EXPECT_EQ(rig.dock.changes.size(), policyChanges + 1);
}

TEST_F(SettingsWindowsTest, ShortcutsStayUnregisteredUntilTheLastRecorderStops) {
    start();
    GeneralSettingsView& tab = general();
    const auto unregistrations = [&] { return rig.hotKeyPort.calls.filter(QStringLiteral("unregister")).size(); };
    // The pattern is anchored because "unregister" contains "register": a plain substring filter,
    // as used just above, would count the removals as well.
    const auto registrations = [&] { return rig.hotKeyPort.calls.filter(QRegularExpression(QStringLiteral("^register"))).size(); };
    // Two shortcuts exist, one for toggling all notes and one for a new note; the later counts of
    // 2 rest on this.
    ASSERT_EQ(rig.hotKeyPort.registrations.size(), 2);
    const auto registeredBefore = registrations();

    // The calls below walk the recording count through 1, 2, 1, 0 and once more 0. Shortcuts are
    // released on the step from 0 to 1 and registered again on the step from 1 to 0; the steps in
    // between must leave the port alone.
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
    // The count stops at zero. Were it to fall to -1, the next recorder would bring it to 0
    // instead of 1 and the shortcuts would stay registered while a new one is typed.
    EXPECT_EQ(controller().recordingCount(), 0);
    EXPECT_EQ(registrations(), registeredBefore + 2);

    // The real recorders: starting the second stops the first; the shortcuts come back once.
    tab.controls().toggleAllRecorder->startRecording();
    tab.controls().newNoteRecorder->startRecording();
    // Both recorders have started and the first has stopped, which leaves the count at 1, so the
    // shortcuts must still be off. If the first did not report its stop, the last stop would leave
    // 1 and they would not come back.
    rig.loop.runUntilIdle();
    EXPECT_FALSE(tab.controls().toggleAllRecorder->isRecording());
    EXPECT_THAT(rig.hotKeyPort.registrations, IsEmpty());
    tab.controls().newNoteRecorder->stopRecording();
    EXPECT_EQ(rig.hotKeyPort.registrations.size(), 2);
    EXPECT_EQ(controller().recordingCount(), 0);
}

TEST_F(SettingsWindowsTest, AProblemLineShowsUnderTheShortcutThatFailed) {
    // Armed before start(), because the shortcuts are registered during it. The refusal hits the
    // first registration, which is the one for toggling all notes, as the two problem lines show.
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
    // Called directly, since a disabled button ignores clicks. It must return quietly and must not
    // bring an updater into being.
    tab.checkNow();  // nothing to ask
    EXPECT_EQ(rig.updater, nullptr);

    // Once started, the updater answers.
    rig.updates.start();
    // The rig's updater exists only from here on; before the service starts, the pointer is null.
    ASSERT_TRUE(rig.updater);
    rig.updater->changeCanCheck(true);
    rig.updater->changeLastCheck(QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate));
    // The updater's changes reach the tab through a render, so the widgets are read after the loop
    // has run.
    settle();
    EXPECT_TRUE(tab.controls().checkNow->isEnabled());
    EXPECT_TRUE(tab.controls().lastCheck->text().startsWith(QStringLiteral("Dernière vérification : ")));
    // Just the year is looked for: noon UTC on 1 March falls in 2026 in whatever time zone the
    // test runs, while day and hour may read differently.
    EXPECT_TRUE(tab.controls().lastCheck->text().contains(QStringLiteral("2026")));
    tab.controls().checkNow->click();
    EXPECT_TRUE(rig.updater->calls.contains(QStringLiteral("check")));
}

// MARK: - Notes tab

TEST_F(SettingsWindowsTest, TheStyleActionOpensTheTabOnItsNote) {
    const Note first = textNote(QStringLiteral("Première")), second = textNote(QStringLiteral("Deuxième"));
    rig.writeNotes({first, second});
    start();
    // The action alone has to show the window, choose the Notes tab and select the note; neither
    // helper that does so has been called yet.
    controller().makeNoteActions(second.id).showStyle();
    settle();
    EXPECT_EQ(settingsBuilt, 1);
    ASSERT_TRUE(settingsView().notesTab());
    NotesSettingsView& tab = *settingsView().notesTab();
    EXPECT_EQ(selectedRow(), second.id);  // the selection is not replaced when the tab shows
    ASSERT_TRUE(tab.form());
    EXPECT_EQ(tab.form()->noteID(), second.id);
    // The count under test is a text, formatted for display, not a number.
    EXPECT_EQ(tab.countText(), QStringLiteral("2"));
    EXPECT_EQ(tab.rows()[0]->title(), QStringLiteral("Première"));
}

TEST_F(SettingsWindowsTest, WithoutSelectionTheFirstNoteIsSelectedAndWithoutNotesThePromptShows) {
    // An empty text yields no title, so the row falls back to the fixed wording checked below.
    const Note first = textNote(QStringLiteral("Une")), second = textNote(QString());
    rig.writeNotes({first, second});
    start();
    NotesSettingsView& tab = notesTab();
    // No one has selected a note: opening the tab picks the first by itself and writes the choice
    // to the controller, where other parts can read it.
    EXPECT_EQ(controller().selectedNoteID(), first.id);
    EXPECT_EQ(tab.rows()[1]->title(), QStringLiteral("Note sans titre"));

    // Both notes go before anything is rendered, so the tab sees a single change from two notes to
    // none and must drop form and rows together.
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
    // A new note is appended to the store, so the last entry is the one the button made.
    const QUuid added = controller().store().notes().last().id;
    EXPECT_THAT(rowIDs(), ElementsAre(first.id, added));
    EXPECT_EQ(selectedRow(), added);
    EXPECT_EQ(tab.form()->noteID(), added);
    EXPECT_EQ(tab.countText(), QStringLiteral("2"));
    ASSERT_TRUE(controller().windowController(added));
    // The add button also opens the new note for typing, in its own window outside the settings.
    EXPECT_TRUE(controller().windowController(added)->session().isEditing.peek());

    // A blank note goes without a question.
    controller().windowController(added)->endEditing(false);
    tab.removeButton()->click();
    settle();
    EXPECT_THAT(rig.alerts.shown, IsEmpty());
    EXPECT_THAT(rowIDs(), ElementsAre(first.id));
    // One note is left, yet it is not selected in place of the removed one. Picking the first note
    // belongs to opening the tab; after a removal the selection stays empty, which also locks the
    // remove button.
    EXPECT_TRUE(tab.showsPrompt());
    EXPECT_FALSE(tab.removeButton()->isEnabled());

    // A note with text asks first; cancelling keeps the note and the selection.
    controller().setSelectedNoteID(first.id);
    settle();
    // The answer is set before the click, as the alert is answered while the click is being
    // handled. The second button is the one that cancels.
    rig.alerts.answers = {AlertResponse::secondButton};
    tab.removeButton()->click();
    settle();
    // Exactly one alert in the whole test: the blank note's removal added none.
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
    // Traced from a, which opening the tab selected: up at the top stays on a, down goes to b,
    // right does nothing, down goes to c, down at the bottom stays on c, up returns to b.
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
    // A sideways key is used on purpose: in the table above, right left the selection alone, so
    // landing on the first note is due to the lost selection and not to a move.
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
    // QPointer becomes null when the widget is destroyed, which is how the end of the old tab is
    // seen below without touching freed memory.
    QPointer<QWidget> generalTab = view.tabContent();
    controller().setSettingsTab(SettingsTab::notes);
    // 50 ms stops in the middle of the slide; settle() would run past its end. Both tabs exist at
    // this point, the new one already as tabContent() and the old one as leavingTab().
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
    // The way back is mirrored: the tab that leaves goes to positive x and the one that arrives
    // comes from negative x, matching the order of the tabs.
    EXPECT_GT(view.leavingTab()->x(), 0);
    EXPECT_LT(view.tabContent()->x(), 0);
    settle();
    EXPECT_TRUE(view.generalTab());
}

TEST_F(SettingsWindowsTest, OnlyTheRowsInViewExist) {
    const QList<Note> notes = startWithTextNotes(200);
    NotesSettingsView& tab = notesTab();
    // The expected text is formatted with the user's locale, as the tab does, so the test does not
    // depend on how that locale writes numbers.
    EXPECT_EQ(tab.countText(), QLocale().toString(200));
    const QList<NoteListRow*> first = tab.rows();
    ASSERT_FALSE(first.isEmpty());
    // A loose bound that tells rows for the view from rows for all 200 notes, without fixing the
    // height of a row or of the window.
    EXPECT_LT(first.size(), 40);
    EXPECT_EQ(first.first()->note().id, notes.first().id);
    EXPECT_TRUE(first.first()->isSelected());

    // At the end of the list, the last notes have rows, made from the ones that left the view.
    tab.list()->verticalScrollBar()->setValue(tab.list()->verticalScrollBar()->maximum());
    const QList<NoteListRow*> last = tab.rows();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(last.last()->note().id, notes.last().id);
    // One more row than at the top is allowed, since an offset may cut a row at both edges. A view
    // 5.5 rows high touches 6 rows at offset 0, but 7 at offset 0.75, from row 0.75 to 6.25.
    EXPECT_LE(last.size(), first.size() + 1);
    // A row that changes hands must not carry over the selected look of the note it showed before.
    EXPECT_FALSE(last.last()->isSelected());
    last.last()->click();
    EXPECT_EQ(controller().selectedNoteID(), notes.last().id);
    // Selecting a row at the end must not leave it above the visible part: its bottom edge, in the
    // coordinates of the scrolled content, is still at or below the top of the view.
    EXPECT_GE(last.last()->geometry().bottom(), tab.list()->verticalScrollBar()->value());
}

TEST_F(SettingsWindowsTest, TheWheelPutsOutTheRowUnderAStillPointerAtOnceUnlessNothingMoves) {
    const QList<Note> notes = startWithTextNotes(200);
    NotesSettingsView& tab = notesTab();
    QScrollBar& bar = *tab.list()->verticalScrollBar();
    QWidget& viewport = *tab.list()->viewport();
    // A row's geometry is relative to its parent, which moves with the scrolling, so the point is
    // mapped from the viewport into that parent before the comparison.
    auto rowUnder = [&](QPoint point) -> NoteListRow* {
        for (NoteListRow* row : tab.rows())
            if (row->geometry().contains(row->parentWidget()->mapFrom(&viewport, point))) return row;
        return nullptr;
    };
    auto wheel = [&](QPoint point) {
        // An angle of -120 is one notch of a common wheel, turned so that the list scrolls down.
        // sendEvent() delivers it before returning, so the checks that follow see the state before
        // any frame of the loop.
        QWheelEvent event(point, viewport.mapToGlobal(point), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&viewport, &event);
    };
    const QPoint pointer(60, viewport.height() / 2);

    for (const bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "at the end of the list" : "at the top");
        // At the maximum a further notch down cannot move the bar, which makes the case where the
        // row stays under the pointer.
        if (atEnd) bar.setValue(bar.maximum());
        NoteListRow* lit = rowUnder(pointer);
        ASSERT_TRUE(lit);
        // Hovering is set by hand, as no real pointer is over the window. Settling then completes
        // the fade, so the row is fully lit when the wheel turns.
        lit->setHovering(true);
        settle();
        ASSERT_EQ(lit->hoverProgress(), 1);
        const int before = bar.value();
        wheel(pointer);
        if (atEnd) {
            // Nothing moved: the row is still under the pointer and stays lit.
            EXPECT_EQ(bar.value(), before);
            EXPECT_TRUE(lit->isHovering());
            EXPECT_EQ(lit->hoverProgress(), 1);
            continue;
        }
        // Without a frame of the loop: no row is lit or fading, the one now under the pointer
        // included, which lights up when the pointer moves.
        ASSERT_GT(bar.value(), before);
        EXPECT_FALSE(lit->isHovering());
        EXPECT_EQ(lit->hoverProgress(), 0);
        EXPECT_FALSE(lit->isAnimating());
        for (NoteListRow* row : tab.rows()) EXPECT_EQ(row->hoverProgress(), 0);
        // Looked up again because the scroll put another note, and perhaps another row widget,
        // under the same point.
        NoteListRow* now = rowUnder(pointer);
        ASSERT_TRUE(now);
        // The pointer has not moved on the screen; the position is merely expressed once in the
        // row's coordinates and once in global ones. No button is held, so this is a plain hover.
        QMouseEvent move(QEvent::MouseMove, now->mapFrom(&viewport, pointer), now->mapToGlobal(now->mapFrom(&viewport, pointer)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(now, &move);
        EXPECT_TRUE(now->isHovering());
        // Puts the light out again, so that the second pass starts from an unlit list.
        now->setHovering(false);
        settle();
    }
}

TEST_F(SettingsWindowsTest, RowsOfNotesOfOneLookShareAllButTheirTexts) {
    // The first note selected; then two of one look, one hidden of the same colour, and one of
    // another colour.
    QList<Note> notes;
    for (const QString& title : {QStringLiteral("Premier"), QStringLiteral("Deuxième"), QStringLiteral("Troisième"),
                                 QStringLiteral("Cachée"), QStringLiteral("Bleue")})
        notes.append(textNote(title));
    // Entries 1 and 2 stay as made and differ in title and id alone; this entry changes visibility
    // and the next one colour, which gives three looks besides the selected first row.
    notes[3].isHidden = true;
    notes[4].style.background = RGBAColor{0.62, 0.82, 1, 1};
    rig.writeNotes(notes);
    start();
    NotesSettingsView& tab = notesTab();
    // The same notes in a second list, whose rows are drawn in the other order: there, each of
    // the last rows is the first of its look, and draws what the rows of that look share.
    KitEnvironment environment(rig.loop);
    NotesSettingsView other(environment, controller(), nullptr);
    // With this attribute show() lays the widgets out without putting a window on the screen.
    other.setAttribute(Qt::WA_DontShowOnScreen);
    // Rows take their width from the view, so both lists need one size; otherwise the images could
    // not be compared pixel by pixel.
    other.resize(tab.size());
    other.show();  // laid out; painted only once events run
    auto drawn = [](NoteListRow* row) {  // the row alone, over nothing
        // The image starts transparent and no window background is drawn, so the pixels depend on
        // the row alone and not on its place in the list or on which of the two lists it is in.
        QImage image(row->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    auto rowsByNote = [](NotesSettingsView& view) {
        QHash<QUuid, NoteListRow*> rows;
        for (NoteListRow* row : view.rows()) rows.insert(row->note().id, row);
        return rows;
    };
    const QHash<QUuid, NoteListRow*> here = rowsByNote(tab);
    const QHash<QUuid, NoteListRow*> there = rowsByNote(other);
    // All five notes need a row in both lists. Looking up a missing id in these constant hashes
    // would give a null pointer, which drawn() would then use.
    ASSERT_EQ(here.size(), notes.size());
    ASSERT_EQ(there.size(), notes.size());
    QHash<QUuid, QImage> drawnHere;
    for (const Note& note : notes) drawnHere.insert(note.id, drawn(here[note.id]));
    // The first list was drawn from entry 0 to 4, this one runs from 4 to 0. Entry 1 therefore
    // came before entry 2 there and comes after it here; if shared drawing kept a trace of the row
    // that made it, the images would differ.
    for (int i = int(notes.size()) - 1; i >= 0; --i) {
        SCOPED_TRACE(notes[i].content.title().value_or(QString()).toStdString());
        const QImage drawnThere = drawn(there[notes[i].id]);
        ASSERT_EQ(drawnThere.size(), drawnHere[notes[i].id].size());
        EXPECT_TRUE(drawnThere == drawnHere[notes[i].id]);
    }
    // Each row shows its own title: rows of one look differ.
    EXPECT_FALSE(drawnHere[notes[1].id] == drawnHere[notes[2].id]);
}

// MARK: - Keyboard and screen readers

QAccessibleInterface* ax(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

TEST_F(SettingsWindowsTest, ListRowsAreSelectableItemsThatSayWhetherTheNoteIsHidden) {
    Note hidden = textNote(QStringLiteral("Cachée"));
    hidden.isHidden = true;
    const Note shown = textNote(QStringLiteral("Visible"));
    rig.writeNotes({shown, hidden});
    start();
    NotesSettingsView& tab = notesTab();
    QAccessibleInterface* list = ax(tab.list());
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), Strings::settingsNotesTab());
    ASSERT_EQ(list->childCount(), 2);
    // The first note is selected because opening the tab chose it. A hidden note's description
    // wraps the kind in a wording of its own, so a screen reader tells the two apart without the
    // drawing.
    const struct {
        QString name;
        QString description;
        bool selected;
    } expected[] = {{QStringLiteral("Visible"), Strings::settingsKindText(), true},
                    {QStringLiteral("Cachée"), Strings::settingsHiddenNoteKind(Strings::settingsKindText()), false}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* row = list->child(i);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), expected[i].name);
        EXPECT_EQ(row->text(QAccessible::Description), expected[i].description);
        EXPECT_TRUE(row->state().selectable);
        EXPECT_TRUE(row->state().focusable);
        EXPECT_FALSE(row->state().checkable);
        EXPECT_EQ(row->state().selected, expected[i].selected);
        EXPECT_FALSE(row->state().focused);  // the list does not have the keyboard
        // Parent and index must agree with child(): a screen reader walks in both directions and
        // would get lost if they disagreed.
        EXPECT_EQ(row->parent()->object(), tab.list());
        EXPECT_EQ(list->indexOfChild(row), i);
    }
    // Pressing the second row selects it; with the keyboard in the list it is the focused item.
    list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(controller().selectedNoteID(), hidden.id);
    settle();
    // A widget has the keyboard focus only inside the active window, so the window is activated
    // before the list takes the focus.
    QApplication::setActiveWindow(controller().settingsWindow());
    tab.list()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tab.list()->hasFocus());
    EXPECT_TRUE(list->child(1)->state().focused);
    // Compares pointers, so the list has to hand out the same interface for a row each time it is
    // asked.
    EXPECT_EQ(list->focusChild(), list->child(1));
    EXPECT_TRUE(tab.rows()[1]->listHasFocus());
}

TEST_F(SettingsWindowsTest, ControlsSayTheirNamesAndValuesAsShown) {
    const Note note = textNote(QStringLiteral("Une"));
    rig.writeNotes({note});
    start();
    NotesSettingsView& tab = notesTab();
    ASSERT_TRUE(tab.form());
    const NoteSettingsForm::Controls& c = tab.form()->controls();
    // The pop-up buttons are named after their label; their value is the item shown.
    const struct {
        QComboBox* combo;
        QString label;
    } combos[] = {{c.placement, Strings::settingsPlacement()}, {c.screen, Strings::settingsScreen()}};
    for (const auto& combo : combos) {
        QAccessibleInterface* face = ax(combo.combo);
        EXPECT_EQ(face->role(), QAccessible::ComboBox);
        EXPECT_EQ(face->text(QAccessible::Name), combo.label);
        EXPECT_EQ(face->text(QAccessible::Value), combo.combo->currentText());
        ASSERT_TRUE(face->textInterface());
        // An end of -1 means up to the end of the text, so this is the whole of it.
        EXPECT_EQ(face->textInterface()->text(0, -1), combo.combo->currentText());
        EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }
    // Sliders give their value as the badge shows it, the number without binary noise.
    controller().store().update(note.id, [](Note& n) { n.style.opacity = 0.4 + 11 * 0.05; });
    settle();
    QAccessibleInterface* opacity = ax(c.opacity);
    EXPECT_EQ(opacity->text(QAccessible::Description), c.opacityBadge->text());
    EXPECT_EQ(opacity->text(QAccessible::Value), c.opacityBadge->text());
    EXPECT_EQ(opacity->valueInterface()->currentValue().toDouble(), 0.95);
    EXPECT_EQ(ax(c.fontSize)->text(QAccessible::Description), Strings::settingsPoints(NoteStyle::defaultStyle().fontSize));
}

TEST_F(SettingsWindowsTest, WindowsAreAFrameAndADialogAndTheLinkOpensTheSite) {
    start();
    controller().showSettings();
    controller().showAbout();
    QAccessibleInterface* settings = ax(controller().settingsWindow());
    EXPECT_EQ(settings->role(), QAccessible::Window);
    EXPECT_EQ(settings->text(QAccessible::Name), Strings::settingsWindowTitle());
    QAccessibleInterface* about = ax(controller().aboutWindow());
    EXPECT_EQ(about->role(), QAccessible::Dialog);
    EXPECT_EQ(about->text(QAccessible::Name), Strings::aboutTitle());

    AboutView* view = controller().aboutWindow()->findChild<AboutView*>();
    ASSERT_TRUE(view);
    QAccessibleInterface* link = ax(view->publisherLink());
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), Strings::aboutPublisher());
    EXPECT_EQ(link->text(QAccessible::Description), Strings::aboutPublisherHint());
    ASSERT_TRUE(link->actionInterface());
    // The press goes the whole way from the link through the window's callback into openedURLs;
    // the list must hold that one address and nothing else.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(openedURLs, (QList<QUrl>{AboutView::publisherURL()}));
}

TEST_F(SettingsWindowsTest, AButtonMadeLaterIsReachedWhereItShows) {
    // Synchronisation off, the tab shown; turned on without an account, a button comes.
    rig.withSync();
    // Written after withSync(), which turns synchronisation on: the rig's server stays ready, but
    // the stored setting makes the controller start with it off.
    rig.defaults.setBool(GeneralSettings::iCloudSyncEnabledKey, false);
    rig.server.signOut(QStringLiteral("mac"));
    CloudKitNoteTransport::AvailabilityOverride available(true);
    start();
    rig.loop.runUntilIdle();
    GeneralSettingsView& tab = general();
    // The button must be missing at first, or the test would not show what happens to one that is
    // made later.
    ASSERT_FALSE(tab.controls().accountSettings);
    tab.controls().sync->click();
    rig.loop.runUntilIdle();
    settle();
    ASSERT_EQ(controller().cloudSync().status(), Status::noAccount());
    ASSERT_TRUE(tab.controls().accountSettings);
    // After the sync switch comes the button of its status line, then the updates' switch.
    const auto nextTabStop = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        return next;
    };
    // Qt puts a new widget at the end of the window's focus chain, so without an explicit order
    // the late button would be reached after all the controls below it.
    EXPECT_EQ(nextTabStop(tab.controls().sync), tab.controls().accountSettings);
    EXPECT_EQ(nextTabStop(tab.controls().accountSettings), tab.controls().automaticChecks);
}

TEST_F(SettingsWindowsTest, AFocusedControlIsScrolledFullyIntoView) {
    const Note note = textNote(QStringLiteral("Une"));
    rig.writeNotes({note});
    start();
    NotesSettingsView& tab = notesTab();
    QApplication::setActiveWindow(controller().settingsWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller().settingsWindow()));
    NoteSettingsForm& form = *tab.form();
    auto* area = form.findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);  // the scroll area is no Tab stop of its own
    // Every control of the form, from the last to the first: each shows whole inside what the
    // window shows of the form.
    QList<QWidget*> controls{form.controls().clickThrough, form.controls().screen, form.controls().placement,
                             form.controls().cornerRadius, form.controls().kind->segmentButton(0)};
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        // Lets posted layout and scroll events run before positions are read.
        QApplication::processEvents();
        const QRect onWindow(control->mapTo(controller().settingsWindow(), QPoint()), control->size());
        // Both rectangles are taken in window coordinates. The viewport is also cut to the window,
        // as part of it could lie beyond the window's edge and still count as its own area.
        const QRect shown = QRect(area->viewport()->mapTo(controller().settingsWindow(), QPoint()), area->viewport()->size())
                                .intersected(controller().settingsWindow()->rect());
        EXPECT_TRUE(shown.contains(onWindow)) << "control " << onWindow.y() << "-" << onWindow.bottom() << ", shown "
                                              << shown.y() << "-" << shown.bottom();
        // Nothing between the scroll area and the window cuts it.
        for (QWidget* w = area; w != controller().settingsWindow(); w = w->parentWidget()) {
            const QRect inside(w->mapTo(controller().settingsWindow(), QPoint()), w->size());
            EXPECT_TRUE(inside.contains(onWindow)) << w->metaObject()->className();
        }
    }
}

// A walk with Tab through a window: every stop shows its focus ring (the window drawn with the
// focus differs from the window drawn without it, around the control), lies whole inside what
// the window shows, and the walk comes back to where it began.
struct WalkStop {
    // A plain pointer, good only while the tab it was found on is alive; use the stops before
    // switching tabs.
    QWidget* widget;
    QRect onWindow;
};
// The walk ends at the second arrival on the first stop, which is not added twice: a window with a
// single stop takes two presses and gives a list of one. The limit keeps a chain that never
// returns from running forever.
QList<WalkStop> walkWithTab(QWidget& window, const std::function<void()>& settle, int limit = 80) {
    QList<WalkStop> stops;
    QWidget* first = nullptr;
    for (int step = 0; step < limit; ++step) {
        // The key goes to whatever has the focus; at the very start that may be nothing, and then
        // the window itself takes it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        settle();
        QWidget* focused = QApplication::focusWidget();
        if (!focused) {
            ADD_FAILURE() << "no focus after " << step << " Tab presses";
            break;
        }
        if (focused == first) break;
        if (!first) first = focused;
        SCOPED_TRACE(QStringLiteral("%1 « %2 »").arg(QLatin1String(focused->metaObject()->className()), focused->accessibleName()).toStdString());
        const QRect onWindow(focused->mapTo(&window, QPoint()), focused->size());
        // Whole inside the window and inside every ancestor (nothing cuts it).
        for (QWidget* w = focused->parentWidget(); w && w != &window; w = w->parentWidget()) {
            const QRect inside(w->mapTo(&window, QPoint()), w->size());
            EXPECT_TRUE(inside.contains(onWindow)) << w->metaObject()->className() << " cuts the control";
        }
        EXPECT_TRUE(window.rect().contains(onWindow));
        // The ring: the control's surroundings drawn with and without the focus differ.
        const QRect around = onWindow.adjusted(-4, -4, 4, 4).intersected(window.rect());
        const QImage withFocus = window.grab(around).toImage();
        // The focus is taken away only for the comparison and given back below. The next Tab
        // starts from the focused widget, so without that the walk would start over from the
        // window.
        focused->clearFocus();
        settle();
        const QImage withoutFocus = window.grab(around).toImage();
        focused->setFocus(Qt::TabFocusReason);
        settle();
        EXPECT_NE(withFocus, withoutFocus) << "no focus ring shows";
        stops.append({focused, onWindow});
    }
    return stops;
}

TEST_F(SettingsWindowsTest, AKeyboardWalkThroughBothTabsAndAboutAlwaysShowsWhereTheFocusIs) {
    const Note first = textNote(QStringLiteral("Une")), second = textNote(QStringLiteral("Deux"));
    rig.writeNotes({first, second});
    start();
    const auto settleAll = [this] { settle(); };
    for (const SettingsTab tab : {SettingsTab::general, SettingsTab::notes}) {
        SCOPED_TRACE(tab == SettingsTab::general ? "Général" : "Notes");
        controller().setSettingsTab(tab);
        controller().showSettings();
        settle();
        QWidget& window = *controller().settingsWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QList<WalkStop> stops = walkWithTab(window, settleAll);
        // Lower bounds only: they catch a walk that comes back too early, and leave room for added
        // controls.
        EXPECT_GE(stops.size(), tab == SettingsTab::general ? 10 : 20);
        // No scroll area is a stop of its own, but for the list of notes, which takes the arrows.
        for (const WalkStop& stop : stops) {
            if (tab == SettingsTab::notes && stop.widget == settingsView().notesTab()->list()) continue;
            EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(stop.widget)) << stop.widget->metaObject()->className();
        }
        if (tab == SettingsTab::general) {
            // In the order they show: down the tab, and along a line from left to right.
            QWidget* content = settingsView().generalTab()->findChild<QScrollArea*>()->widget();
            // Lies above and to the left of the content, so the first stop passes whatever its
            // place.
            QPoint last(-1, -1);
            for (const WalkStop& stop : stops) {
                if (!content->isAncestorOf(stop.widget)) continue;
                // The middle of the height is compared, because controls on one line differ in
                // height. One 20 high at y 100 has its middle at 110, one 28 high at y 97 at 111:
                // within 4 pixels, so the left edges decide.
                const QPoint at = stop.widget->mapTo(content, QPoint(0, stop.widget->height() / 2));
                EXPECT_TRUE(at.y() > last.y() + 4 || (std::abs(at.y() - last.y()) <= 4 && at.x() > last.x()))
                    << stop.widget->accessibleName().toStdString() << " comes out of order";
                last = at;
            }
        }
    }
    controller().showAbout();
    settle();
    QWidget& about = *controller().aboutWindow();
    QApplication::setActiveWindow(&about);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    const QList<WalkStop> stops = walkWithTab(about, settleAll);
    ASSERT_EQ(stops.size(), 1);  // the link, the window's only stop, shows its ring too
    EXPECT_EQ(stops.first().widget, about.findChild<AboutView*>()->publisherLink());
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
    // Closing only hides the window. The pointer stays valid, and the next showSettings() must
    // bring back the same window with the Notes tab still chosen.
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller().showSettings();
    EXPECT_EQ(controller().settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(settingsView().notesTab());

    controller().showAbout();
    controller().showAbout();
    // Two calls to show About, and two to show the settings, ran each factory once.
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
    // Extra modifiers must not close the window: the shortcut is Ctrl+W alone, not whatever
    // contains it.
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
    // Each case after the first changes one condition from the idle one, so a failure points to
    // the condition that was ignored.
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
            // Editing takes effect on the loop. It has to be finished before the calls are cleared
            // below, or its own calls could end up among those checked.
            rig.loop.runUntilIdle();
            rig.workspace.frontmost = c.active ? std::optional(rig.workspace.own) : std::optional(test::FakeWorkspace().own);
            // The other application is a copy of the program's own entry with a different process
            // id, so the id alone must decide who is in front.
            if (!c.active) rig.workspace.frontmost->processIdentifier = 999;
            rig.alerts.otherModalWindowUp = c.modal;
            // Showing the window may have made workspace calls, so the record starts empty and
            // holds just what closing does.
            rig.workspace.calls.clear();
            window->close();
            EXPECT_EQ(rig.workspace.calls.contains(QStringLiteral("deactivate")), c.handsBack);
            // Ends the editing before the next window of the loop, which sets up its conditions
            // anew.
            if (c.editing) controller().windowController(note.id)->endEditing(false);
            rig.alerts.otherModalWindowUp = false;
        }
    }
}

TEST(AboutViewTest, TheVersionTextReadsAQuestionMarkForAMissingPart) {
    EXPECT_EQ(AboutView::versionText(QStringLiteral("1.1"), QStringLiteral("4")), QStringLiteral("1.1 (4)"));
    EXPECT_EQ(AboutView::versionText(QStringLiteral("2.0"), std::nullopt), QStringLiteral("2.0 (?)"));
    EXPECT_EQ(AboutView::versionText(std::nullopt, std::nullopt), QStringLiteral("? (?)"));
    // Without arguments the running program's own version is used. The build part may be a number
    // or a question mark, so the check stops at the opening bracket.
    EXPECT_TRUE(AboutView::versionText().startsWith(QStringLiteral(BRIMOLETA_VERSION " (")));
    EXPECT_EQ(AboutView::publisherURL(), QUrl(QStringLiteral("https://ovandel.com")));
}

}  // namespace
}  // namespace brim
