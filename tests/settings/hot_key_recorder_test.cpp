/*
 * Drives a real HotKeyRecorder in a shown window and checks which key presses become shortcuts,
 * which are refused, and what ends a recording. A click starts it, a press sent to the native
 * window goes through the recorder, and the value is offered to Owner, whose answer decides
 * whether recording ends or goes on with a beep. Owner logs offers, beeps and start and stop
 * reports, so the tests can compare whole histories. Timers run on a manual loop that has to be
 * advanced by hand; only the keyboard focus test waits in real time.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <memory>
#include <optional>

#include "model/strings.h"
#include "platform/key_codes.h"
#include "platform/observation.h"
#include "settings/hot_key_recorder.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/kit_layout.h"
#include "support/manual_main_loop.h"

using namespace brim;
using namespace std::chrono_literals;

namespace {

// Stored positions of a few keys.
constexpr quint32 keyJ = 38, keyK = 40, key2 = 19, keyW = 13, keyF5 = 96, keyBackspace = 51, keyDelete = 117,
                  keyEscape = 53, keyShiftLeft = 0xFFFF;

// The modifiers as Qt reports them in a press. In the stored shortcut alt comes back as optionBit
// and super as commandBit.
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
                                super = Qt::MetaModifier;

// What the owner of a recorder keeps: the shortcut, and whether it takes a new one.
struct Owner {
    // The recorder reads this with get(), so a value set from outside reaches its face once the
    // loop has run. The tests read it with peek().
    Observable<std::optional<HotKeyCombo>> combo;
    // Takes everything unless a test replaces it. Returning false is the owner's refusal and
    // leaves combo as it was.
    std::function<bool(const std::optional<HotKeyCombo>&)> accepts = [](const auto&) { return true; };
    // Each value the recorder proposed, refused ones included; nullopt stands for a request to
    // clear.
    QList<std::optional<HotKeyCombo>> offered;
    QList<bool> recordingReports;
    // Can be shared by several owners to count the recordings under way. It points to a local of
    // the test, which is gone when TearDown stops the recorder, so a test that sets it has to end
    // with no recording going on.
    int* recordingCount = nullptr;
    int beeps = 0;

    // The callbacks capture this, so the Owner must stay in place and outlive the recorder it
    // makes.
    std::unique_ptr<HotKeyRecorder> make(KitEnvironment& env, QWidget* parent) {
        auto recorder = std::make_unique<HotKeyRecorder>(
            env, [this] { return combo.get(); },
            [this](const std::optional<HotKeyCombo>& value) {
                // Logged before the decision, so that a refusal by the owner can be told from a
                // press the recorder turned down by itself, which leaves the list empty.
                offered.append(value);
                if (!accepts(value)) return false;
                combo.set(value);
                return true;
            },
            [this](bool recording) {
                recordingReports.append(recording);
                if (recordingCount) *recordingCount += recording ? 1 : -1;
            },
            QStringLiteral("Créer une note"), parent);
        recorder->setBeep([this] { ++beeps; });
        return recorder;
    }
};

class HotKeyRecorderTest : public ::testing::Test {
protected:
    // The window has to be shown before a test begins: press() sends its events to windowHandle(),
    // which a top-level widget only has once its native window is created.
    HotKeyRecorderTest() {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        recorder = owner.make(env, &window);
        addKitWidget(*layout, recorder.get());
        window.show();
        loop.runUntilIdle();
    }

    // Stops whatever a test left recording, gives the closing animations three seconds to run out,
    // and then requires an empty loop: a timer still pending here means that something never
    // stops. It uses recorder, so a test that destroys it must make a new one.
    void TearDown() override {
        recorder->stopRecording();
        loop.advance(3s);
        EXPECT_EQ(loop.pendingCount(), 0);
    }

    // A key press as the window system delivers it: to the window, with the key's X key code.
    void press(quint32 position, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
        // The X key code goes in as the native scan code. A position outside the table, such as
        // 0xFFFF, is sent as 0.
        const std::optional<quint32> x = xKeycodeForKeyCode(position);
        QKeyEvent event(QEvent::KeyPress, key, modifiers, x.value_or(0), 0, 0, text);
        // Sent to the native window and not to a widget, so the press takes the whole route and
        // can be stopped before the widget sees it.
        QApplication::sendEvent(window.windowHandle(), &event);
        loop.runUntilIdle();
    }

    // Waits up to five real seconds, in slices of at most 20 ms. Focus changes come from the
    // window system, which the manual loop cannot bring forward.
    static bool waitFor(const std::function<bool()>& done) {
        QDeadlineTimer deadline(5000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // A toggle: it starts a recording, or stops the one in progress without a change.
    void click() {
        recorder->control().click();
        loop.runUntilIdle();
    }

    // Notes the key presses that get as far as the object it is installed on. Returning false lets
    // them continue, so watching does not alter the outcome. It writes to the caller's bool, which
    // must outlive it.
    class KeyWitness : public QObject {
    public:
        explicit KeyWitness(bool& seen) : seen_(seen) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) seen_ = true;
            return false;
        }

    private:
        bool& seen_;
    };

    // The order of these members is needed: env takes the loop, and the recorder's callbacks use
    // owner, so both must be built earlier and destroyed later.
    test::ManualMainLoop loop;
    KitEnvironment env{loop};
    Owner owner;
    QWidget window;
    // Declared after window, its Qt parent, so it is destroyed first and takes itself off the
    // parent's list of children. The other way round, the window would delete it and this pointer
    // would delete it again.
    std::unique_ptr<HotKeyRecorder> recorder;
};

HotKeyCombo combo(quint32 keyCode, quint32 modifiers, const char* label) {
    return HotKeyCombo{keyCode, modifiers, QString::fromUtf8(label)};
}

// Modifier bits of a stored shortcut, combined with or: Control-Alt is 0x1000 | 0x800 = 0x1800,
// and all four together make 0x1B00.
constexpr quint32 controlBit = 0x1000, optionBit = 0x800, shiftBit = 0x200, commandBit = 0x100;

}  // namespace

TEST_F(HotKeyRecorderTest, TakesAcceptedCombinationsAndBeepsAtTheOthers) {
    struct Case {
        const char* name;
        quint32 position;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<HotKeyCombo> expected;  // none: refused with a beep
    };
    // The accepted cases hold Control, or Alt together with Super. Shift may be added but does not
    // help: Alt-Shift-K and Shift-Super-K are refused like Alt-K and Super-K.
    const Case cases[] = {
        {"Control-Alt-K", keyK, Qt::Key_K, ctrl | alt, combo(keyK, controlBit | optionBit, "K")},
        {"Control-K", keyK, Qt::Key_K, ctrl, combo(keyK, controlBit, "K")},
        {"Control-Shift-K", keyK, Qt::Key_K, ctrl | shift, combo(keyK, controlBit | shiftBit, "K")},
        {"Control-Super-K", keyK, Qt::Key_K, ctrl | super, combo(keyK, controlBit | commandBit, "K")},
        {"Alt-Super-K", keyK, Qt::Key_K, alt | super, combo(keyK, optionBit | commandBit, "K")},
        {"Alt-Shift-Super-J", keyJ, Qt::Key_J, alt | shift | super, combo(keyJ, optionBit | shiftBit | commandBit, "J")},
        {"Control-Backspace", keyBackspace, Qt::Key_Backspace, ctrl, combo(keyBackspace, controlBit, "⌫")},
        {"Control-F5", keyF5, Qt::Key_F5, ctrl, combo(keyF5, controlBit, "F5")},
        // The label is what the layout's key types: é on the key of 2 of a French keyboard.
        {"Control-é", key2, Qt::Key_Eacute, ctrl, combo(key2, controlBit, "É")},
        {"K alone", keyK, Qt::Key_K, {}, std::nullopt},
        {"Shift-K", keyK, Qt::Key_K, shift, std::nullopt},
        {"Alt-K", keyK, Qt::Key_K, alt, std::nullopt},
        {"Alt-Shift-K", keyK, Qt::Key_K, alt | shift, std::nullopt},
        {"Super-K", keyK, Qt::Key_K, super, std::nullopt},
        {"Shift-Super-K", keyK, Qt::Key_K, shift | super, std::nullopt},
        // A key that has no place in the table of positions, and one that types nothing.
        {"Control and an unknown key", 0xFFFF, Qt::Key_K, ctrl, std::nullopt},
        {"Control-Insert", 114, Qt::Key_Insert, ctrl, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One owner and one recorder serve all the cases, so the shortcut and the logs are reset
        // for each.
        owner.combo.set(std::nullopt);
        owner.offered.clear();
        owner.beeps = 0;
        click();
        ASSERT_TRUE(recorder->isRecording());
        press(c.position, c.key, c.modifiers);
        if (c.expected) {
            EXPECT_EQ(owner.offered, QList<std::optional<HotKeyCombo>>{c.expected});
            EXPECT_EQ(owner.combo.peek(), c.expected);
            EXPECT_FALSE(recorder->isRecording());
            EXPECT_EQ(owner.beeps, 0);
        } else {
            // The recorder refuses these itself: the owner is not even asked, and recording goes
            // on so that the user can try again.
            EXPECT_TRUE(owner.offered.isEmpty());
            EXPECT_TRUE(recorder->isRecording());
            EXPECT_EQ(owner.beeps, 1);
        }
        // A refused case is still recording. Without this stop, the click of the next case would
        // end that recording instead of starting one.
        recorder->stopRecording();
    }
}

TEST_F(HotKeyRecorderTest, TheOwnersRefusalBeepsAndRecordingGoesOn) {
    // The new-note recorder offered the other action's shortcut.
    const HotKeyCombo toggleAll = HotKeyCombo::defaultToggleAll();
    // Stands for the check against the other action's shortcut; any other value passes.
    owner.accepts = [&](const std::optional<HotKeyCombo>& value) { return value != toggleAll; };
    click();
    press(35, Qt::Key_P, ctrl | alt);
    // Unlike a press without the needed modifiers, this one was offered, and the beep follows from
    // the owner's false.
    EXPECT_EQ(owner.offered, QList<std::optional<HotKeyCombo>>{toggleAll});
    EXPECT_EQ(owner.beeps, 1);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(owner.combo.peek(), std::nullopt);

    // No new click: the recording that survived the refusal takes this second combination.
    press(45, Qt::Key_N, ctrl | alt);
    EXPECT_EQ(owner.combo.peek(), HotKeyCombo::defaultNewNote());
    EXPECT_FALSE(recorder->isRecording());
    // A single start and a single stop, so the refusal did not restart the recording behind the
    // scenes.
    EXPECT_EQ(owner.recordingReports, (QList<bool>{true, false}));
}

TEST_F(HotKeyRecorderTest, EscapeCancelsAndBackspaceOrDeleteAloneClears) {
    owner.combo.set(HotKeyCombo::defaultNewNote());
    // Escape cancels with modifiers too. Control-Alt would make a shortcut of an ordinary key, but
    // Escape is never offered.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(shift), ctrl | alt}) {
        click();
        press(keyEscape, Qt::Key_Escape, modifiers);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_TRUE(owner.offered.isEmpty());
        EXPECT_EQ(owner.combo.peek(), HotKeyCombo::defaultNewNote());
    }
    EXPECT_EQ(owner.beeps, 0);

    // Without modifiers these two keys offer nullopt, which clears. With Control, Backspace is a
    // shortcut like any other, as the table of the first test shows.
    for (const auto& [position, key] : {std::pair{keyBackspace, Qt::Key_Backspace}, std::pair{keyDelete, Qt::Key_Delete}}) {
        owner.combo.set(HotKeyCombo::defaultNewNote());
        owner.offered.clear();
        click();
        press(position, key);
        EXPECT_EQ(owner.offered, QList<std::optional<HotKeyCombo>>{std::nullopt});
        EXPECT_EQ(owner.combo.peek(), std::nullopt);
        EXPECT_FALSE(recorder->isRecording());
    }
    // Each start and each stop reported once.
    EXPECT_EQ(owner.recordingReports, (QList<bool>{true, false, true, false, true, false, true, false, true, false}));
}

TEST_F(HotKeyRecorderTest, NothingButSuperWAndSuperQReachesTheWindowWhileRecording) {
    bool seen = false;
    KeyWitness witness(seen);
    window.installEventFilter(&witness);
    // The flag is reset before each press, so the answer concerns that press alone.
    const auto reached = [&](quint32 position, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        seen = false;
        press(position, key, modifiers);
        return seen;
    };

    EXPECT_TRUE(reached(keyK, Qt::Key_K, ctrl));  // not recording: the window has it
    click();
    // Holding the modifiers first is part of the shortcut: no beep, still recording.
    EXPECT_FALSE(reached(keyShiftLeft, Qt::Key_Shift, shift));
    // Sent with scan code 0, like the unknown key that beeps in the first test. Only the Qt key
    // tells that this is a modifier being held down.
    EXPECT_FALSE(reached(keyShiftLeft, Qt::Key_Control, ctrl));
    EXPECT_EQ(owner.beeps, 0);
    EXPECT_FALSE(reached(keyK, Qt::Key_K, {}));
    EXPECT_FALSE(reached(keyW, Qt::Key_W, super | shift));
    // One beep for K alone and one for Shift-Super-W, since the added Shift makes it neither the
    // closing shortcut nor an accepted combination.
    EXPECT_EQ(owner.beeps, 2);
    EXPECT_TRUE(recorder->isRecording());

    // Super-W closes the window as usual, and recording stops.
    EXPECT_TRUE(reached(keyW, Qt::Key_W, super));
    EXPECT_FALSE(recorder->isRecording());
    // Super-W ended the recording as a cancellation: it was passed on to the window and not
    // offered as a shortcut.
    EXPECT_TRUE(owner.offered.isEmpty());
    click();
    EXPECT_TRUE(reached(12, Qt::Key_Q, super));
    EXPECT_FALSE(recorder->isRecording());
    window.removeEventFilter(&witness);
}

// Both owners add to the same counter, so it would show 2 if the first recorder kept going when
// the second starts.
TEST_F(HotKeyRecorderTest, OnlyOneRecorderRecordsAtATime) {
    int count = 0;
    owner.recordingCount = &count;
    Owner second;
    second.recordingCount = &count;
    auto other = second.make(env, &window);
    // Added to a window that is already visible, and a child added that late stays hidden until it
    // is shown.
    other->show();

    click();
    EXPECT_EQ(count, 1);
    // Clicked directly, without running the loop: the first recorder has to stop within the click
    // itself. The counter gets one start and one stop and stays at 1.
    other->control().click();
    EXPECT_TRUE(other->isRecording());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(owner.recordingReports, (QList<bool>{true, false}));

    // The notification with the recorder's own token, or without one, changes nothing.
    HotKeyRecordingNotifier::shared().post(other->token());
    HotKeyRecordingNotifier::shared().post(QUuid());
    EXPECT_TRUE(other->isRecording());
    // Only the recording one takes the key press.
    press(keyK, Qt::Key_K, ctrl | alt);
    EXPECT_EQ(second.combo.peek(), combo(keyK, controlBit | optionBit, "K"));
    EXPECT_TRUE(owner.offered.isEmpty());
    EXPECT_EQ(count, 0);
}

// Goes through three ways of losing a recording without a key or a click. Each must report its
// stop, or the owner would go on believing that a recording is under way.
TEST_F(HotKeyRecorderTest, StopsWhenHiddenDestroyedOrAnyWindowLosesTheKeyboard) {
    int count = 0;
    owner.recordingCount = &count;

    click();
    recorder->hide();
    EXPECT_FALSE(recorder->isRecording());
    recorder->stopRecording();  // stopping again reports nothing more
    EXPECT_EQ(owner.recordingReports, (QList<bool>{true, false}));
    recorder->show();

    // Another window taking the keyboard.
    window.activateWindow();
    // The window must really have the keyboard first, otherwise there would be no loss to notice
    // when the other one takes it.
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
    click();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == other.windowHandle(); }));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(count, 0);

    click();
    // Destroyed in the middle of a recording: the destructor still has to report the stop, which
    // brings the counter back to 0.
    recorder.reset();
    EXPECT_EQ(count, 0);
    // Three pairs: hidden, keyboard lost, destroyed.
    EXPECT_EQ(owner.recordingReports, (QList<bool>{true, false, true, false, true, false}));
    // TearDown calls the recorder, so the test leaves a new one in place.
    recorder = owner.make(env, &window);
}

TEST_F(HotKeyRecorderTest, ShowsCapsNoneOrTheCapsuleAndClears) {
    EXPECT_EQ(recorder->face(), HotKeyRecorder::Face::none);
    EXPECT_EQ(recorder->accessibleValue(), Strings::hotKeyNone());
    EXPECT_TRUE(recorder->clearButton().isHidden());

    // The shortcut comes back through the owner's state.
    const HotKeyCombo shortcut = combo(keyK, controlBit | optionBit | shiftBit | commandBit, "k");
    owner.combo.set(shortcut);
    // The face follows the owner's state only when the loop runs, not within set().
    loop.runUntilIdle();
    EXPECT_EQ(recorder->face(), HotKeyRecorder::Face::keys);
    EXPECT_EQ(recorder->keyCaps(), shortcut.displayPieces());
    EXPECT_EQ(recorder->accessibleValue(), shortcut.displayPieces().join(u'+'));
    EXPECT_EQ(recorder->control().accessibleName(), QStringLiteral("Créer une note"));
    // Screen readers on this desktop hear the value as the description; the clear button names
    // the shortcut it clears.
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(&recorder->control());
    // The label was stored as a small k and is read out as K.
    EXPECT_EQ(control->text(QAccessible::Description), QStringLiteral("Ctrl+Alt+Maj+Super+K"));
    EXPECT_EQ(control->text(QAccessible::Value), QStringLiteral("Ctrl+Alt+Maj+Super+K"));
    EXPECT_EQ(recorder->clearButton().accessibleName(), Strings::hotKeyClearShortcut(QStringLiteral("Créer une note")));
    // Gives the transition time to finish before visibility is checked; the same holds for the
    // other one-second steps in this test.
    loop.advance(1s);
    EXPECT_TRUE(recorder->clearButton().isVisible());

    click();
    // The face and the spoken value change with the click, while the capsule needs time to appear.
    EXPECT_EQ(recorder->face(), HotKeyRecorder::Face::recording);
    EXPECT_EQ(recorder->accessibleValue(), Strings::hotKeyRecording());
    loop.advance(1s);
    EXPECT_TRUE(recorder->capsule().isVisible());
    EXPECT_TRUE(recorder->clearButton().isHidden());  // never cleared while recording
    // A second click stops without a change.
    click();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(owner.combo.peek(), shortcut);
    loop.advance(1s);
    EXPECT_TRUE(recorder->capsule().isHidden());

    recorder->clearButton().click();
    // The only offer of the whole test: the shortcut was set directly on the owner, and the
    // recording stopped by a click offered nothing.
    EXPECT_EQ(owner.offered, QList<std::optional<HotKeyCombo>>{std::nullopt});
    loop.runUntilIdle();
    EXPECT_EQ(recorder->face(), HotKeyRecorder::Face::none);
}

TEST_F(HotKeyRecorderTest, TheCapsuleTurnsAndPulsesUnlessMotionIsReduced) {
    click();
    loop.advance(1100ms);
    // Half a turn after 1.1 s. The margin of 10 degrees leaves room for an angle that moves in
    // frame steps.
    EXPECT_NEAR(recorder->capsule().spinAngle(), 180, 10);
    EXPECT_GT(recorder->capsule().dotScale(), 0.8);
    EXPECT_TRUE(recorder->capsule().isMoving());
    recorder->stopRecording();
    // The capsule may keep moving while it goes away, so the end of its motion is checked a second
    // later.
    loop.advance(1s);
    EXPECT_FALSE(recorder->capsule().isMoving());

    env.setReduceMotion(true);
    loop.runUntilIdle();
    click();
    loop.advance(1s);
    // With reduced motion the values are compared exactly: the capsule rests at angle 0, scale 0.8
    // and opacity 0.55, and no animation is left running.
    EXPECT_EQ(recorder->capsule().spinAngle(), 0);
    EXPECT_EQ(recorder->capsule().dotScale(), 0.8);
    EXPECT_EQ(recorder->capsule().dotOpacity(), 0.55);
    EXPECT_FALSE(recorder->capsule().isMoving());
}

TEST_F(HotKeyRecorderTest, RecordsTheKeyCodeThatTheKeyGrabUses) {
    // Whatever key is pressed, the position recorded is the one whose grab catches that X key.
    for (quint32 position : {0u, 11u, 29u, 18u, 27u, 41u, 43u, 50u, 10u, 36u, 48u, 49u, 115u, 123u, 126u, 122u, 111u, 90u,
                             82u, 67u}) {
        SCOPED_TRACE(position);
        owner.combo.set(std::nullopt);
        click();
        // value() throws if a position has no X key code, so a listed position missing from the
        // table fails the test.
        const quint32 x = xKeycodeForKeyCode(position).value();
        // Qt key and text are the same for each position, so the scan code alone can tell the
        // recorder which key it was.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_A, ctrl, x, 0, 0, QStringLiteral("a"));
        QApplication::sendEvent(window.windowHandle(), &event);
        loop.runUntilIdle();
        ASSERT_TRUE(owner.combo.peek().has_value());
        // Compared as X key codes and not as positions: should two positions lead to the same X
        // key, either one makes the grab catch it.
        EXPECT_EQ(xKeycodeForKeyCode(owner.combo.peek()->keyCode), x);
        EXPECT_EQ(owner.combo.peek()->carbonModifiers, controlBit);
    }
}
