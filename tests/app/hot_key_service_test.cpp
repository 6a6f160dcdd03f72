/*
 * Checks the service that turns global shortcuts into two actions, toggleAll and newNote, over a
 * fake port standing for the system. A registration passes an acceptance rule, then the system's
 * own list, then the port, and its outcome is returned to the caller. Presses come back as events
 * with a signature and an id; the service answers at once whether it takes them and runs the
 * action later from the main loop. Much of the file is about that delay, since a registration or
 * the service itself may be gone before the task runs.
 */
#include <gmock/gmock.h>

#include <memory>

#include "app/hot_key_service.h"
#include "support/fake_hot_keys.h"
#include "support/hot_key_service_printers.h"
#include "support/manual_main_loop.h"
#include "support/qstring_printer.h"
#include "support/recording_log.h"

namespace brim {
namespace {

using namespace hotKeyModifier;
using ::testing::ElementsAre;
using Action = HotKeyService::Action;
using Result = HotKeyService::RegistrationResult;

constexpr quint32 keyK = 40;
constexpr quint32 keyN = 45;
constexpr quint32 keyP = 35;
// Marks events as belonging to this service; it is compared together with the id when an event
// arrives.
constexpr quint32 signature = fourCharCode("BRML");

HotKeyCombo combo(quint32 keyCode, quint32 modifiers, const char* label) {
    return HotKeyCombo{keyCode, modifiers, QString::fromLatin1(label)};
}

class HotKeyServiceTest : public ::testing::Test {
protected:
    // Set in the constructor body, when all members exist, including the list declared after the
    // service.
    HotKeyServiceTest() { service->onAction = [this](Action a) { actions.append(a); }; }

    // Gives the action numbers, 1 for toggleAll and 2 for newNote. They differ from the references
    // that the port hands out for each registration.
    QList<quint32> registeredIds() const {
        QList<quint32> ids;
        for (const auto& r : fake.registrations) ids << r.id.id;
        return ids;
    }

    test::FakeHotKeys fake;
    test::ManualMainLoop loop;
    test::RecordingLogSink log;
    // Held by pointer so that a test can destroy the service while the fake port and the loop live
    // on.
    std::unique_ptr<HotKeyService> service = std::make_unique<HotKeyService>(fake, loop, &log);
    QList<Action> actions;
};

TEST_F(HotKeyServiceTest, InstallsItsHandlerQuietly) {
    EXPECT_THAT(fake.calls, ElementsAre(QStringLiteral("install")));
    EXPECT_TRUE(fake.isEventHandlerInstalled());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(HotKeyServiceTest, RegistersUnderTheSignatureWithTheActionAsId) {
    EXPECT_EQ(service->registerHotKey(HotKeyCombo::defaultToggleAll(), Action::toggleAll), Result::registered());
    EXPECT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    // An entry lists key code, modifier mask, signature and action id. The mask 6144 is Control
    // and Option together: 4096 for Control, as in the "register 40 4096" lines further down, plus
    // 2048 for Option.
    EXPECT_THAT(fake.calls, ElementsAre(QStringLiteral("install"), QStringLiteral("register 35 6144 BRML 1"),
                                        QStringLiteral("register 45 6144 BRML 2")));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(HotKeyServiceTest, TellsThePortWhatEachActionDoesInTheCataloguesWords) {
    // The descriptions are there before any shortcut is registered, keyed by the same action
    // numbers as the ids.
    EXPECT_EQ(fake.descriptions.value(1), QStringLiteral("Afficher ou masquer toutes les notes"));
    EXPECT_EQ(fake.descriptions.value(2), QStringLiteral("Créer une note"));
}

// A desktop that asks the user settles a registration after it was made.
TEST_F(HotKeyServiceTest, ALaterOutcomeReachesTheOwnerOnlyWhileItsRegistrationLives) {
    QList<std::pair<Action, Result>> changes;
    service->onRegistrationChange = [&](Action a, Result r) { changes.append({a, r}); };
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultToggleAll(), Action::toggleAll), Result::registered());
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    // The references are copied now, because the fake's list changes as registrations are removed.
    const HotKeyRef toggleAll = fake.registrations[0].reference;
    const HotKeyRef newNote = fake.registrations[1].reference;

    // The registration was accepted when made; the refusal comes afterwards. The later ok restores
    // it, so one registration may report more than one outcome, in the order they were settled.
    fake.settle(newNote, hotKeyStatus::alreadyTaken);
    EXPECT_TRUE(changes.isEmpty()) << "told in a task of its own";
    loop.runUntilIdle();
    fake.settle(newNote, hotKeyStatus::ok);
    loop.runUntilIdle();
    EXPECT_EQ(changes, (QList<std::pair<Action, Result>>{{Action::newNote, Result::unavailable(hotKeyStatus::alreadyTaken)},
                                                         {Action::newNote, Result::registered()}}));

    // An outcome about a registration that is gone, or that goes before the task runs, is dropped;
    // so is one about a reference the service never had.
    changes.clear();
    // Settled while its registration still lives, but unregisterAll() runs before the task does,
    // so the check has to be made when the task runs and not just when it is posted.
    fake.settle(toggleAll, hotKeyStatus::internalError);
    service->unregisterAll();
    // Here the registration is already gone when the outcome comes in, the reverse order of the
    // line above.
    fake.settle(newNote, hotKeyStatus::internalError);
    fake.settle(HotKeyRef{99}, hotKeyStatus::internalError);
    loop.runUntilIdle();
    EXPECT_TRUE(changes.isEmpty());

    // Nor does anything arrive once the service is gone.
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    // This task is already waiting when the service is destroyed, so it must notice that its owner
    // is gone instead of calling into it.
    fake.settle(fake.registrations[0].reference, hotKeyStatus::internalError);
    service.reset();
    loop.runUntilIdle();
    // Destroying the service leaves the registration in the fake, so index 0 still exists. The
    // outcome no longer has a receiver, and no task may be posted.
    fake.settle(fake.registrations[0].reference, hotKeyStatus::internalError);
    EXPECT_EQ(loop.pendingCount(), 0);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(HotKeyServiceTest, APressRunsItsActionOnceAfterTheEventWasHandled) {
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultToggleAll(), Action::toggleAll), Result::registered());
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());

