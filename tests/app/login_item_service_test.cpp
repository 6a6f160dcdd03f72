/*
 * Drives a LoginItemService over a fake port and a recording log, and checks its three flags after
 * refreshes, successful changes and failed ones. A test sets the port's status or arms a failure
 * first, then calls refresh() or setEnabled() and compares the flags as one Flags value. The
 * port's call list and the log's lines show what the service did on the way. Notifications are
 * counted through observeFlags(), which has to be armed before the change it is to catch.
 */
#include <gmock/gmock.h>

#include "app/login_item_service.h"
#include "support/fake_login_item.h"
#include "support/qstring_printer.h"
#include "support/recording_log.h"

namespace brim {
namespace {

using ::testing::ElementsAre;

struct Flags {
    bool isEnabled;
    bool requiresApproval;
    bool lastChangeFailed;
    friend bool operator==(const Flags&, const Flags&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Flags& f) {
        return os << "{isEnabled " << f.isEnabled << ", requiresApproval " << f.requiresApproval
                  << ", lastChangeFailed " << f.lastChangeFailed << "}";
    }
};

class LoginItemServiceTest : public ::testing::Test {
protected:
    // Takes the service as a parameter so that a test can also read one it built itself, as the
    // first test does with `fresh`.
    static Flags flagsOf(const LoginItemService& s) {
        return {s.isEnabled(), s.requiresApproval(), s.lastChangeFailed()};
    }
    Flags flags() const { return flagsOf(service); }

    // Arms one observation of all three flags; returns the counter of its notifications.
    std::shared_ptr<int> observeFlags() {
        // The counter is shared because the callback keeps its own copy of the pointer and may run
        // after this function has returned.
        auto notifications = std::make_shared<int>(0);
        withObservationTracking([this] { return flags(); }, [notifications] { ++*notifications; });
        return notifications;
    }

    static test::LogLine failureLine(const char* description) {
        return {LogLevel::error, QStringLiteral("login"),
                QStringLiteral("Ouverture à la connexion : échec (%1)").arg(QString::fromUtf8(description))};
    }

    // Declared before `service`, which is built from the port and the log; members are destroyed
    // in reverse order, so both outlive it.
    test::FakeLoginItem port;
    test::RecordingLogSink log;
    LoginItemService service{port, &log};
};

TEST_F(LoginItemServiceTest, StartsWithEveryFlagFalseAndReadsNothing) {
    // With this status, a constructor that read the port would turn isEnabled on and leave an
    // entry in port.calls.
    port.currentStatus = LoginItemStatus::enabled;
    LoginItemService fresh(port, &log);
    EXPECT_EQ(flagsOf(fresh), (Flags{false, false, false}));
    EXPECT_TRUE(port.calls.isEmpty());
}

TEST_F(LoginItemServiceTest, RefreshMirrorsTheStatus) {
    struct Case {
        const char* name;
        LoginItemStatus status;
        Flags expected;
    };
    // The rows share one service, so their order matters: "requires approval" must also clear the
    // isEnabled left by the row before, and the last row turns it on again from all false.
    const Case cases[] = {
        {"enabled", LoginItemStatus::enabled, {true, false, false}},
        {"requires approval", LoginItemStatus::requiresApproval, {false, true, false}},
        {"not registered", LoginItemStatus::notRegistered, {false, false, false}},
        {"not found", LoginItemStatus::notFound, {false, false, false}},
        {"enabled again", LoginItemStatus::enabled, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.currentStatus = c.status;
        service.refresh();
        EXPECT_EQ(flags(), c.expected);
    }
}

TEST_F(LoginItemServiceTest, TurningOnAndOff) {
    service.setEnabled(true);
    EXPECT_EQ(flags(), (Flags{true, false, false}));
    service.setEnabled(false);
    EXPECT_EQ(flags(), (Flags{false, false, false}));
    // A status read follows each change, so the flags come from the port's answer and not from the
    // value asked for.
    EXPECT_THAT(port.calls, ElementsAre(QStringLiteral("register"), QStringLiteral("status"),
                                        QStringLiteral("unregister"), QStringLiteral("status")));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(LoginItemServiceTest, TurningOnThatNeedsApproval) {
    port.statusAfterRegistration = LoginItemStatus::requiresApproval;
    service.setEnabled(true);
    EXPECT_EQ(flags(), (Flags{false, true, false}));
}

TEST_F(LoginItemServiceTest, AFailedRegistrationIsLoggedAndTheSwitchFallsBack) {
    port.registrationFailure = LoginItemError{QStringLiteral("autostart folder not writable")};
    service.setEnabled(true);
    EXPECT_EQ(flags(), (Flags{false, false, true}));
    EXPECT_THAT(log.lines, ElementsAre(failureLine("autostart folder not writable")));
}

TEST_F(LoginItemServiceTest, AFailedUnregistrationKeepsTheRealStatus) {
    port.currentStatus = LoginItemStatus::enabled;
    service.refresh();
    port.unregistrationFailure = LoginItemError{QStringLiteral("é: permission denied")};
    service.setEnabled(false);
    EXPECT_EQ(flags(), (Flags{true, false, true}));
    EXPECT_THAT(log.lines, ElementsAre(failureLine("é: permission denied")));
}

TEST_F(LoginItemServiceTest, AFailureStaysRaisedUntilAChangeSucceeds) {
    port.registrationFailure = LoginItemError{QStringLiteral("first")};
    service.setEnabled(true);
    ASSERT_TRUE(service.lastChangeFailed());

    service.refresh();
    EXPECT_TRUE(service.lastChangeFailed()) << "a refresh does not clear it";

    // Nothing disarms the failure here, so the fake has to use it up on the first attempt; this
    // second one succeeds and clears the flag without adding a log line.
    service.setEnabled(true);
    EXPECT_EQ(flags(), (Flags{true, false, false}));
    EXPECT_EQ(log.lines.size(), 1);
}

TEST_F(LoginItemServiceTest, AChangeMadeOutsideShowsAtTheNextRefresh) {
    service.refresh();
    port.currentStatus = LoginItemStatus::enabled;
    EXPECT_FALSE(service.isEnabled());
    service.refresh();
    EXPECT_TRUE(service.isEnabled());
}

TEST_F(LoginItemServiceTest, ObserversHearOnlyRealChanges) {
    port.currentStatus = LoginItemStatus::enabled;
    auto first = observeFlags();
    service.refresh();
    EXPECT_EQ(*first, 1);

    auto second = observeFlags();
    service.refresh();
    EXPECT_EQ(*second, 0) << "refreshing without a change in the system notifies nobody";

    // A successful change while nothing failed before: still nothing new.
    service.setEnabled(true);
    EXPECT_EQ(*second, 0);

    port.unregistrationFailure = LoginItemError{QStringLiteral("busy")};
    // isEnabled stays true through the failure, so the single notification comes from
    // lastChangeFailed alone.
    service.setEnabled(false);
    EXPECT_EQ(*second, 1);
    EXPECT_EQ(flags(), (Flags{true, false, true}));
}

}  // namespace
}  // namespace brim
