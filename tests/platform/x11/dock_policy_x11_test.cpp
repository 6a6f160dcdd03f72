// The taskbar policy on the test desktop: the window manager reports the skip-taskbar state of the
// application's windows, shown or hidden, as the policy changes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QWidget>

#include "desktop_helpers.h"
#include "platform/x11/x11_dock_policy.h"

namespace brim {
namespace {

using test::eventually;
using test::hexId;

// The window manager has let the window go: it took its WM_STATE away (ICCCM withdrawal).
bool withdrawnByWindowManager(const QWidget& window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), hexId(quint32(window.winId())), QStringLiteral("WM_STATE")});
    return xprop.waitForFinished(10000) && xprop.readAllStandardOutput().contains("not found");
}

class DockPolicyOnX11 : public ::testing::Test {
protected:
    void show(QWidget& window) {
        window.setGeometry(100, 100, 300, 200);
        window.show();
        ASSERT_TRUE(eventually([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }

    X11DockPolicy policy;
};

TEST_F(DockPolicyOnX11, AShownWindowLeavesAndRejoinsTheTaskbar) {
    QWidget window;
    show(window);
    policy.addWindow(&window);
    EXPECT_FALSE(X11DockPolicy::skipsTaskbar(window));

    policy.setActivationPolicy(ActivationPolicy::accessory);
    EXPECT_TRUE(eventually([&] { return X11DockPolicy::skipsTaskbar(window); }));
    policy.setActivationPolicy(ActivationPolicy::regular);
    EXPECT_TRUE(eventually([&] { return !X11DockPolicy::skipsTaskbar(window); }));
}

TEST_F(DockPolicyOnX11, AWindowShownLaterOrAgainFollowsThePolicy) {
    policy.setActivationPolicy(ActivationPolicy::accessory);
    QWidget window;
    policy.addWindow(&window);
    show(window);
    EXPECT_TRUE(eventually([&] { return X11DockPolicy::skipsTaskbar(window); }));

    // Withdrawn windows lose their states; showing it again brings the state back.
    window.hide();
    // Showing it again before the window manager has let it go would race its clean-up.
    ASSERT_TRUE(eventually([&] { return !window.windowHandle()->isExposed() && withdrawnByWindowManager(window); }));
    show(window);
    EXPECT_TRUE(eventually([&] { return X11DockPolicy::skipsTaskbar(window); }));
}

}  // namespace
}  // namespace brim