    // The answer ok means that the event was taken, which is decided before the action has run.
    EXPECT_EQ(fake.press(keyN, control | option), hotKeyStatus::ok);
    EXPECT_TRUE(actions.isEmpty()) << "the action must not run inside the event handling";
    loop.runUntilIdle();
    EXPECT_THAT(actions, ElementsAre(Action::newNote));

    EXPECT_EQ(fake.press(keyP, control | option), hotKeyStatus::ok);
    loop.runUntilIdle();
    EXPECT_THAT(actions, ElementsAre(Action::newNote, Action::toggleAll));
}

TEST_F(HotKeyServiceTest, TheAcceptanceRuleDecidesBeforeAnythingIsAsked) {
    struct Case {
        const char* name;
        std::optional<HotKeyCombo> combo;
        Result expected;
    };
    // In these rows a combination is accepted if it has Control, or Option together with Command.
    // Shift changes nothing: Control-Shift-K passes and Option-Shift-K does not.
    const Case cases[] = {
        {"none", std::nullopt, Result::disabled()},
        {"Command-Shift-K", combo(keyK, command | shift, "K"), Result::disabled()},
        {"K alone", combo(keyK, 0, "K"), Result::disabled()},
        {"Shift-K", combo(keyK, shift, "K"), Result::disabled()},
        {"Option-K", combo(keyK, option, "K"), Result::disabled()},
        {"Option-Shift-K", combo(keyK, option | shift, "K"), Result::disabled()},
        {"Command-K", combo(keyK, command, "K"), Result::disabled()},
        {"Control-K", combo(keyK, control, "K"), Result::registered()},
        {"Control-Shift-K", combo(keyK, control | shift, "K"), Result::registered()},
        {"Option-Command-K", combo(keyK, option | command, "K"), Result::registered()},
        {"Control-Command-K", combo(keyK, control | command, "K"), Result::registered()},
        {"Option-Shift-Command-K", combo(keyK, option | shift | command, "K"), Result::registered()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so the count shows whether this one call consulted the system's
        // list.
        fake.systemHotKeyReads = 0;
        EXPECT_EQ(service->registerHotKey(c.combo, Action::newNote), c.expected);
        const bool registered = c.expected == Result::registered();
        // The cases share one action, so an accepted combination replaces the one before it and
        // the count stays at 1, while a refused one also removes what was registered and gives 0.
        EXPECT_EQ(fake.registrations.size(), registered ? 1 : 0);
        // A refused combination reaches neither the system's list nor the port.
        EXPECT_EQ(fake.systemHotKeyReads, registered ? 1 : 0);
    }
}

TEST_F(HotKeyServiceTest, NoneRemovesTheActionsShortcutAndOnlyThat) {
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultToggleAll(), Action::toggleAll), Result::registered());
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());

    EXPECT_EQ(service->registerHotKey(std::nullopt, Action::newNote), Result::disabled());
    // Id 1 is toggleAll, which must survive the removal of newNote.
    EXPECT_THAT(registeredIds(), ElementsAre(1u));
    EXPECT_EQ(fake.press(keyN, control | option), hotKeyStatus::eventNotHandled);
    loop.runUntilIdle();
    EXPECT_TRUE(actions.isEmpty());
}

