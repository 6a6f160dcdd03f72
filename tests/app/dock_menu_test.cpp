/*
 * Checks the menu built from a store's notes and a set of four commands, and the named desktop
 * actions that run those same commands. Each test fills a store through start(), builds a menu
 * from it and inspects or triggers its rows. The menu is a snapshot: its rows reflect the notes at
 * the moment of building and do not follow later changes. Commands append their name to a shared
 * list, which shows what ran and in which order.
 */
#include <gmock/gmock.h>

#include <QMenu>

#include <memory>

#include "app/dock_menu.h"
#include "app/menu_items.h"
#include "menu_test_support.h"
#include "model/notes_store.h"
#include "support/manual_main_loop.h"
#include "support/qstring_printer.h"
#include "support/recording_log.h"
#include "ui/menu_icons.h"

using namespace brim;
using test::menuNote;
using test::menuRows;
using ::testing::ElementsAre;

namespace {

class DockMenuTest : public ::testing::Test {
protected:
    NotesStore& start(const QList<Note>& notes) {
        // Replaces the previous store, so a reference returned by an earlier call is dead once
        // start() runs again.
        store = test::makeStoreHolding(notes, fs, loop, &log);
        return *store;
    }

    test::FakeFileSystem fs;
    test::ManualMainLoop loop;
    test::RecordingLogSink log;
    // Declared after the file system, loop and log so that it is destroyed before them.
    std::unique_ptr<NotesStore> store;
    QStringList calls;
    // Filled by position, so the order new note, toggle, about, settings must match the order of
    // the fields in DockMenuCommands.
    DockMenuCommands commands{[this] { calls << QStringLiteral("newNote"); },
                              [this] { calls << QStringLiteral("toggleAll"); },
                              [this] { calls << QStringLiteral("showAbout"); },
                              [this] { calls << QStringLiteral("showSettings"); }};
};

TEST_F(DockMenuTest, ItemsFollowTheNotesWhenTheMenuIsBuilt) {
    struct Case {
        const char* name;
        QList<Note> notes;
        const char* toggleRow;
        const char* toggleSymbol;
    };
    // One visible note is enough for the row to offer hiding: with one hidden and one visible it
    // reads "Tout masquer". Without notes there is nothing to toggle, and the row is marked
    // "(off)".
    const Case cases[] = {
        {"no notes", {}, "Tout afficher (off)", "eye.fill"},
        {"all hidden", {menuNote("Courses", true), menuNote("Idées", true)}, "Tout afficher", "eye.fill"},
        {"one visible", {menuNote("Courses", true), menuNote("Idées")}, "Tout masquer", "eye.slash.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QMenu> menu = makeDockMenu(start(c.notes), commands);

        EXPECT_THAT(menuRows(*menu), ElementsAre("Nouvelle note", QString::fromUtf8(c.toggleRow), "---",
                                                 "À propos de Brimoleta", "Réglages…"));
        const QList<QAction*> actions = menu->actions();
        // Index 1 is the toggle row. QIcon has no equality operator, so the two icons are compared
        // as rendered images.
        EXPECT_EQ(test::iconImage(actions[1]->icon()),
                  test::iconImage(MenuItems::icon(QString::fromLatin1(c.toggleSymbol), MenuIcons::purple())));
        for (const QAction* action : actions) EXPECT_TRUE(action->shortcut().isEmpty());
    }
}

TEST_F(DockMenuTest, ItemsCarryTheirChips) {
    const std::unique_ptr<QMenu> menu = makeDockMenu(start({menuNote("Courses")}), commands);
    const std::tuple<const char*, const char*, QColor> cases[] = {
        {"Nouvelle note", "plus", MenuIcons::blue()},
        {"À propos de Brimoleta", "info", MenuIcons::orange()},
        {"Réglages…", "gearshape.fill", MenuIcons::grey()},
    };
    for (const auto& [title, symbol, colour] : cases) {
        SCOPED_TRACE(title);
        QAction* action = test::actionShowing(*menu, QString::fromUtf8(title));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(test::iconImage(action->icon()), test::iconImage(MenuItems::icon(QString::fromLatin1(symbol), colour)));
    }
}

TEST_F(DockMenuTest, TheMenuIsReadOnceAndUntracked) {
    NotesStore& notes = start({menuNote("Courses")});
    int changes = 0;
    // Building the menu reads the notes inside a tracked block. If those reads were recorded,
    // hiding a note below would raise the count, so zero changes proves that makeDockMenu reads
    // them untracked.
    const std::unique_ptr<QMenu> menu =
        withObservationTracking([&] { return makeDockMenu(notes, commands); }, [&] { ++changes; });

    notes.hide(withoutObservationTracking([&] { return notes.notes()[0].id; }));
    loop.runUntilIdle();

    EXPECT_EQ(changes, 0);
    // A menu built now would say "Tout afficher", since the only note is hidden; the old text
    // shows that this one was not refreshed.
    EXPECT_EQ(test::shownText(*menu->actions()[1]), QStringLiteral("Tout masquer"));
}

TEST_F(DockMenuTest, EachItemCallsItsCommand) {
    const std::unique_ptr<QMenu> menu = makeDockMenu(start({menuNote("Courses")}), commands);
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) action->trigger();
    }
    EXPECT_THAT(calls, ElementsAre("newNote", "toggleAll", "showAbout", "showSettings"));
}

TEST_F(DockMenuTest, TheMenuOutlivesTheCommandsItWasBuiltWith) {
    std::unique_ptr<QMenu> menu;
    {
        // These commands die at the closing brace, before any row is triggered, so the menu must
        // hold its own copies of the callbacks rather than refer to the struct.
        const DockMenuCommands local{[this] { calls << QStringLiteral("local"); }, {}, {}, {}};
        menu = makeDockMenu(start({}), local);
    }
    menu->actions()[0]->trigger();
    // Rows count the separator: 0 is new note, 1 toggle, 2 the separator and 3 about.
    menu->actions()[3]->trigger();  // an empty command does nothing
    EXPECT_THAT(calls, ElementsAre("local"));
}

TEST_F(DockMenuTest, DesktopActionsRunTheSameCommands) {
    EXPECT_THAT(desktopActionNames(), ElementsAre("new-note", "toggle-all", "about", "settings"));
    const std::pair<const char*, const char*> cases[] = {
        {"new-note", "newNote"},
        {"toggle-all", "toggleAll"},
        {"about", "showAbout"},
        {"settings", "showSettings"},
    };
    for (const auto& [name, command] : cases) {
        SCOPED_TRACE(name);
        calls.clear();
        EXPECT_TRUE(runDesktopAction(QString::fromLatin1(name), commands));
        EXPECT_THAT(calls, ElementsAre(QString::fromLatin1(command)));
    }

    calls.clear();
    // Names must match exactly: a capital letter or a trailing space is enough for a refusal, and
    // a refused name returns false without running a command.
    for (const char* unknown : {"", "quit", "New-Note", "new-note "}) {
        EXPECT_FALSE(runDesktopAction(QString::fromLatin1(unknown), commands)) << unknown;
    }
    EXPECT_TRUE(calls.isEmpty());
}

}  // namespace
