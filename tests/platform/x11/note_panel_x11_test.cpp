// The note panel on the test desktop (Xvfb 1920 x 1080, openbox with its default bindings, no
// compositor), next to a normal window of another application. Clicks and keys come from outside
// through xdotool.
#include <gmock/gmock.h>

#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

#include "platform/qt/application_icon.h"
#include "platform/x11/x11_note_panel.h"
#include "platform/x11/xwayland_keyboard.h"
#include "panel_desktop.h"

namespace brim {
namespace {

using test::clickAt;
using test::eventually;
using test::OtherApplicationWindow;
using test::runTool;
using test::xdotool;
using test::XServer;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// Content that counts the presses it receives.
class PressCounter final : public QWidget {
public:
    int presses = 0;
    Qt::KeyboardModifiers modifiers;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        modifiers = event->modifiers();
    }
};

// Releases Alt at the end of a scope, so that a failing test leaves no key held.
struct HeldAlt {
    HeldAlt() { held = xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}); }
    ~HeldAlt() { xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}); }
    bool held;
};

constexpr int screenHeight = 1080;

class NotePanelX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        other = std::make_unique<OtherApplicationWindow>(QRect(100, 100, 1000, 800));
        ASSERT_TRUE(eventually([&] { return x.clientList().contains(other->id()) && x.isViewable(other->id()); }));
        activate(other->id());
        panel.setFrame(panelFrame);
        counter = new PressCounter;
        panel.setContent(counter);
    }

    void activate(xcb_window_t window) {
        ASSERT_TRUE(runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), QString::number(window)}));
        ASSERT_TRUE(eventually([&] { return x.activeWindow() == window && x.inputFocus() == window; }));
    }

    void show() {
        panel.orderFrontRegardless();
        ASSERT_TRUE(eventually([&] { return x.isViewable(panel.nativeWindow()); }));
        x.sync();
    }

    QPoint panelCentre() const { return x.geometry(panel.nativeWindow()).center(); }

    // X: 300 to 500 across, 380 to 480 down; well inside the other window.
    static constexpr Rect panelFrame{300, 600, 200, 100};

    XServer x;
    std::unique_ptr<OtherApplicationWindow> other;
    X11NotePanel panel;
    PressCounter* counter = nullptr;
};

TEST_F(NotePanelX11Test, StaysAboveNormalWindowsRaisedOrMappedAfterIt) {
    show();
    const xcb_window_t window = panel.nativeWindow();
    EXPECT_TRUE(x.isOverrideRedirect(window));
    EXPECT_GT(x.stackingIndex(window), x.stackingIndex(other->id()));

    // Even in the window manager's layer of windows kept above.
    ASSERT_TRUE(runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(other->id()),
                                                   QStringLiteral("-b"), QStringLiteral("add,above")}));
    ASSERT_TRUE(eventually(
        [&] { return x.property(other->id(), "_NET_WM_STATE", XCB_ATOM_ATOM).contains(x.atom("_NET_WM_STATE_ABOVE")); }));
    activate(other->id());
    EXPECT_GT(x.stackingIndex(window), x.stackingIndex(other->id()));

    OtherApplicationWindow later(QRect(200, 200, 600, 500));
    ASSERT_TRUE(eventually([&] { return x.activeWindow() == later.id(); }));
    EXPECT_GT(x.stackingIndex(window), x.stackingIndex(later.id()));

    // What the user sees there is the panel: a click on it reaches it.
    ASSERT_TRUE(clickAt(panelCentre()));
    EXPECT_TRUE(eventually([&] { return counter->presses == 1; }));
    EXPECT_EQ(later.buttonPresses(), 0);
}

TEST_F(NotePanelX11Test, IsOnEveryDesktopWithoutTaskbarOrPagerEntry) {
    const xcb_window_t window = panel.nativeWindow();
    const QList<quint32> states = x.atomsOf({"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                                             "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    // Hints in place before the first mapping and after hiding and showing again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        show();
        EXPECT_THAT(x.property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), ElementsAre(0xFFFFFFFFu));
        EXPECT_THAT(x.property(window, "_NET_WM_STATE", XCB_ATOM_ATOM), IsSupersetOf(states));
        // Taskbars and pagers list the window manager's clients.
        EXPECT_FALSE(x.clientList().contains(window));
        panel.orderOut();
        ASSERT_TRUE(eventually([&] { return !x.isViewable(window); }));
    }

    show();
    struct BackToFirstDesktop {
        ~BackToFirstDesktop() { runTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")}); }
    } guard;
    ASSERT_TRUE(runTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("2")}));
    ASSERT_TRUE(eventually([&] { return x.currentDesktop() == 2 && !x.isViewable(other->id()); }));
    EXPECT_TRUE(x.isViewable(window));
    ASSERT_TRUE(clickAt(panelCentre()));
    EXPECT_TRUE(eventually([&] { return counter->presses == 1; }));
}

