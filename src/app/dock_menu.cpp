/*
 * Keeps the launcher commands in one table, which gives the desktop entry its action names and
 * finds the command for a name that comes back from a launch. The menu is built separately, item
 * by item, so a command added to the table does not appear there by itself.
 */
#include "app/dock_menu.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <utility>

#include "app/menu_items.h"
#include "app/menu_style.h"
#include "model/notes_store.h"
#include "platform/observation.h"

namespace brim {

namespace {

// One launcher command: the desktop file's action name and the command it runs.
struct DesktopAction {
    const char* name;
    // A pointer to member: the constant table holds no function, and picks one from the commands
    // given at run time.
    std::function<void()> DockMenuCommands::*command;
};

constexpr DesktopAction desktopActions[] = {
    {"new-note", &DockMenuCommands::newNote},
    {"toggle-all", &DockMenuCommands::toggleAll},
    {"about", &DockMenuCommands::showAbout},
    {"settings", &DockMenuCommands::showSettings},
};

// The menu is the action's parent and deletes it; the connection keeps its own copy of the
// command, so the caller's commands need not outlive the menu.
QAction* addItem(QMenu& menu, const MenuItems::Item& item, std::function<void()> command) {
    auto* action = new QAction(&menu);
    MenuItems::apply(*action, item);
    QObject::connect(action, &QAction::triggered, action, [command = std::move(command)] { MenuItems::run(command); });
    menu.addAction(action);
    return action;
}

}  // namespace

std::unique_ptr<QMenu> makeDockMenu(const NotesStore& store, const DockMenuCommands& commands) {
    const QList<Note> notes = withoutObservationTracking([&] { return store.notes(); });
    // False for an empty store: the item then offers to show all, and is disabled below.
    const bool anyVisible = std::any_of(notes.begin(), notes.end(), [](const Note& note) { return !note.isHidden; });

    auto menu = std::make_unique<QMenu>();
    menu->setStyle(menuStyle());
    menu->setSeparatorsCollapsible(false);
    addItem(*menu, MenuItems::newNote(), commands.newNote);
    addItem(*menu, MenuItems::toggleAll(anyVisible), commands.toggleAll)->setEnabled(!notes.isEmpty());
    menu->addSeparator();
    addItem(*menu, MenuItems::about(), commands.showAbout);
    addItem(*menu, MenuItems::settings(), commands.showSettings);
    return menu;
}

QStringList desktopActionNames() {
    QStringList names;
    for (const DesktopAction& action : desktopActions) names << QString::fromLatin1(action.name);
    return names;
}

bool runDesktopAction(const QString& name, const DockMenuCommands& commands) {
    for (const DesktopAction& action : desktopActions) {
        if (name == QLatin1String(action.name)) {
            MenuItems::run(commands.*action.command);
            // True even when the command is empty: the result only says that the name is known.
            return true;
        }
    }
    return false;
}

}  // namespace brim