TEST_F(HotKeyServiceTest, ANewCombinationReplacesTheOldOneFirst) {
    ASSERT_EQ(service->registerHotKey(combo(keyK, control, "K"), Action::newNote), Result::registered());
    // The same combination again: it would clash with itself unless the old one went first.
    EXPECT_EQ(service->registerHotKey(combo(keyK, control, "K"), Action::newNote), Result::registered());
    EXPECT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    // The last number of a "register" entry is the action id, always 2 here, while the number
    // after "unregister" is the port's reference, which grows with each registration. Every
    // removal comes before the registration that replaces it.
    EXPECT_THAT(fake.calls, ElementsAre(QStringLiteral("install"), QStringLiteral("register 40 4096 BRML 2"),
                                        QStringLiteral("unregister 1"), QStringLiteral("register 40 4096 BRML 2"),
                                        QStringLiteral("unregister 2"), QStringLiteral("register 45 6144 BRML 2")));
    ASSERT_EQ(fake.registrations.size(), 1);
    EXPECT_EQ(fake.registrations[0].keyCode, keyN);
}

TEST_F(HotKeyServiceTest, AnEnabledSystemShortcutReservesTheCombination) {
    struct Case {
        const char* name;
        SystemHotKey system;
        Result expected;
    };
    // A row reserves the combination when it is enabled and both key and modifiers agree. The
    // extra 0x20000 in the second row is ignored, whereas an added Shift counts as a different
    // combination and leaves the shortcut free.
    const Case cases[] = {
        {"same key and modifiers", {keyN, control | option, true}, Result::reservedBySystem()},
        {"other bits of the system's mask are ignored", {keyN, control | option | 0x20000, true},
         Result::reservedBySystem()},
        {"disabled system shortcut", {keyN, control | option, false}, Result::registered()},
        {"other modifiers", {keyN, control | option | shift, true}, Result::registered()},
        {"other key", {keyP, control | option, true}, Result::registered()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.systemKeys = {c.system};
        EXPECT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), c.expected);
        // A registration left by an earlier case would show here: a reserved combination must end
        // with none.
        EXPECT_EQ(fake.registrations.size(), c.expected == Result::registered() ? 1 : 0);
    }
}

TEST_F(HotKeyServiceTest, TheSystemListIsReadAfreshForEachRegistration) {
    EXPECT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    fake.systemKeys = {SystemHotKey{keyN, control | option, true}};
    // The same request succeeds and then fails because the list changed in between, so a list
    // remembered from the first call would give the wrong answer. The failed attempt does not
    // bring the earlier shortcut back.
    EXPECT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::reservedBySystem());
    EXPECT_TRUE(fake.registrations.isEmpty()) << "the earlier shortcut is gone";
}

TEST_F(HotKeyServiceTest, ARefusedRegistrationLeavesTheActionWithoutShortcut) {
    struct Case {
        const char* name;
        HotKeyStatus refusal;
        Result expected;
    };
    // In the last row the port reports success but gives no reference. Such a shortcut could never
    // be removed again, so it counts as unavailable, with the ok status 0 as its reason.
    const Case cases[] = {
        {"taken", hotKeyStatus::alreadyTaken, Result::unavailable(hotKeyStatus::alreadyTaken)},
        {"no such key", hotKeyStatus::unsupportedKey, Result::unavailable(hotKeyStatus::unsupportedKey)},
        {"success without a reference", hotKeyStatus::ok, Result::unavailable(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
        // The refusal holds for one registration, which is why the first one in the next case
        // succeeds again. The old shortcut is removed before the port is asked, so after a refusal
        // neither the old nor the new one remains.
        fake.refuseNextRegistration(c.refusal);
        EXPECT_EQ(service->registerHotKey(combo(keyK, control, "K"), Action::newNote), c.expected);
        EXPECT_TRUE(fake.registrations.isEmpty());
        EXPECT_EQ(fake.press(keyN, control | option), hotKeyStatus::eventNotHandled);
        // Nothing is left to unregister either.
        fake.calls.clear();
        // A reference kept from the removed or the refused registration would show up here as an
        // "unregister" call.
        service->unregisterAll();
        EXPECT_TRUE(fake.calls.isEmpty());
    }
    EXPECT_TRUE(log.lines.isEmpty()) << "a refused registration is only reported to the caller";
}

TEST_F(HotKeyServiceTest, TheSameCombinationForBothActionsIsUnavailableForTheSecond) {
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::toggleAll), Result::registered());
    // The clash is found by the port, as the system's list is empty here. The first owner,
    // toggleAll with id 1, keeps the combination.
    EXPECT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote),
              Result::unavailable(hotKeyStatus::alreadyTaken));
    EXPECT_THAT(registeredIds(), ElementsAre(1u));
}

