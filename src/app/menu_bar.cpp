/*
 * Builds the tray menu and the tray icon and keeps both in step with the note store. Each of the
 * two classes renders inside observation tracking, and a change to what was read posts a new
 * render to the main loop, which sets up the tracking again. Clicks travel the other way: they
 * call the store, the update check or the application's commands, and the menu picks up the result
 * on its next render. The closures given to observation and to the loop are guarded by a lifetime
 * token, which the destructors revoke.
 */
#include "app/menu_bar.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QUuid>

#include <algorithm>
#include <utility>

#include "app/dovuzodo_updates.h"
#include "app/menu_items.h"
#include "app/menu_style.h"
#include "model/notes_store.h"
#include "model/strings.h"
#include "platform/observation.h"
#include "ui/drawn_image.h"
#include "ui/menu_icons.h"

namespace brim {

namespace {

// False for an empty list too, so having no notes looks the same as having them all hidden.
bool anyNoteVisible(const QList<Note>& notes) {
    return std::any_of(notes.begin(), notes.end(), [](const Note& note) { return !note.isHidden; });
}

// The note's colour swatch as a 16 x 16 icon.
QIcon swatchIcon(const NoteStyle& style) {
    // The drawing captures copies of the two colours, so it does not depend on the style staying
    // alive.
    const RGBAColor background = style.background;
    const RGBAColor text = style.text;
    return DrawnImage(QSizeF(16, 16), [background, text](QPainter& painter, const QRectF& bounds) {
               MenuIcons::noteSwatch(painter, bounds, background, text);
           }).toIcon();
}

}  // namespace

// MARK: - MenuBarContent

MenuBarContent::MenuBarContent(NotesStore& store, DovuzodoUpdates& updates, MenuBarCommands commands,
                               MainLoop& loop)
    : store_(store), updates_(updates), commands_(std::move(commands)), loop_(loop), menu_(std::make_unique<QMenu>()) {
    menu_->setStyle(menuStyle());
    menu_->setSeparatorsCollapsible(false);
    MenuItems::handleShortcutsWhileOpen(*menu_);

    // Created but not added yet: updateNoteActions() inserts it before notesEnd_ when the store is
    // empty.
    noNotes_ = new QAction(MenuItems::itemText(Strings::menuNoNotes()), menu_.get());
    noNotes_->setEnabled(false);
    notesEnd_ = menu_->addSeparator();
    newNote_ = addCommand(&MenuBarContent::newNote);
    toggleAll_ = addCommand(&MenuBarContent::toggleAll);
    menu_->addSeparator();
    about_ = addCommand(&MenuBarContent::showAbout);
    updatesItem_ = addCommand(&MenuBarContent::checkForUpdates);
    settings_ = addCommand(&MenuBarContent::showSettings);
    quit_ = addCommand(&MenuBarContent::quit);

    MenuItems::apply(*newNote_, MenuItems::newNote());
    MenuItems::apply(*about_, MenuItems::about());
    MenuItems::apply(*updatesItem_, MenuItems::checkForUpdates());
    MenuItems::apply(*settings_, MenuItems::settings());
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    MenuItems::apply(*quit_, MenuItems::quit());
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Comes last because update() needs notesEnd_, toggleAll_ and updatesItem_ to exist.
    render();
}

MenuBarContent::~MenuBarContent() {
    lifetime_.revoke();
}

QAction* MenuBarContent::addCommand(void (MenuBarContent::*handler)()) {
    auto* action = new QAction(menu_.get());
    // The action is the connection's context and a child of menu_, so the handler cannot fire once
    // the menu is gone.
    QObject::connect(action, &QAction::triggered, action, [this, handler] { (this->*handler)(); });
    menu_->addAction(action);
    return action;
}

void MenuBarContent::render() {
    // Guarded twice because the content may go away before the change is reported, or between the
    // post and the posted render. Posting also lets the change finish before the notes are read
    // again.
    withObservationTracking([this] { update(); },
                            lifetime_.guard([this] { loop_.post(lifetime_.guard([this] { render(); })); }));
}

// Runs inside the tracking of render(), so what it reads here, the notes and canCheck(), decides
// what triggers the next render.
void MenuBarContent::update() {
    updateNoteActions();
    const QList<Note>& notes = store_.notes();
    MenuItems::apply(*toggleAll_, MenuItems::toggleAll(anyNoteVisible(notes)));
    toggleAll_->setEnabled(!notes.isEmpty());
    updatesItem_->setEnabled(updates_.canCheck());
}

void MenuBarContent::updateNoteActions() {
    const QList<Note>& notes = store_.notes();

    // The actions of the notes are reused by position, so that an open menu keeps its items.
    while (noteActions_.size() > notes.size()) {
        // Surplus actions go from the end: with three actions and two notes the third is dropped,
        // and the first two are refilled below. deleteLater() keeps the object alive until the
        // event loop runs, in case it is still in use up the stack.
        QAction* action = noteActions_.takeLast();
        menu_->removeAction(action);
        action->deleteLater();
    }
    while (noteActions_.size() < notes.size()) {
        auto* action = new QAction(menu_.get());
        action->setCheckable(true);
        action->setIconVisibleInMenu(true);
        // triggered() reports the user's click but not setChecked(), so the refill below does not
        // write back to the store.
        QObject::connect(action, &QAction::triggered, action,
                         [this, action](bool checked) { toggleNote(action, checked); });
        menu_->insertAction(notesEnd_, action);
        noteActions_.append(action);
    }
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        QAction* action = noteActions_[i];
        // After a deletion or reordering this position may stand for another note, so the id is
        // renewed along with the look; toggleNote() reads it at click time.
        action->setData(QVariant::fromValue(note.id));
        action->setText(MenuItems::itemText(note.content.title().value_or(Strings::menuUntitled())));
        action->setIcon(swatchIcon(note.style));
        action->setChecked(!note.isHidden);
    }

