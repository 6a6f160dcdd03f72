#pragma once
// The launcher menu: the few commands that the application offers from outside, without its tray
// menu. On this desktop there is no dock whose menu could be built on demand; the desktop file
// declares the same commands as its actions, and launching one of them hands its name to the
// running instance, which runs it through runDesktopAction(). makeDockMenu() builds the same items
// as a menu, for a shell that can show one.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;

namespace brim {

class NotesStore;

// What the launcher commands ask of the application. An empty command does nothing.
struct DockMenuCommands {
    std::function<void()> newNote;       // a new note, without the busy check of the shortcut
    std::function<void()> toggleAll;     // hides every note, or shows them all when none is visible
    std::function<void()> showAbout;
    std::function<void()> showSettings;  // without selecting a note
};

// A new menu: "Nouvelle note"; "Tout masquer" (while a note is visible) or "Tout afficher",
// enabled only with at least one note; a separator; "À propos de Brimoleta"; "Réglages…". The
// notes are read once, now, untracked; the menu does not follow later changes. The caller owns it.
std::unique_ptr<QMenu> makeDockMenu(const NotesStore& store, const DockMenuCommands& commands);

// The names of the desktop file's actions, in menu order: "new-note", "toggle-all", "about",
// "settings".
QStringList desktopActionNames();

// Runs the command of the desktop file's action `name`; false (and nothing run) for another name.
bool runDesktopAction(const QString& name, const DockMenuCommands& commands);

}  // namespace brim