TEST_F(NotePanelX11Test, CarriesNoIconWhileTheApplicationsOtherWindowsDo) {
    int drawn = 0;
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(applicationIcon({16}, [&](int side) {
        ++drawn;
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        return picture;
    }));
    struct Restore {
        QIcon icon;
        ~Restore() { QApplication::setWindowIcon(icon); }
    } restore{before};

    // The application's icon has its picture, except while a panel's window is made; it is drawn
    // once, when a picture is first asked for outside a scope.
    {
        const WithoutApplicationIcon scope;
        EXPECT_TRUE(QApplication::windowIcon().pixmap(16).isNull());
    }
    EXPECT_EQ(drawn, 0);
    EXPECT_FALSE(QApplication::windowIcon().pixmap(16).isNull());
    EXPECT_EQ(QApplication::windowIcon().pixmap(8).size(), QSize(8, 8));
    EXPECT_EQ(drawn, 1);

    show();
    EXPECT_TRUE(x.property(panel.nativeWindow(), "_NET_WM_ICON", XCB_ATOM_CARDINAL).isEmpty());

    QWidget window;
    window.setGeometry(600, 200, 200, 100);
    window.show();
    ASSERT_TRUE(eventually([&] { return x.isViewable(xcb_window_t(window.winId())) || window.isVisible(); }));
    const QList<quint32> icon = x.property(xcb_window_t(window.winId()), "_NET_WM_ICON", XCB_ATOM_CARDINAL);
    ASSERT_GE(icon.size(), 2 + 16 * 16);
    EXPECT_EQ(icon[0], 16u);
    EXPECT_EQ(icon[1], 16u);
    EXPECT_EQ(icon[2], 0xFFFF0000u);  // opaque red, ARGB
}

TEST_F(NotePanelX11Test, ShowingOrClickingItNeverTakesTheFocus) {
    show();
    EXPECT_EQ(x.activeWindow(), other->id());
    EXPECT_EQ(x.inputFocus(), other->id());
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);

    ASSERT_TRUE(clickAt(panelCentre()));
    ASSERT_TRUE(eventually([&] { return counter->presses == 1; }));
    x.sync();
    EXPECT_EQ(x.activeWindow(), other->id());
    EXPECT_EQ(x.inputFocus(), other->id());
    EXPECT_FALSE(panel.isKeyWindow());

    // Typing still goes to the other application.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    EXPECT_TRUE(eventually([&] { return other->keyPresses() == 1; }));
}

TEST_F(NotePanelX11Test, ClickThroughLetsClicksReachTheWindowBelowAndTurnsOffLive) {
    show();
    const quint32 window = panel.nativeWindow();
    const QPoint centre = panelCentre();

    panel.setIgnoresMouseEvents(true);
    x.sync();
    ASSERT_TRUE(clickAt(centre));
    ASSERT_TRUE(eventually([&] { return other->buttonPresses() == 1; }));
    x.sync();
    EXPECT_EQ(counter->presses, 0);

    panel.setIgnoresMouseEvents(false);
    x.sync();
    ASSERT_TRUE(clickAt(centre));
    ASSERT_TRUE(eventually([&] { return counter->presses == 1; }));
    EXPECT_EQ(other->buttonPresses(), 1);

    EXPECT_EQ(panel.nativeWindow(), window);
    EXPECT_TRUE(x.isViewable(window));
}

// The owner lets mouse events in while Alt is held; the Alt+click must then reach the panel rather
// than the window manager, whose default binding moves managed windows on Alt+drag.
TEST_F(NotePanelX11Test, AltClickReachesAClickThroughPanelWhileItsOwnerLetsMouseEventsIn) {
    show();
    const QPoint centre = panelCentre();
    panel.setIgnoresMouseEvents(true);
    {
        HeldAlt alt;
        ASSERT_TRUE(alt.held);
        panel.setIgnoresMouseEvents(false);
        x.sync();
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(eventually([&] { return counter->presses == 1; }));
        EXPECT_EQ(counter->modifiers, Qt::AltModifier);
        EXPECT_EQ(other->buttonPresses(), 0);
    }
    panel.setIgnoresMouseEvents(true);
    x.sync();
    ASSERT_TRUE(clickAt(centre));
    EXPECT_TRUE(eventually([&] { return other->buttonPresses() == 1; }));
    EXPECT_EQ(counter->presses, 1);
}