    if (notes.isEmpty()) {
        // Inserted just once, so later renders leave it in place. Removing it below does not
        // delete it, as the menu remains its parent.
        if (!menu_->actions().contains(noNotes_)) menu_->insertAction(notesEnd_, noNotes_);
    } else {
        menu_->removeAction(noNotes_);
    }
}

void MenuBarContent::newNote() { MenuItems::run(commands_.newNote); }
void MenuBarContent::showAbout() { MenuItems::run(commands_.showAbout); }
void MenuBarContent::showSettings() { MenuItems::run(commands_.showSettings); }
void MenuBarContent::quit() { MenuItems::run(commands_.quit); }

void MenuBarContent::toggleNote(QAction* action, bool checked) {
    // Qt has already flipped the check mark when this runs, so `checked` is the visibility wanted:
    // clicking a hidden note passes true.
    const QUuid id = action->data().value<QUuid>();
    withoutObservationTracking([&] { store_.setVisible(id, checked); });
}

void MenuBarContent::toggleAll() {
    withoutObservationTracking([this] { store_.toggleAllHidden(); });
}

void MenuBarContent::checkForUpdates() {
    withoutObservationTracking([this] { updates_.checkNow(); });
}

// MARK: - MenuBarLabel

MenuBarLabel::MenuBarLabel(const NotesStore& store, QMenu* menu, MainLoop& loop, LogSink* log,
                           TrayAvailability isTrayAvailable)
    : store_(store),
      menu_(menu),
      loop_(loop),
      log_(QStringLiteral("app"), log),
      isTrayAvailable_(isTrayAvailable ? std::move(isTrayAvailable) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      tray_(std::make_unique<QSystemTrayIcon>()) {
    tray_->setToolTip(Strings::appName());
    // The tray icon does not take ownership of the menu.
    tray_->setContextMenu(menu);
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                     lifetime_.guard([this](QSystemTrayIcon::ActivationReason reason) { activated(reason); }));
    // Gives the tray its icon before show() can be called.
    render();

    if (isTrayAvailable_()) {
        tray_->show();
        return;
    }
    log_.error(QStringLiteral(
        "Aucune zone de notification : l’icône de Brimoleta ne peut pas s’afficher pour l’instant et "
        "apparaîtra dès qu’une zone de notification sera disponible. Les notes restent accessibles par les "
        "raccourcis clavier globaux et en relançant l’application."));
    trayRetry_ = loop_.every(trayRetryInterval, std::chrono::seconds(1),
                             lifetime_.guard([this] { showWhenTrayIsAvailable(); }));
}

MenuBarLabel::~MenuBarLabel() {
    lifetime_.revoke();
}

QIcon MenuBarLabel::statusIcon(bool anyNoteVisible) {
    const DrawnImage glyph(QSizeF(glyphSide, glyphSide), [anyNoteVisible](QPainter& painter, const QRectF&) {
        MenuIcons::statusGlyph(painter, anyNoteVisible);
    });
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(glyph.toImage(1)));
    icon.addPixmap(QPixmap::fromImage(glyph.toImage(2)));
    return icon;
}

void MenuBarLabel::render() {
    // Tracks the whole note list but returns one flag, so changes that leave the flag alone also
    // lead here and stop at the test below.
    const bool visible = withObservationTracking(
        [this] { return anyNoteVisible(store_.notes()); },
        lifetime_.guard([this] { loop_.post(lifetime_.guard([this] { render(); })); }));
    // hasIcon_ lets the first render through: with all notes hidden, `visible` is false and
    // already equals the flag's initial value, and no icon would be set.
    if (hasIcon_ && visible == showsVisibleGlyph_) return;
    showsVisibleGlyph_ = visible;
    hasIcon_ = true;
    tray_->setIcon(statusIcon(visible));
}

void MenuBarLabel::showWhenTrayIsAvailable() {
    if (!isTrayAvailable_()) return;
    // Ends the repeating check once the icon can be shown.
    trayRetry_.cancel();
    tray_->show();
}

void MenuBarLabel::activated(int reason) {
    // Trigger is a plain click. Other reasons are ignored, as Qt opens the context menu itself.
    // menu_ is null once the menu has been destroyed.
    if (reason != QSystemTrayIcon::Trigger || !menu_) return;
    if (menu_->isVisible()) {
        menu_->hide();
        return;
    }
    menu_->popup(QCursor::pos());
}

}  // namespace brim
