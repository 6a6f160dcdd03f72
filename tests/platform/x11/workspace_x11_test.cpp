// The workspace on the real X server under openbox, with windows of this process and of another
// one (xmessage), activated from outside with wmctrl and checked with xdotool.
#include <gtest/gtest.h>

#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "desktop_helpers.h"
#include "platform/x11/x11_window_list.h"
#include "platform/x11/x11_workspace.h"
#include "support/qstring_printer.h"

namespace brim {

// GoogleTest finds this by argument-dependent lookup, so it stands in brim and not in the unnamed
// namespace below. std::hex stays in force on a stream, hence the std::dec after the window.
void PrintTo(const RunningApplication& a, std::ostream* os) {
    *os << "{pid " << a.processIdentifier << ", window 0x" << std::hex << a.window << std::dec << "}";
}

namespace {

using test::BareWindow;
using test::eventually;
using test::run;

// The form in which wmctrl -i is given a window: 20971527 becomes 0x1400007.
QString hex(quint32 window) { return QStringLiteral("0x%1").arg(window, 0, 16); }

// The active window as xdotool reads it; 0 when there is none.
quint32 activeWindow() {
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    // A timeout or a failing xdotool also gives 0, so a caller cannot tell these from having no
    // active window. The output is a decimal number, unlike the hexadecimal ids passed to wmctrl.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return 0;
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toUInt();
}

bool activateFromOutside(quint32 window) {
    // wmctrl only sends the request and returns, so success is reported once xdotool sees the
    // window active. If wmctrl itself fails, nothing is polled.
    return run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), hex(window)}) &&
           eventually([&] { return activeWindow() == window; });
}

// Another application with one window.
class OtherApplication {
public:
    // Returns once the window of xmessage is listed on screen, or when waiting for it has failed.
    // A constructor cannot use ASSERT, so window_ stays 0 on failure and each test checks ok()
    // first.
    OtherApplication() {
        process_.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+700+400"),
                                                   QStringLiteral("autre application")});
        if (!process_.waitForStarted()) return;
        X11WindowList list;
        eventually([&] {
            for (const WindowInfo& w : list.windows()) {
                // The window is recognised by its owner's process id, since its id is not known
                // beforehand.
                if (w.ownerPid == pid() && w.isOnScreen) window_ = w.windowId;
            }
            return window_ != 0;
        });
    }
    ~OtherApplication() { quit(); }
    OtherApplication(const OtherApplication&) = delete;
    OtherApplication& operator=(const OtherApplication&) = delete;

    bool ok() const { return window_ != 0; }
    // QProcess gives 0 once the process has ended, so the id has to be read while it still runs.
    qint32 pid() const { return qint32(process_.processId()); }
    quint32 window() const { return window_; }
    RunningApplication application() const { return {pid(), window_}; }
    // Does nothing when the process has already ended, so the destructor may follow an explicit
    // call. Waiting after kill() makes sure that the process is gone before QProcess is destroyed.
    void quit() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
    quint32 window_ = 0;
};

class WorkspaceOnX11 : public ::testing::Test {
protected:
    X11Workspace workspace;
    QWidget ours;

    // Exposed means visible, not active: tests that need our window active call
    // activateFromOutside() themselves.
    void SetUp() override {
        ours.setWindowTitle(QStringLiteral("workspace test"));
        ours.setGeometry(100, 100, 320, 200);
        ours.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours));
    }
    quint32 ourWindow() const { return quint32(ours.winId()); }
    qint32 ourPid() const { return qint32(QCoreApplication::applicationPid()); }
};

TEST_F(WorkspaceOnX11, FrontmostApplicationOwnsTheActiveWindow) {
    OtherApplication other;
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(workspace.currentProcessIdentifier(), ourPid());

    ASSERT_TRUE(activateFromOutside(other.window()));
    EXPECT_EQ(workspace.frontmostApplication(), other.application());
    EXPECT_NE(other.pid(), ourPid());
    EXPECT_FALSE(workspace.isActive());

    ASSERT_TRUE(activateFromOutside(ourWindow()));
    EXPECT_EQ(workspace.frontmostApplication(), (RunningApplication{ourPid(), ourWindow()}));
    EXPECT_TRUE(workspace.isActive());
}

TEST_F(WorkspaceOnX11, HandingActivationBackActivatesTheRememberedWindow) {
    OtherApplication other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(activateFromOutside(other.window()));
    // The remembered value holds both process id and window, and it is taken while the other
    // application is still in front, as it would be before we take activation ourselves.
    const std::optional<RunningApplication> previous = workspace.frontmostApplication();
    ASSERT_TRUE(previous.has_value());

    ASSERT_TRUE(activateFromOutside(ourWindow()));
    EXPECT_FALSE(workspace.isTerminated(*previous));
    workspace.activate(*previous);
    EXPECT_TRUE(eventually([&] { return activeWindow() == other.window(); }));
    EXPECT_FALSE(workspace.isActive());
}

TEST_F(WorkspaceOnX11, ApplicationThatQuitIsTerminated) {
    // Held by pointer so that the application can be ended in the middle of the test, while
    // `previous` lives on as a plain copy of its ids.
    auto other = std::make_unique<OtherApplication>();
    ASSERT_TRUE(other->ok());
    ASSERT_TRUE(activateFromOutside(other->window()));
    const RunningApplication previous = *workspace.frontmostApplication();
    ASSERT_TRUE(activateFromOutside(ourWindow()));
    EXPECT_FALSE(workspace.isTerminated(previous));

    other.reset();
    // Polled, because the window may stay known for a moment after its process has died.
    EXPECT_TRUE(eventually([&] { return workspace.isTerminated(previous); }));
}