// Why the panel is not a managed window: openbox grabs Alt+button on the frame of every window it
// manages, so a managed note never sees an Alt+click.
TEST_F(NotePanelX11Test, AManagedWindowLosesAltClickToTheWindowManager) {
    PressCounter managed;
    managed.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    managed.setGeometry(300, 380, 200, 100);
    managed.show();
    ASSERT_TRUE(eventually([&] { return x.clientList().contains(quint32(managed.winId())); }));
    const QPoint centre = x.geometry(quint32(managed.winId())).center();

    ASSERT_TRUE(clickAt(centre, QStringLiteral("alt")));
    ASSERT_TRUE(clickAt(centre));
    // Events arrive in order: once the plain click is in, the Alt+click would have been too.
    ASSERT_TRUE(eventually([&] { return managed.presses >= 1; }));
    x.sync();
    EXPECT_EQ(managed.presses, 1);
    EXPECT_EQ(managed.modifiers, Qt::NoModifier);
}

TEST_F(NotePanelX11Test, TakesTheKeyboardFocusOnlyWhenAllowedAndAsked) {
    auto* editor = new QLineEdit;
    panel.setContent(editor);
    QList<bool> keyChanges;
    panel.setKeyStatusHandler([&](bool isKey) { keyChanges.append(isKey); });

    panel.makeKeyAndOrderFront();
    ASSERT_TRUE(eventually([&] { return x.isViewable(panel.nativeWindow()); }));
    x.sync();
    EXPECT_EQ(x.inputFocus(), other->id());
    EXPECT_FALSE(panel.isKeyWindow());

    panel.setAllowsKeyStatus(true);
    panel.makeKeyAndOrderFront();
    ASSERT_TRUE(eventually([&] { return panel.isKeyWindow(); }));
    EXPECT_EQ(x.inputFocus(), panel.nativeWindow());
    ASSERT_TRUE(eventually([&] { return keyChanges == QList<bool>{true}; }));

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("note")}));
    EXPECT_TRUE(eventually([&] { return editor->text() == QStringLiteral("note"); }));
    EXPECT_EQ(other->keyPresses(), 0);

    // The user clicks the other application: the panel loses the focus and says so.
    ASSERT_TRUE(clickAt(QPoint(900, 800)));
    ASSERT_TRUE(eventually([&] { return x.inputFocus() == other->id(); }));
    EXPECT_TRUE(eventually([&] { return !panel.isKeyWindow() && keyChanges == QList<bool>{true, false}; }));
}

// Whether a client other than the panel's can take the keyboard (as dmenu or a screen locker do).
bool keyboardCanBeGrabbed() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    XcbReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    const bool granted = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    xcb_disconnect(c);
    return granted;
}

