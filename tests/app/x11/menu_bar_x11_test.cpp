// The tray icon on the test desktop's real tray, clicked from outside through xdotool.
#include <gmock/gmock.h>

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <QSystemTrayIcon>

#include <memory>

#include "../menu_test_support.h"
#include "app/dovuzodo_updates.h"
#include "app/menu_bar.h"
#include "platform/qt/qt_main_loop.h"
#include "support/fake_user_defaults.h"
#include "support/recording_log.h"
#include "support/x11_desktop.h"

namespace brim {
namespace {

// Works through the real tray: the icon has to become visible, dock in a window of its own and
// open the menu on a simulated click. The objects are declared in order of use, since the label
// points at the menu inside the content and both refer to the store and the loop; the reverse
// order of destruction then takes the label down first.
TEST(MenuBarLabelX11, TheIconDocksInTheTrayAndALeftClickOpensTheMenu) {
    ASSERT_TRUE(test::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "the test desktop's tray never came up";

    test::FakeFileSystem fs;
    QtMainLoop loop;
    test::RecordingLogSink log;
    test::FakeUserDefaults defaults;
    const std::unique_ptr<NotesStore> notes = test::makeStoreHolding({test::menuNote(QStringLiteral("Courses"))}, fs, loop, &log);
    NotesStore& store = *notes;
    DovuzodoUpdates updates(loop, defaults, {}, {});
    MenuBarContent content(store, updates, {}, loop);
    MenuBarLabel label(store, &content.menu(), loop, &log);

    EXPECT_TRUE(label.trayIcon().isVisible());
    EXPECT_TRUE(log.lines.isEmpty());
    // The icon's own window, which Qt embeds in an XEmbed tray; xdotool finds where the tray put it.
    const auto iconWindow = [] {
        // The class is matched by name because it is private to Qt and has no public header.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QSystemTrayIconSys") && widget->isVisible()) return widget;
        }
        // The cast gives both returns the type QWidget*, which the lambda's deduced return type
        // needs.
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(test::waitUntil([&] { return iconWindow() != nullptr; })) << "the icon never docked";
    // The pointer goes to (8, 8) inside the icon's window, and button 1 is the left one.
    test::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                   QString::number(iconWindow()->winId()), QStringLiteral("8"), QStringLiteral("8"),
                   QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(test::waitUntil([&] { return content.menu().isVisible(); })) << "the menu never opened";
    EXPECT_EQ(test::menuRows(content.menu()).first(), QStringLiteral("[x] Courses"));
    content.menu().hide();
}

}  // namespace
}  // namespace brim