TEST_F(WorkspaceOnX11, AnotherWindowOfTheProcessStandsInForAClosedOne) {
    // Two windows that say they belong to one other process.
    constexpr quint32 otherPid = 999999;
    auto first = std::make_unique<BareWindow>(QRect(600, 200, 200, 150));
    BareWindow second(QRect(900, 200, 200, 150));
    // Both windows really belong to this process; only this property claims another owner. It is
    // set before mapping, so the windows carry the claim from the moment they appear.
    first->setCardinals("_NET_WM_PID", {otherPid});
    second.setCardinals("_NET_WM_PID", {otherPid});
    second.map();
    first->map();
    ASSERT_TRUE(activateFromOutside(first->id()));
    const RunningApplication previous = *workspace.frontmostApplication();
    EXPECT_EQ(previous, (RunningApplication{qint32(otherPid), first->id()}));

    ASSERT_TRUE(activateFromOutside(ourWindow()));
    first.reset();
    // Wait until the closed window has left the list. Before that, the checks below could still be
    // answered by the old window and would not show that the second one stands in.
    EXPECT_TRUE(eventually([&] {
        X11WindowList list;
        for (const WindowInfo& w : list.windows()) {
            if (w.windowId == previous.window) return false;
        }
        return true;
    }));
    // The remembered window is gone, but the second one carries the same process id, so the
    // application counts as still running and activate() has a window to turn to.
    EXPECT_FALSE(workspace.isTerminated(previous));
    workspace.activate(previous);
    EXPECT_TRUE(eventually([&] { return activeWindow() == second.id(); }));
}

TEST_F(WorkspaceOnX11, ActivateBringsOurWindowThatTakesFocusForward) {
    OtherApplication other;
    ASSERT_TRUE(other.ok());
    // A window of ours that never takes the keyboard, in front of the other one.
    QWidget panel;
    panel.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    panel.setGeometry(150, 150, 200, 100);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // With the other application in front first, a change to our window can only come from
    // activate(), which must also pass over the panel.
    ASSERT_TRUE(activateFromOutside(other.window()));
    ASSERT_FALSE(workspace.isActive());

    workspace.activate();
    EXPECT_TRUE(eventually([&] { return activeWindow() == ourWindow(); }));
    EXPECT_TRUE(workspace.isActive());
}

TEST_F(WorkspaceOnX11, DeactivateHandsActivationToTheNextWindowThatIsNotOurs) {
    OtherApplication other;
    ASSERT_TRUE(other.ok());
    // A second window of ours gives deactivate() a candidate that it has to skip; the wait below
    // accepts only the other application's window.
    QWidget second;
    second.setGeometry(500, 500, 200, 100);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    ASSERT_TRUE(activateFromOutside(ourWindow()));

    workspace.deactivate();
    EXPECT_TRUE(eventually([&] { return activeWindow() == other.window(); }));
    EXPECT_FALSE(workspace.isActive());
}

TEST_F(WorkspaceOnX11, KeyboardInAnUnmanagedWindowOfOursMakesUsActive) {
    OtherApplication other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(activateFromOutside(other.window()));
    // A window that the window manager does not manage takes the keyboard; the active window is
    // not ours then (openbox makes none active).
    QWidget unmanaged;
    unmanaged.setWindowFlag(Qt::X11BypassWindowManagerHint);
    unmanaged.setGeometry(200, 600, 200, 100);
    unmanaged.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&unmanaged));
    unmanaged.activateWindow();
    // Wait for Qt itself to report the focus, because the active window says nothing about a
    // window that is not managed.
    ASSERT_TRUE(eventually([&] { return QGuiApplication::focusWindow() == unmanaged.windowHandle(); }));
    const auto frontmost = workspace.frontmostApplication();
    // Either no application is in front or it is another one, so isActive() below cannot rest on
    // the active window alone and has to take the keyboard focus into account.
    EXPECT_TRUE(!frontmost || frontmost->processIdentifier != ourPid());
    EXPECT_TRUE(workspace.isActive());

    workspace.deactivate();
    EXPECT_TRUE(eventually([&] { return !workspace.isActive(); }));
    EXPECT_EQ(activeWindow(), other.window());
}

TEST_F(WorkspaceOnX11, DeactivateWithNoOtherWindowLeavesNoneOfOursActive) {
    ASSERT_TRUE(activateFromOutside(ourWindow()));
    ASSERT_TRUE(workspace.isActive());
    // As a note does when its editing ends: the window stays, but no longer takes the keyboard.
    ours.windowHandle()->setFlags(ours.windowHandle()->flags() | Qt::WindowDoesNotAcceptFocus);

    // No other application was started in this test, and our only window has just stopped
    // accepting focus, so there is nothing to hand activation to and the result must be no active
    // window at all.
    workspace.deactivate();
    EXPECT_TRUE(eventually([&] { return !workspace.isActive(); }));
    EXPECT_EQ(activeWindow(), 0u);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

}  // namespace
}  // namespace brim
