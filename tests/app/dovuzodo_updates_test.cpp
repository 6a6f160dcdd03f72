/*
 * Checks the layer between the settings and an updater: whether an updater is made at all, how its
 * values are copied, and how the automatic-check switch stays equal on both sides. Values flow
 * from the updater through tasks posted to the main loop, while a change made by the user goes to
 * the updater directly. Tests use that gap to place a user change between an announcement and its
 * task. The fake updater's call list shows what was asked of it and in which order, and change
 * counters show what observers were told.
 */
#include <gmock/gmock.h>

#include <memory>

#include "app/dovuzodo_updates.h"
#include "support/change_counter.h"
#include "support/fake_updater.h"
#include "support/fake_user_defaults.h"
#include "support/manual_main_loop.h"
#include "support/qstring_printer.h"

namespace brim {
namespace {

using ::testing::ElementsAre;

const QDateTime monday = QDateTime(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC);
const QDateTime tuesday = QDateTime(QDate(2024, 5, 7), QTime(9, 30), Qt::UTC);

// Sets an environment variable for the life of the object.
class ScopedEnvironmentVariable {
public:
    // Keeps the pointer and not the text, so the name must outlive the object, as a string literal
    // does.
    ScopedEnvironmentVariable(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
    ~ScopedEnvironmentVariable() { qunsetenv(name_); }

private:
    const char* name_;
};

// Holds one subject that is not yet started. A test sets the initial values first and then calls
// start(), because makeUpdater() reads them when the updater is made.
class DovuzodoUpdatesTest : public ::testing::Test {
protected:
    // What the next updater made holds when it is created.
    struct Initial {
        bool canCheck = false;
        std::optional<QDateTime> lastCheck;
        bool automaticChecks = true;
    };

    std::unique_ptr<UpdaterPort> makeUpdater() {
        ++made;
        auto updater = std::make_unique<test::FakeUpdater>();
        updater->canCheck = initial.canCheck;
        updater->lastCheck = initial.lastCheck;
        updater->automaticChecks = initial.automaticChecks;
        // Ownership goes to the caller; this plain pointer lets the test drive the updater and is
        // valid only while the subject keeps it.
        fake = updater.get();
        return updater;
    }
    void activate() {
        ++activations;
        // Written into the updater's own list, so that the order of activation and check can be
        // compared. There may be no updater yet, hence the test for null.
        if (fake) fake->calls << QStringLiteral("activate");
    }

    // Starts with an updater that can check, has checked on Monday and checks automatically.
    void startWithUsualUpdater() {
        initial = {true, monday, true};
        updates.start();
        ASSERT_NE(fake, nullptr);
    }

