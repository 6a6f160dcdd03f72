// The shortcut service on the real key-grab backend and the Qt main loop, pressed from outside
// through xdotool.
#include <gmock/gmock.h>

#include "app/hot_key_service.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/x11/x11_hot_keys.h"
#include "support/hot_key_service_printers.h"
#include "support/recording_log.h"
#include "support/x11_desktop.h"

namespace brim {
namespace {

using ::testing::ElementsAre;
using namespace test;
using Action = HotKeyService::Action;
using Result = HotKeyService::RegistrationResult;

class HotKeyServiceX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        service.onAction = [this](Action action) { received.append(action); };
        // Control-Option-P shows or hides all notes; here it is also the sentinel of settle().
        ASSERT_EQ(service.registerHotKey(HotKeyCombo::defaultToggleAll(), Action::toggleAll), Result::registered());
    }

    // Presses Control-Option-P and waits for its action. The server delivers presses in order and
    // the loop runs the actions in order, so every earlier press that was going to arrive has
    // arrived by then.
    void settle() {
        const auto sentinels = [this] { return received.count(Action::toggleAll); };
        const qsizetype before = sentinels();
        pressKeys(QStringLiteral("ctrl+alt+p"));
        ASSERT_TRUE(waitUntil([&] { return sentinels() > before; })) << "the sentinel press never arrived";
        received.removeAll(Action::toggleAll);
    }

    X11HotKeys hotKeys;
    QtMainLoop loop;
    RecordingLogSink log;
    HotKeyService service{hotKeys, loop, &log};
    QList<Action> received;
};

TEST_F(HotKeyServiceX11Test, APressRunsTheActionOnce) {
    ASSERT_EQ(service.registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    pressKeys(QStringLiteral("ctrl+alt+n"));
    ASSERT_TRUE(waitUntil([&] { return received.contains(Action::newNote); }));
    settle();
    EXPECT_THAT(received, ElementsAre(Action::newNote));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(HotKeyServiceX11Test, ACombinationHeldByAnotherClientIsUnavailable) {
    OtherClient other;
    ASSERT_TRUE(other.connected());
    ASSERT_EQ(other.grab(xKeyN, xControlAlt), 0);

    EXPECT_EQ(service.registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote),
              Result::unavailable(hotKeyStatus::alreadyTaken));
    pressKeys(QStringLiteral("ctrl+alt+n"));
    settle();
    EXPECT_THAT(received, ElementsAre());
}

TEST_F(HotKeyServiceX11Test, AfterUnregisterAllAPressDoesNothing) {
    ASSERT_EQ(service.registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    service.unregisterAll();

    ASSERT_EQ(service.registerHotKey(HotKeyCombo::defaultToggleAll(), Action::toggleAll), Result::registered());
    pressKeys(QStringLiteral("ctrl+alt+n"));
    settle();
    EXPECT_THAT(received, ElementsAre());

    EXPECT_TRUE(isFreeOnServer(xKeyN, xControlAlt)) << "the keys are free on the server again";
}

TEST_F(HotKeyServiceX11Test, ANewCombinationTakesOverFromTheOldOne) {
    ASSERT_EQ(service.registerHotKey(HotKeyCombo::defaultNewNote(), Action::newNote), Result::registered());
    const HotKeyCombo controlShiftN{45, hotKeyModifier::control | hotKeyModifier::shift, QStringLiteral("N")};
    ASSERT_EQ(service.registerHotKey(controlShiftN, Action::newNote), Result::registered());

    pressKeys(QStringLiteral("ctrl+alt+n"));
    pressKeys(QStringLiteral("ctrl+shift+n"));
    settle();
    EXPECT_THAT(received, ElementsAre(Action::newNote));
}

}  // namespace
}  // namespace brim