// In a Wayland session the compositor hands out the keyboard, and mutter and kwin never give it to
// an unmanaged window: while it is edited, the panel is a window the window manager manages and
// activates (normal, undecorated, above, on every desktop, out of the taskbar and the pager,
// taking input), where it was, and it grabs nothing. Once key status goes, it is unmanaged again,
// still where it was, and the window manager gives the keyboard back.
TEST_F(NotePanelX11Test, InAWaylandSessionIsAManagedWindowWhileEditedAndGrabsNothing) {
    X11NotePanel waylandPanel(DisplaySession::wayland);
    waylandPanel.setFrame(panelFrame);
    auto* editor = new QLineEdit;
    waylandPanel.setContent(editor);
    QList<bool> keyChanges;
    waylandPanel.setKeyStatusHandler([&](bool isKey) { keyChanges.append(isKey); });
    const xcb_window_t window = waylandPanel.nativeWindow();
    waylandPanel.orderFrontRegardless();
    ASSERT_TRUE(eventually([&] { return x.isViewable(window); }));
    const QRect floating = x.geometry(window);
    ASSERT_TRUE(x.isOverrideRedirect(window));

    for (int edit = 0; edit < 2; ++edit) {
        SCOPED_TRACE(edit);
        const int pressesBefore = other->keyPresses();
        waylandPanel.setAllowsKeyStatus(true);
        waylandPanel.makeKeyAndOrderFront();
        ASSERT_TRUE(eventually(
            [&] { return waylandPanel.isKeyWindow() && x.inputFocus() == window && x.activeWindow() == window; }));
        EXPECT_FALSE(x.isOverrideRedirect(window));
        EXPECT_TRUE(x.clientList().contains(window));
        EXPECT_EQ(x.property(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM), x.atomsOf({"_NET_WM_WINDOW_TYPE_NORMAL"}));
        EXPECT_THAT(x.property(window, "_NET_WM_STATE", XCB_ATOM_ATOM),
                    IsSupersetOf(x.atomsOf({"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})));
        // On every desktop: openbox keeps it as the desktop rather than as the sticky state.
        EXPECT_EQ(x.property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), QList<quint32>{0xFFFFFFFF});
        const QList<quint32> motif = x.property(window, "_MOTIF_WM_HINTS", x.atom("_MOTIF_WM_HINTS"));
        ASSERT_GE(motif.size(), 3);
        EXPECT_TRUE(motif[0] & 2);  // the decorations field is set...
        EXPECT_EQ(motif[2], 0u);    // ...to none
        EXPECT_TRUE(x.acceptsInputHint(window));
        EXPECT_EQ(x.geometry(window), floating);
        EXPECT_TRUE(keyboardCanBeGrabbed());
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("note")}));
        EXPECT_TRUE(eventually([&] { return editor->text().endsWith(QStringLiteral("note")); }));
        EXPECT_EQ(other->keyPresses(), pressesBefore);

        waylandPanel.setAllowsKeyStatus(false);
        EXPECT_TRUE(eventually([&] { return x.isOverrideRedirect(window) && x.isViewable(window); }));
        EXPECT_TRUE(eventually([&] { return x.inputFocus() == other->id() && !waylandPanel.isKeyWindow(); }));
        EXPECT_FALSE(x.clientList().contains(window));
        EXPECT_EQ(x.geometry(window), floating);
        EXPECT_TRUE(keyboardCanBeGrabbed());
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("x")}));
        EXPECT_TRUE(eventually([&] { return other->keyPresses() > pressesBefore; }));
        EXPECT_TRUE(eventually([&] { return keyChanges == QList<bool>{true, false}; }));
        keyChanges.clear();
    }
    EXPECT_EQ(editor->text(), QStringLiteral("notenote"));
}

// Another window taking the keyboard ends key status there too: the panel says so.
TEST_F(NotePanelX11Test, InAWaylandSessionSaysWhenAnotherWindowTakesTheKeyboard) {
    X11NotePanel waylandPanel(DisplaySession::wayland);
    waylandPanel.setFrame(panelFrame);
    waylandPanel.setContent(new QLineEdit);
    QList<bool> keyChanges;
    waylandPanel.setKeyStatusHandler([&](bool isKey) { keyChanges.append(isKey); });
    waylandPanel.orderFrontRegardless();
    waylandPanel.setAllowsKeyStatus(true);
    waylandPanel.makeKeyAndOrderFront();
    ASSERT_TRUE(eventually([&] { return waylandPanel.isKeyWindow(); }));
    activate(other->id());
    EXPECT_TRUE(eventually([&] { return !waylandPanel.isKeyWindow() && keyChanges == QList<bool>{true, false}; }));
}

