/*
 * Builds the entries that the application's menus show and connects their texts, icons and keys to
 * Qt. Small factory functions return an Item by value, and apply() puts such an Item on a QAction,
 * passing its title through itemText() and its symbol through icon(). Shortcut handling is
 * separate: an event filter owned by the menu turns a matching key press into a queued trigger, so
 * the command runs after the key event has been handled.
 */
#include "app/menu_items.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>

#include <optional>

#include "model/strings.h"
#include "platform/observation.h"
#include "ui/drawn_image.h"
#include "ui/menu_icons.h"
#include "ui/system_symbols.h"

namespace brim::MenuItems {

namespace {

class ShortcutFilter final : public QObject {
public:
    explicit ShortcutFilter(QMenu& menu) : QObject(&menu), menu_(menu) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &menu_ || event->type() != QEvent::KeyPress) return false;
        // One chord, modifiers included. contains() compares whole sequences, so a shortcut made
        // of several chords does not match.
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* action : menu_.actions()) {
            if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) continue;
            if (!action->shortcuts().contains(pressed)) continue;
            // Hidden before the trigger is queued, so the command starts with this menu already
            // closed. The first match in menu order wins.
            menu_.hide();
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
            return true;
        }
        return false;
    }

private:
    QMenu& menu_;
};

}  // namespace

Item newNote() {
    return {Strings::menuNewNote(), QStringLiteral("plus"), MenuIcons::blue()};
}

Item toggleAll(bool anyNoteVisible) {
    if (anyNoteVisible) return {Strings::menuHideAll(), QStringLiteral("eye.slash.fill"), MenuIcons::purple()};
    return {Strings::menuShowAll(), QStringLiteral("eye.fill"), MenuIcons::purple()};
}

Item about() {
    return {Strings::aboutTitle(), QStringLiteral("info"), MenuIcons::orange()};
}

Item checkForUpdates() {
    return {Strings::updatesMenu(), QStringLiteral("arrow.down"), MenuIcons::teal()};
}

Item settings() {
    return {Strings::menuSettings(), QStringLiteral("gearshape.fill"), MenuIcons::grey()};
}

Item quit() {
    return {Strings::menuQuit(), QStringLiteral("power"), MenuIcons::red()};
}

QIcon icon(const QString& symbol, const QColor& color) {
    return MenuIcons::chipOrSymbol(symbol, color, QApplication::palette().color(QPalette::Active, QPalette::Text));
}

QString itemText(const QString& text) {
    QString shown = text;
    // Qt shows a doubled ampersand as a single one, so "R&D" is passed on as "R&&D".
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return shown;
}

void run(const std::function<void()>& command) {
    if (!command) return;
    const std::function<void()> call = command;
    withoutObservationTracking(call);
}

void handleShortcutsWhileOpen(QMenu& menu) {
    menu.installEventFilter(new ShortcutFilter(menu));
}

void apply(QAction& action, const Item& item) {
    action.setText(itemText(item.title));
    action.setIcon(icon(item.symbol, item.color));
    action.setIconVisibleInMenu(true);
}

}  // namespace brim::MenuItems
