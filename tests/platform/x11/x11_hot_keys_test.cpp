// Runs on the X server of the test desktop. Presses come from outside through xdotool.
#include <gmock/gmock.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QThread>
#include <QKeyEvent>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "platform/key_codes.h"
#include "platform/x11/x11_hot_keys.h"
#include "support/x11_desktop.h"

namespace brim {
namespace {

using namespace hotKeyModifier;
using ::testing::ElementsAre;
using namespace test;

// Every id in these tests carries this signature, so ids differ only by their number: 2 for N, 9
// for the sentinel, 1 for the first registration in the test that takes a combination twice.
constexpr quint32 signature = fourCharCode("BRML");
constexpr HotKeyID idN{signature, 2};
// Its number must stay different from the other ids used with this fixture, because settle()
// removes every entry equal to it from the received list.
constexpr HotKeyID idSentinel{signature, 9};
// These are the application's own key codes, the ones the table at the end translates (45 to 'n',
// 35 to 'p'). They are not X keycodes; calls that go straight to the server use xKeyN.
constexpr quint32 keyN = 45;
constexpr quint32 keyP = 35;

// Counts the presses of one key that reach the application, without taking them.
class RootKeyPressCounter final : public QAbstractNativeEventFilter {
public:
    // Needs a live application object, because it installs itself there at once. Qt calls the
    // native filter installed last first, so a counter made after a backend sees an event even if
    // a filter behind it takes the event.
    explicit RootKeyPressCounter(xcb_keycode_t keycode) : keycode_(keycode) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RootKeyPressCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // The cast alone reads nothing. The fields are touched only once the event type has
        // matched, since for other types the message has another layout.
        const auto* event = static_cast<const xcb_key_press_event_t*>(message);
        // The top bit of response_type marks events sent by a client rather than by the server.
        // Masking it off makes 0x82 count as 2, which is XCB_KEY_PRESS. For a key press, detail
        // holds the keycode.
        if (eventType == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_KEY_PRESS &&
            event->detail == keycode_)
            ++presses;
        // False passes the event on to the remaining filters and to Qt, so counting changes
        // nothing for the backend under test.
        return false;
    }
    // Automatic repeats count as well, which is what the test of a held key waits for.
    int presses = 0;

private:
    xcb_keycode_t keycode_;
};

// Counts the presses of N that reach it (the modifiers of a combination reach it anyway).
class KeyCountingWidget final : public QWidget {
public:
    int keyPresses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // key() names the key whatever modifiers are down, so Control-Option-N leaking into the
        // window would raise the count just as a plain n does.
        if (event->key() == Qt::Key_N) ++keyPresses;
    }
};

// Gives each test a backend whose handler appends the id of each press to one list, plus a
// sentinel combination used as a barrier. A test registers its keys, sends presses, calls settle()
// and only then reads the list; without settle() a missing or doubled press could simply be one
// that is still under way.
class X11HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler answers ok for every id, so each press counts as handled. It runs for the
        // sentinel too, and settle() depends on that.
        ASSERT_EQ(hotKeys.installEventHandler([this](const HotKeyID& id) {
            received.append(id);
            return hotKeyStatus::ok;
        }), hotKeyStatus::ok);
        ASSERT_TRUE(hotKeys.isEventHandlerInstalled());
        const auto sentinel = hotKeys.registerHotKey(idSentinel, keyP, control | option);
        // A fatal failure in SetUp keeps the test body from running. Without the sentinel each
        // settle() would wait in vain.
        ASSERT_EQ(sentinel.status, hotKeyStatus::ok);
    }

    // Presses the sentinel Control-Option-P and waits for it. X delivers in order, so every
    // earlier press that was going to arrive has arrived by then.
    void settle() {
        const auto sentinels = [this] { return received.count(idSentinel); };
        // Waiting for the count to rise above its earlier value, rather than for a fixed number,
        // keeps the wait right even if the list already holds a sentinel.
        const qsizetype before = sentinels();
        pressKeys(QStringLiteral("ctrl+alt+p"));
        // A failure here leaves settle() but not the test that called it: the test goes on with
        // the sentinel entries still in place and is reported as failed.
        ASSERT_TRUE(waitUntil([&] { return sentinels() > before; }));
        // Leaves only the test's own presses, so tests can compare the whole list.
        received.removeAll(idSentinel);
    }

    X11HotKeys hotKeys;
    QList<HotKeyID> received;
};