// Under a wlroots compositor a panel takes the keyboard unmanaged, the keys coming to it through a
// grab; the grab goes as soon as another window becomes the active one, so that nothing typed
// there reaches the note.
TEST_F(NotePanelX11Test, AnUnmanagedPanelsKeyboardGrabGoesWhenAnotherWindowBecomesActive) {
    show();
    const xcb_window_t window = panel.nativeWindow();
    const QList<quint32> ownTypes = x.property(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    XwaylandKeyboard keyboard;
    ASSERT_TRUE(keyboard.take(window));
    x.sync();
    EXPECT_EQ(x.property(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM), x.atomsOf({"_NET_WM_WINDOW_TYPE_NORMAL"}));
    EXPECT_TRUE(x.isOverrideRedirect(window));
    EXPECT_FALSE(keyboardCanBeGrabbed());

    OtherApplicationWindow third(QRect(1200, 100, 400, 300));
    ASSERT_TRUE(eventually([&] { return x.clientList().contains(third.id()) && x.isViewable(third.id()); }));
    activate(third.id());
    EXPECT_TRUE(eventually([&] { return keyboardCanBeGrabbed(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("x")}));
    EXPECT_TRUE(eventually([&] { return third.keyPresses() > 0; }));

    keyboard.release(window, true);
    x.sync();
    EXPECT_EQ(x.property(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM), ownTypes);
    EXPECT_TRUE(eventually([&] { return x.isViewable(window); }));
}

TEST_F(NotePanelX11Test, TogglingClickThroughAndFocusAcceptanceKeepsTheNativeWindow) {
    show();
    const quint32 window = panel.nativeWindow();
    const QRect geometry = x.geometry(window);
    EXPECT_FALSE(x.acceptsInputHint(window));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        panel.setAllowsKeyStatus(true);
        panel.setIgnoresMouseEvents(true);
        x.sync();
        EXPECT_TRUE(x.acceptsInputHint(window));
        EXPECT_TRUE(panel.ignoresMouseEvents());
        panel.setAllowsKeyStatus(false);
        panel.setIgnoresMouseEvents(false);
        x.sync();
        EXPECT_FALSE(x.acceptsInputHint(window));
        EXPECT_EQ(panel.nativeWindow(), window);
        EXPECT_TRUE(x.isViewable(window));
        EXPECT_EQ(x.geometry(window), geometry);
    }
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(NotePanelX11Test, FrameIsInDesktopCoordinatesAndFollowsOutsideMoves) {
    struct Case {
        Rect frame;
        QRect onScreen;
    };
    const Case cases[] = {
        {{300, 600, 200, 100}, {300, 380, 200, 100}},
        {{0, 0, 220, 40}, {0, screenHeight - 40, 220, 40}},
        {{10.25, 20.5, 220, 35.6}, {10, 1024, 220, 36}},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.y);
        panel.setFrame(c.frame);
        x.sync();
        EXPECT_EQ(panel.frame(), c.frame);
        EXPECT_TRUE(eventually([&] { return x.geometry(panel.nativeWindow()) == c.onScreen; }));
    }

    panel.orderOut();
    panel.setFrame(panelFrame);
    show();
    EXPECT_EQ(panel.frame(), panelFrame);
    EXPECT_EQ(x.geometry(panel.nativeWindow()), QRect(300, 380, 200, 100));

    // Moved by someone else, it reads back where it is.
    ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), QString::number(panel.nativeWindow()), QStringLiteral("40"),
                         QStringLiteral("50")}));
    EXPECT_TRUE(eventually([&] { return panel.frame() == Rect(40, screenHeight - 50 - 100, 200, 100); }));
}

TEST_F(NotePanelX11Test, ContentFillsThePanelWithoutSizingIt) {
    show();
    panel.setFrame(Rect{300, 600, 260, 150});
    x.sync();
    EXPECT_EQ(counter->geometry(), QRect(0, 0, 260, 150));

    // Content that would rather be larger is cut off; the panel keeps the size it was given.
    counter->setMinimumSize(500, 500);
    panel.setFrame(Rect{300, 600, 240, 120});
    x.sync();
    EXPECT_EQ(x.geometry(panel.nativeWindow()).size(), QSize(240, 120));
    EXPECT_EQ(panel.frame(), Rect(300, 600, 240, 120));
}

// The test desktop runs no compositor; xcompmgr, when installed, stands in for one.
TEST(NotePanelCompositingX11Test, OpaqueWithoutACompositorAndTranslucentWithOne) {
    XServer x;
    ASSERT_TRUE(x.connected());
    ASSERT_FALSE(X11NotePanel::compositorRunning());
    X11NotePanel opaque;
    EXPECT_FALSE(opaque.isTranslucent());
    EXPECT_EQ(x.depth(opaque.nativeWindow()), 24);

    const QString compositor = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
    if (compositor.isEmpty()) GTEST_SKIP() << "xcompmgr is not installed: the translucent case is not checked";
    QProcess running;
    running.start(compositor, {});
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            p.waitForFinished(10000);
        }
    } stop{running};
    ASSERT_TRUE(eventually([] { return X11NotePanel::compositorRunning(); }));

    X11NotePanel glass;
    EXPECT_TRUE(glass.isTranslucent());
    EXPECT_EQ(x.depth(glass.nativeWindow()), 32);
    // A panel keeps the kind of window it was made with.
    EXPECT_FALSE(opaque.isTranslucent());
}

}  // namespace
}  // namespace brim