TEST_F(HotKeyServiceTest, UnregisterAllRemovesBothInOrder) {
    service->unregisterAll();
    EXPECT_THAT(fake.calls, ElementsAre(QStringLiteral("install"))) << "nothing registered, nothing to do";

    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultToggleAll(), Action::toggleAll), Result::registered());
    fake.calls.clear();
    service->unregisterAll();
    // toggleAll (reference 2) before newNote (reference 1), whatever the order of registration.
    EXPECT_THAT(fake.calls, ElementsAre(QStringLiteral("unregister 2"), QStringLiteral("unregister 1")));
    EXPECT_TRUE(fake.registrations.isEmpty());

    fake.calls.clear();
    service->unregisterAll();
    EXPECT_TRUE(fake.calls.isEmpty());
}

TEST_F(HotKeyServiceTest, TakesOnlyItsOwnEvents) {
    struct Case {
        const char* name;
        HotKeyID id;
        HotKeyStatus status;
        QList<Action> actions;
    };
    // Nothing is registered in this test, so the decision rests on signature and id alone. Only
    // ids 1 and 2 name an action; 0 and 3 lie just outside and are left for other handlers.
    const Case cases[] = {
        {"BRML 1", {signature, 1}, hotKeyStatus::ok, {Action::toggleAll}},
        {"BRML 2", {signature, 2}, hotKeyStatus::ok, {Action::newNote}},
        {"another application's signature", {fourCharCode("XMPL"), 1}, hotKeyStatus::eventNotHandled, {}},
        {"BRML 3", {signature, 3}, hotKeyStatus::eventNotHandled, {}},
        {"BRML 0", {signature, 0}, hotKeyStatus::eventNotHandled, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions.clear();
        EXPECT_EQ(fake.deliver(c.id), c.status);
        loop.runUntilIdle();
        // The list is compared after the loop has run, so an event that was turned down must not
        // have left a task behind either.
        EXPECT_EQ(actions, c.actions);
    }
}

TEST_F(HotKeyServiceTest, APressWithoutCallbackDoesNothing) {
    service->onAction = nullptr;
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    // The event is still taken although nobody listens, and the missing callback must not be
    // called when the loop runs.
    EXPECT_EQ(fake.press(keyN, control | option), hotKeyStatus::ok);
    loop.runUntilIdle();
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(HotKeyServiceTest, APressDoesNothingOnceTheServiceIsGone) {
    ASSERT_EQ(service->registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    // Pressed while the service lives, handed over after it is gone.
    EXPECT_EQ(fake.press(keyN, control | option), hotKeyStatus::ok);
    // The press has been accepted and its task is waiting; running it now must not touch the
    // destroyed service.
    service.reset();
    loop.runUntilIdle();
    EXPECT_TRUE(actions.isEmpty());

    // Pressed after: the registration is still there, but nobody takes the press.
    EXPECT_EQ(fake.registrations.size(), 1);
    // The handler went with the service, so the port finds nobody to take the event, and no task
    // is posted.
    EXPECT_EQ(fake.press(keyN, control | option), hotKeyStatus::eventNotHandled);
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST(HotKeyServiceWithoutHandlerTest, IsLoggedAndNoRegistrationClaimsToWork) {
    test::FakeHotKeys fake;
    // Set before the service is built, because the handler is installed in its constructor.
    fake.installStatus = hotKeyStatus::internalError;
    test::ManualMainLoop loop;
    test::RecordingLogSink log;
    HotKeyService service(fake, loop, &log);

    EXPECT_THAT(log.lines, ElementsAre(test::LogLine{LogLevel::error, QStringLiteral("hotkeys"),
                                                     QStringLiteral("InstallEventHandler a échoué (statut -9868)")}));

    // The combination is acceptable and free, so what remains is the failed handler, and its
    // status is given as the reason.
    EXPECT_EQ(service.registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote),
              Result::unavailable(hotKeyStatus::internalError));
    EXPECT_TRUE(fake.registrations.isEmpty()) << "no key is held for a press that cannot arrive";
    // The other outcomes keep their meaning.
    EXPECT_EQ(service.registerHotKey(std::nullopt, Action::newNote), Result::disabled());
    fake.systemKeys = {SystemHotKey{keyN, control | option, true}};
    // The same combination gave internalError above, when the system's list was empty. Being
    // reserved therefore takes precedence over the missing handler, just as being disabled does.
    EXPECT_EQ(service.registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::reservedBySystem());
    // The failure is logged once, when the service is built, and not again for each registration
    // that it makes impossible.
    EXPECT_EQ(log.lines.size(), 1);
}

}  // namespace
}  // namespace brim