TEST_F(X11HotKeysTest, APressOfTheGrabbedCombinationArrivesOnce) {
    const auto registration = hotKeys.registerHotKey(idN, keyN, control | option);
    ASSERT_EQ(registration.status, hotKeyStatus::ok);
    ASSERT_TRUE(registration.reference);

    pressKeys(QStringLiteral("ctrl+alt+n"));
    settle();
    // Matching the whole list catches a lost press and a doubled one alike.
    EXPECT_THAT(received, ElementsAre(idN));
}

TEST_F(X11HotKeysTest, ThePressReachesTheHandlerOnTheMainThread) {
    QThread* thread = nullptr;
    // This handler takes the place of the one from SetUp. It has to go on filling the received
    // list, because settle() looks for the sentinel there. Had both handlers run, N would be
    // listed twice and the check below would fail.
    ASSERT_EQ(hotKeys.installEventHandler([&](const HotKeyID& id) {
        thread = QThread::currentThread();
        received.append(id);
        return hotKeyStatus::ok;
    }), hotKeyStatus::ok);
    ASSERT_EQ(hotKeys.registerHotKey(idN, keyN, control | option).status, hotKeyStatus::ok);
    pressKeys(QStringLiteral("ctrl+alt+n"));
    settle();
    EXPECT_THAT(received, ElementsAre(idN));
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// The keyboard focus on one of our own windows must not divert the press to that window.
TEST_F(X11HotKeysTest, ThePressArrivesWhileOurWindowHasTheFocus) {
    KeyCountingWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    // A plain n proves that the keyboard really goes to this window. An active window alone would
    // not show it, and the check at the end would then pass without testing anything.
    pressKeys(QStringLiteral("n"));
    ASSERT_TRUE(waitUntil([&] { return window.keyPresses == 1; })) << "the window never had the keyboard";

    ASSERT_EQ(hotKeys.registerHotKey(idN, keyN, control | option).status, hotKeyStatus::ok);
    pressKeys(QStringLiteral("ctrl+alt+n"));
    settle();
    EXPECT_THAT(received, ElementsAre(idN));
    // The 1 is the plain n from before. A combination delivered to the window as well would make
    // it 2.
    EXPECT_EQ(window.keyPresses, 1);
}

TEST_F(X11HotKeysTest, LocksDoNotHideThePress) {
    ASSERT_EQ(hotKeys.registerHotKey(idN, keyN, control | option).status, hotKeyStatus::ok);
    // Caps Lock, Num Lock and both together: with the plain state covered by the other tests,
    // these are the four lock states a press can come with.
    const QStringList locks[] = {{QStringLiteral("Caps_Lock")}, {QStringLiteral("Num_Lock")},
                                 {QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")}};
    for (const QStringList& on : locks) {
        SCOPED_TRACE(on.join('+').toStdString());
        received.clear();
        // Pressing a lock key toggles it, so this turns on the locks of this round. For the last
        // round the arguments are key, Caps_Lock, Num_Lock.
        xdotool(QStringList{QStringLiteral("key")} + on);
        // Without --clearmodifiers, which would switch the locks off for the press.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
        // The same keys again toggle the locks back, so that neither the sentinel nor the next
        // round runs with them on.
        xdotool(QStringList{QStringLiteral("key")} + on);
        settle();
        EXPECT_THAT(received, ElementsAre(idN));
    }
}

TEST_F(X11HotKeysTest, ModifiersMustMatchExactly) {
    struct Case {
        const char* name;
        quint32 modifiers;
        QString pressed;
        bool arrives;
    };
    // The last two rows register the same combination and differ in what is pressed: one modifier
    // too many, then one too few. Unlike the locks, an extra Shift must make the press miss.
    const Case cases[] = {
        {"Control", control, QStringLiteral("ctrl+n"), true},
        {"Control-Shift", control | shift, QStringLiteral("ctrl+shift+n"), true},
        {"Option-Command", option | command, QStringLiteral("alt+super+n"), true},
        {"Control-Command", control | command, QStringLiteral("ctrl+super+n"), true},
        {"Control-Option, pressed with Shift", control | option, QStringLiteral("ctrl+alt+shift+n"), false},
        {"Control-Option, pressed without Option", control | option, QStringLiteral("ctrl+n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        const auto registration = hotKeys.registerHotKey(idN, keyN, c.modifiers);
        ASSERT_EQ(registration.status, hotKeyStatus::ok);
        pressKeys(c.pressed);
        // For the rows that expect nothing, the sentinel is the proof that the press had its
        // chance to arrive.
        settle();
        EXPECT_EQ(received.size(), c.arrives ? 1 : 0);
        // Each round must give its combination back. Control-Option-N is registered by two rows in
        // turn, and the second would get alreadyTaken if the first still held it.
        EXPECT_EQ(hotKeys.unregisterHotKey(*registration.reference), hotKeyStatus::ok);
    }
}

TEST_F(X11HotKeysTest, HoldingTheKeysGivesOnePress) {
    // Registration comes before the counter is made, so that the counter is the newest filter and
    // runs first.
    ASSERT_EQ(hotKeys.registerHotKey(idN, keyN, control | option).status, hotKeyStatus::ok);
    // Sees every press of N that reaches this process, the repeats among them, before the backend.
    RootKeyPressCounter counter(xKeyN);
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+n")});
    // Three presses mean the first one and at least two repeats. Without real repeats, a single
    // entry in the list would say nothing about how they are filtered.
    const bool repeated = waitUntil([&] { return counter.presses >= 3; });
    // The keys are let go before the result is asserted, so that a failure does not leave them
    // held down for the tests that follow.
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(repeated) << "the server never repeated the held key";
    settle();
    EXPECT_THAT(received, ElementsAre(idN));

    pressKeys(QStringLiteral("ctrl+alt+n"));  // released in between: a new press
    settle();
    // The list was not cleared in between, so the second press stands next to the first.
    EXPECT_THAT(received, ElementsAre(idN, idN));
}

TEST_F(X11HotKeysTest, AfterUnregisteringAPressDoesNothing) {
    const auto registration = hotKeys.registerHotKey(idN, keyN, control | option);
    ASSERT_EQ(registration.status, hotKeyStatus::ok);
    EXPECT_EQ(hotKeys.unregisterHotKey(*registration.reference), hotKeyStatus::ok);
    // The reference is spent after the first call; using it again gives an error status and does
    // not count as success.
    EXPECT_EQ(hotKeys.unregisterHotKey(*registration.reference), hotKeyStatus::unknownHotKey);

    pressKeys(QStringLiteral("ctrl+alt+n"));
    settle();
    EXPECT_THAT(received, ElementsAre());

    // The empty list alone is not enough: a backend that merely forgot the id would also stay
    // silent while its grab kept the combination from every other program.
    EXPECT_TRUE(isFreeOnServer(xKeyN, xControlAlt)) << "the grab is gone from the server too";
}

TEST_F(X11HotKeysTest, ACombinationHeldByAnotherClientIsUnavailable) {
    OtherClient other;
    ASSERT_TRUE(other.connected());
    // grab() gives 0 when the server grants it and an X error code otherwise. The other client
    // must stay connected during the registration, since the server drops a client's grabs when
    // its connection closes.
    ASSERT_EQ(other.grab(xKeyN, xControlAlt), 0);
    const auto registration = hotKeys.registerHotKey(idN, keyN, control | option);
    EXPECT_EQ(registration.status, hotKeyStatus::alreadyTaken);
    EXPECT_FALSE(registration.reference);
}

TEST_F(X11HotKeysTest, ARefusedGrabReleasesTheVariantsThatSucceeded) {
    OtherClient other;
    ASSERT_TRUE(other.connected());
    // Only the Num Lock variant is taken: the plain and Caps Lock ones are granted first.
    ASSERT_EQ(other.grab(xKeyN, xControlAlt | xNumLock), 0);
    // One refused variant makes the whole registration fail, even though others were granted.
    EXPECT_EQ(hotKeys.registerHotKey(idN, keyN, control | option).status, hotKeyStatus::alreadyTaken);

    // These three and the Num Lock variant held above make up all four lock states. The backend is
    // still alive here, so a variant it had kept would show up as an error code instead of 0.
    EXPECT_EQ(other.grab(xKeyN, xControlAlt), 0);
    EXPECT_EQ(other.grab(xKeyN, xControlAlt | XCB_MOD_MASK_LOCK), 0);
    EXPECT_EQ(other.grab(xKeyN, xControlAlt | XCB_MOD_MASK_LOCK | xNumLock), 0);
}

TEST_F(X11HotKeysTest, OurGrabIsRefusedToOtherClients) {
    ASSERT_EQ(hotKeys.registerHotKey(idN, keyN, control | option).status, hotKeyStatus::ok);
    OtherClient other;
    ASSERT_TRUE(other.connected());
    // Another client could slip in through any lock state the backend left out, so each of the
    // four is tried. The mask is printed to tell which one failed.
    for (const quint16 locks :
         {quint16(0), quint16(XCB_MOD_MASK_LOCK), xNumLock, quint16(XCB_MOD_MASK_LOCK | xNumLock)})
        EXPECT_EQ(other.grab(xKeyN, xControlAlt | locks), xBadAccess) << locks;
}

TEST_F(X11HotKeysTest, TheSameCombinationTwiceInOneProcessIsRefused) {
    // The ids differ on purpose: what collides is the key with its modifiers. The server reports
    // BadAccess only for a grab held by another client, so a repeat within one client has to be
    // noticed on this side.
    const auto first = hotKeys.registerHotKey(HotKeyID{signature, 1}, keyN, control | option);
    ASSERT_EQ(first.status, hotKeyStatus::ok);
    const auto second = hotKeys.registerHotKey(idN, keyN, control | option);
    EXPECT_EQ(second.status, hotKeyStatus::alreadyTaken);

    pressKeys(QStringLiteral("ctrl+alt+n"));
    settle();
    // The refused attempt must not disturb the first registration, which still gets the press
    // under its own id.
    EXPECT_THAT(received, ElementsAre(HotKeyID{signature, 1}));
}

TEST_F(X11HotKeysTest, AKeyCodeWithoutAKeyIsRefused) {
    const auto registration = hotKeys.registerHotKey(idN, 55 /* Command itself */, control);
    EXPECT_EQ(registration.status, hotKeyStatus::unsupportedKey);
    EXPECT_FALSE(registration.reference);
}

TEST_F(X11HotKeysTest, AnUnhandledPressIsNotCounted) {
    // A second backend next to the fixture's. The sentinel stays with the fixture's backend, so
    // settle() works even though this one declines its press.
    X11HotKeys declining;
    int calls = 0;
    ASSERT_EQ(declining.installEventHandler([&](const HotKeyID&) {
        ++calls;
        return hotKeyStatus::eventNotHandled;
    }), hotKeyStatus::ok);
    ASSERT_EQ(declining.registerHotKey(idN, keyN, control | option).status, hotKeyStatus::ok);
    pressKeys(QStringLiteral("ctrl+alt+n"));
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(received, ElementsAre());
}

TEST(X11HotKeysLifetimeTest, DestroyingTheBackendReleasesItsGrabs) {
    {
        // The inner block ends the backend's life without unregistering, which leaves the release
        // to its destructor. The fixture is not used, so no other backend is alive when the server
        // is asked.
        X11HotKeys hotKeys;
        ASSERT_EQ(hotKeys.registerHotKey(idN, keyN, control | option).status, hotKeyStatus::ok);
    }
    EXPECT_TRUE(isFreeOnServer(xKeyN, xControlAlt));
}

TEST(X11HotKeysSystemTest, TheConsoleAndServerCombinationsAreReserved) {
    X11HotKeys hotKeys;
    struct Case {
        const char* name;
        quint32 keyCode;
        quint32 modifiers;
        bool reserved;
    };
    // Only exactly Control and Option together reserve a key: F1 with Control alone, or with Shift
    // added, is free. F13 is the first function key past the reserved range. The codes do not
    // follow the key numbers (F1 is 122, F7 is 98, F12 is 111), so a range test on them would not
    // work.
    const Case cases[] = {
        {"Control-Option-F1", 122, control | option, true},
        {"Control-Option-F7", 98, control | option, true},
        {"Control-Option-F12", 111, control | option, true},
        {"Control-Option-Backspace", 51, control | option, true},
        {"Control-Option-Delete", 117, control | option, true},
        {"Control-Option-F13", 105, control | option, false},
        {"Control-F1", 122, control, false},
        {"Control-Option-Shift-F1", 122, control | option | shift, false},
        {"Control-Option-N", keyN, control | option, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hotKeys.isReservedBySystem(c.keyCode, c.modifiers), c.reserved);
    }
}

// The key-code table against the server's own keyboard map (a US layout here): each stored
// position must land on the key that carries this symbol.
TEST(X11KeyCodesTest, StoredPositionsLandOnTheirKeys) {
    struct Case {
        quint32 keyCode;
        xcb_keysym_t keysym;
    };
    // For printable keys the keysym equals the character code, so 'a' can stand for it directly.
    // The others use the 0xff00 range, where F1 to F12 run without a gap from 0xffbe to 0xffc9.
    // Code 51 is Backspace, while 117 is the Delete that removes forward.
    const Case cases[] = {
        {0, 'a'}, {11, 'b'}, {8, 'c'}, {2, 'd'}, {14, 'e'}, {3, 'f'}, {5, 'g'}, {4, 'h'}, {34, 'i'},
        {38, 'j'}, {40, 'k'}, {37, 'l'}, {46, 'm'}, {45, 'n'}, {31, 'o'}, {35, 'p'}, {12, 'q'},
        {15, 'r'}, {1, 's'}, {17, 't'}, {32, 'u'}, {9, 'v'}, {13, 'w'}, {7, 'x'}, {16, 'y'}, {6, 'z'},
        {29, '0'}, {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'},
        {28, '8'}, {25, '9'}, {27, '-'}, {24, '='}, {33, '['}, {30, ']'}, {41, ';'}, {39, '\''},
        {50, '`'}, {42, '\\'}, {43, ','}, {47, '.'}, {44, '/'}, {49, ' '},
        {36, 0xff0d /* Return */}, {48, 0xff09 /* Tab */}, {51, 0xff08 /* BackSpace */},
        {53, 0xff1b /* Escape */}, {117, 0xffff /* Delete */}, {114, 0xff63 /* Insert */},
        {115, 0xff50 /* Home */}, {119, 0xff57 /* End */}, {116, 0xff55 /* Prior */}, {121, 0xff56 /* Next */},
        {123, 0xff51 /* Left */}, {126, 0xff52 /* Up */}, {124, 0xff53 /* Right */}, {125, 0xff54 /* Down */},
        {122, 0xffbe /* F1 */}, {120, 0xffbf}, {99, 0xffc0}, {118, 0xffc1}, {96, 0xffc2}, {97, 0xffc3},
        {98, 0xffc4}, {100, 0xffc5}, {101, 0xffc6}, {109, 0xffc7}, {103, 0xffc8}, {111, 0xffc9 /* F12 */},
        {76, 0xff8d /* KP_Enter */}, {75, 0xffaf /* KP_Divide */}, {67, 0xffaa /* KP_Multiply */},
        {78, 0xffad /* KP_Subtract */}, {69, 0xffab /* KP_Add */},
    };
    // A separate connection reads the server's map without going through Qt. xcb_connect does not
    // return null on failure, so the error state has to be asked for.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    ASSERT_NE(symbols, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        const auto keycode = xKeycodeForKeyCode(c.keyCode);
        // The result is empty for a code without a key, so it must be checked before it is
        // dereferenced below.
        ASSERT_TRUE(keycode);
        // Column 0 is the symbol without Shift, which is why the table lists 'a' and '1' rather
        // than 'A' and '!'.
        EXPECT_EQ(xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(*keycode), 0), c.keysym);
    }
    // The symbol table works on the connection, so it is freed first.
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
}

}  // namespace
}  // namespace brim