    test::ManualMainLoop loop;
    test::FakeUserDefaults defaults;
    Initial initial;
    test::FakeUpdater* fake = nullptr;
    int made = 0;
    int activations = 0;
    // Declared last because its callbacks use the members above; it is also destroyed first, while
    // the loop and the defaults still exist.
    DovuzodoUpdates updates{loop, defaults, [this] { return makeUpdater(); }, [this] { activate(); }};
};

TEST_F(DovuzodoUpdatesTest, BeforeStartNothingCanBeChecked) {
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(updates.lastCheck(), std::nullopt);
    EXPECT_TRUE(updates.automaticChecks());
    EXPECT_EQ(updates.controller(), nullptr);

    // Without an updater the request is dropped before the application is activated, so no window
    // comes forward for nothing.
    updates.checkNow();
    // The switch can be changed before an updater exists; the value is held here and making an
    // updater is not triggered by it.
    updates.setAutomaticChecks(false);
    EXPECT_EQ(activations, 0);
    EXPECT_FALSE(updates.automaticChecks());
    EXPECT_EQ(made, 0);
}

TEST_F(DovuzodoUpdatesTest, TheNoUpdatesDefaultDecidesWhetherAnUpdaterIsMade) {
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        bool updaterMade;
    };
    // The stored value is read as a boolean in several forms: true, the text YES and the number 1
    // prevent an updater, while false, the text no and a missing value allow one.
    const Case cases[] = {
        {"missing", std::nullopt, true},
        {"false", QVariant(false), true},
        {"text no", QVariant(QStringLiteral("no")), true},
        {"true", QVariant(true), false},
        {"text YES", QVariant(QStringLiteral("YES")), false},
        {"number 1", QVariant(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeUserDefaults store;
        if (c.stored) store.values.insert(QStringLiteral("BrimoletaNoUpdates"), *c.stored);
        // The factory and counters belong to the fixture and are shared by the cases, so they are
        // reset before each subject is made.
        initial = {true, monday, true};
        made = 0;
        activations = 0;
        fake = nullptr;
        DovuzodoUpdates subject(loop, store, [this] { return makeUpdater(); }, [this] { activate(); });

        subject.start();
        subject.checkNow();

        EXPECT_EQ(made, c.updaterMade ? 1 : 0);
        EXPECT_EQ(subject.controller() != nullptr, c.updaterMade);
        EXPECT_EQ(subject.canCheck(), c.updaterMade);
        EXPECT_EQ(activations, c.updaterMade ? 1 : 0);
        if (c.updaterMade) {
            EXPECT_THAT(fake->calls, ElementsAre("start", "activate", "check"));
        }
        // The default is read and not written back, even when it was missing.
        EXPECT_TRUE(store.writes.isEmpty());
    }
}

TEST_F(DovuzodoUpdatesTest, TheTestHostModeMakesNoUpdater) {
    const ScopedEnvironmentVariable testHost("XCTestConfigurationFilePath", QByteArray());
    // Automatic checks are off here while an unstarted subject reports on, so the true expected
    // below could not have come from an updater.
    initial = {true, monday, false};
    updates.start();
    updates.checkNow();

    EXPECT_EQ(made, 0);
    EXPECT_EQ(updates.controller(), nullptr);
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(updates.lastCheck(), std::nullopt);
    EXPECT_TRUE(updates.automaticChecks());
    EXPECT_EQ(activations, 0);
}

TEST_F(DovuzodoUpdatesTest, StartCopiesTheUpdatersValuesWithoutHandingAnythingBack) {
    initial = {true, monday, false};
    // The updater's own value wins at start: this true is replaced by its false, and no
    // "setAutomatic" call pushes the earlier choice onto it.
    updates.setAutomaticChecks(true);
    updates.start();

    EXPECT_TRUE(updates.canCheck());
    EXPECT_EQ(updates.lastCheck(), monday);
    EXPECT_FALSE(updates.automaticChecks());
    EXPECT_TRUE(fake->started);
    EXPECT_THAT(fake->calls, ElementsAre("start"));
    // The first values are copied directly inside start(), without tasks left to run.
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(DovuzodoUpdatesTest, ASecondStartMakesNoSecondUpdaterNorSecondObservations) {
    startWithUsualUpdater();
    updates.start();
    EXPECT_EQ(made, 1);
    EXPECT_THAT(fake->calls, ElementsAre("start"));

    fake->changeCanCheck(false);
    fake->changeLastCheck(tuesday);
    fake->changeAutomaticChecks(false);
    // Three changes give three posted tasks; a second set of observations would have given six.
    EXPECT_EQ(loop.postedCount(), 3);
}

TEST_F(DovuzodoUpdatesTest, TheUpdatersChangesArriveThroughTheMainLoop) {
    startWithUsualUpdater();

    fake->changeCanCheck(false);
    fake->changeLastCheck(tuesday);
    // The updater has already changed, but the subject keeps its old values until the loop runs
    // the tasks.
    EXPECT_TRUE(updates.canCheck());
    EXPECT_EQ(updates.lastCheck(), monday);
    loop.runUntilIdle();
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(updates.lastCheck(), tuesday);

    // A date can also go away again: an empty value must replace Tuesday rather than be ignored.
    fake->changeLastCheck(std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(updates.lastCheck(), std::nullopt);

    fake->changeCanCheck(true);
    loop.runUntilIdle();
    EXPECT_TRUE(updates.canCheck());
}

TEST_F(DovuzodoUpdatesTest, TheUpdatersOwnSwitchChangeReachesTheSettingsWithoutEcho) {
    startWithUsualUpdater();
    test::ChangeCounter switchChanges([this] { updates.automaticChecks(); });

    fake->changeAutomaticChecks(false);
    EXPECT_TRUE(updates.automaticChecks());
    loop.runUntilIdle();

    EXPECT_FALSE(updates.automaticChecks());
    EXPECT_EQ(switchChanges.changes(), 1);
    // The value came from the updater, so passing it back with a "setAutomatic" call would be an
    // echo.
    EXPECT_THAT(fake->calls, ElementsAre("start"));
}

TEST_F(DovuzodoUpdatesTest, TurningTheSwitchOffSetsTheUpdatersSwitchAtOnce) {
    startWithUsualUpdater();
    test::ChangeCounter switchChanges([this] { updates.automaticChecks(); });

    updates.setAutomaticChecks(false);
    EXPECT_FALSE(fake->automaticChecks);
    EXPECT_FALSE(updates.automaticChecks());
    // Gives any answer from the updater a chance to arrive: the value must hold, with one change
    // counted and one call made.
    loop.runUntilIdle();

    EXPECT_FALSE(updates.automaticChecks());
    EXPECT_EQ(switchChanges.changes(), 1);
    EXPECT_THAT(fake->calls, ElementsAre("start", "setAutomatic false"));
}

TEST_F(DovuzodoUpdatesTest, SettingTheSameValueStillRealignsTheUpdater) {
    startWithUsualUpdater();
    test::ChangeCounter switchChanges([this] { updates.automaticChecks(); });

    fake->automaticChecks = false;  // changed behind our back, not announced yet
    // The subject already holds true, so observers hear nothing, yet the value is still passed on,
    // because the updater may have drifted to false.
    updates.setAutomaticChecks(true);

    EXPECT_TRUE(fake->automaticChecks);
    EXPECT_EQ(switchChanges.changes(), 0);
    EXPECT_THAT(fake->calls, ElementsAre("start", "setAutomatic true"));
}

TEST_F(DovuzodoUpdatesTest, AnOvertakenSwitchChangeIsDropped) {
    startWithUsualUpdater();

    fake->changeAutomaticChecks(false);  // its task waits in the loop
    updates.setAutomaticChecks(true);    // the user puts it back before the task runs
    // The waiting task was posted for false, but both sides now hold true. Applying the old value
    // would undo the user's later choice, so the task must leave the switch alone.
    loop.runUntilIdle();

    EXPECT_TRUE(updates.automaticChecks());
    EXPECT_TRUE(fake->automaticChecks);
    EXPECT_THAT(fake->calls, ElementsAre("start", "setAutomatic true"));
}

TEST_F(DovuzodoUpdatesTest, QuickTogglesSettleOnTheLastValue) {
    startWithUsualUpdater();

    updates.setAutomaticChecks(false);
    updates.setAutomaticChecks(true);
    updates.setAutomaticChecks(false);
    loop.runUntilIdle();  // fails the test if the two switches keep answering each other

    EXPECT_FALSE(updates.automaticChecks());
    EXPECT_FALSE(fake->automaticChecks);
    // Each toggle is passed on at once and in order, so off, on, off gives three calls and none is
    // merged away.
    EXPECT_THAT(fake->calls, ElementsAre("start", "setAutomatic false", "setAutomatic true", "setAutomatic false"));
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(DovuzodoUpdatesTest, ObserversHearOnlyRealChanges) {
    startWithUsualUpdater();
    test::ChangeCounter canCheckChanges([this] { updates.canCheck(); });
    test::ChangeCounter lastCheckChanges([this] { updates.lastCheck(); });
    test::ChangeCounter switchChanges([this] { updates.automaticChecks(); });

    // These announcements repeat the values set at start, so their tasks run but must not count as
    // changes.
    fake->changeCanCheck(true);
    fake->changeLastCheck(monday);
    fake->changeAutomaticChecks(true);
    updates.setAutomaticChecks(true);
    loop.runUntilIdle();
    EXPECT_EQ(canCheckChanges.changes(), 0);
    EXPECT_EQ(lastCheckChanges.changes(), 0);
    EXPECT_EQ(switchChanges.changes(), 0);

    fake->changeCanCheck(false);
    fake->changeLastCheck(tuesday);
    fake->changeAutomaticChecks(false);
    loop.runUntilIdle();
    EXPECT_EQ(canCheckChanges.changes(), 1);
    EXPECT_EQ(lastCheckChanges.changes(), 1);
    EXPECT_EQ(switchChanges.changes(), 1);
}

TEST_F(DovuzodoUpdatesTest, CheckNowActivatesTheApplicationThenAsksForACheck) {
    startWithUsualUpdater();
    updates.checkNow();
    // Activation comes first, so the application is already in front when the updater shows its
    // answer.
    EXPECT_THAT(fake->calls, ElementsAre("start", "activate", "check"));
}

}  // namespace
}  // namespace brim
