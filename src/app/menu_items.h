#pragma once
// What the application's menus have in common: the command items that the tray menu and the
// launcher actions' menu share (title, symbol and chip colour), their icons, and how a text is
// put on a menu item.

#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>

class QAction;
class QMenu;

namespace brim::MenuItems {

// A command item: its title and the symbol and colour of its chip.
struct Item {
    QString title;
    QString symbol;
    QColor color;
};

Item newNote();
// "Tout masquer" while at least one note is visible, else "Tout afficher" (also with no notes).
Item toggleAll(bool anyNoteVisible);
Item about();
Item checkForUpdates();
Item settings();
Item quit();

// The chip of `symbol` in `color`, or the plain symbol in the menu's text colour when no chip can
// be drawn; a null icon when neither exists.
QIcon icon(const QString& symbol, const QColor& color);

// `text` as a menu item shows it verbatim: an ampersand stays an ampersand instead of marking a
// mnemonic, and a tab stays a space instead of starting the shortcut column.
QString itemText(const QString& text);

// Runs a menu command outside any tracking scope, on a copy, so that a command that ends the menu's
// owner does not destroy itself while it runs. An empty command does nothing.
void run(const std::function<void()>& command);

// Lets the shortcuts shown in `menu` work while it is open: the menu's own actions are not reachable
// through the application's shortcuts when it pops up on its own. A key that matches the shortcut
// of an enabled item closes the menu and triggers the item in a queued call, which is dropped
// when the menu is gone by then.
void handleShortcutsWhileOpen(QMenu& menu);

// Sets the action's text and icon from `item`, and shows the icon in menus.
void apply(QAction& action, const Item& item);

}  // namespace brim::MenuItems
