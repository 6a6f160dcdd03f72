#pragma once
// The tray item and its menu.
//
// MenuBarContent owns the menu: the notes, each with a check mark while it is visible and its
// colour swatch, followed by the application's commands. It reads the notes and whether an update
// check can run through observation, and re-renders in a task on the main loop after any of them
// changed. A re-render updates the menu's actions in place, so a menu that is open stays usable.
//
// MenuBarLabel is the tray icon: a drawn sticky note, yellow while at least one note is visible and
// grey otherwise, with the content's menu as its context menu; a left click opens the menu too.
// When the desktop has no notification area the label logs it and waits for one, checking again
// every trayRetryInterval; the application keeps running meanwhile, reachable through its global
// shortcuts and by launching it again.
//
// The application does not make a label in the test-host mode. Main thread only.

#include <QList>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/lifetime.h"
#include "platform/log.h"
#include "platform/main_loop.h"

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace brim {

class DovuzodoUpdates;
class NotesStore;

// What the menu asks of the application. An empty command does nothing.
struct MenuBarCommands {
    std::function<void()> newNote;
    std::function<void()> showAbout;
    std::function<void()> showSettings;  // opens the settings without selecting a note
    std::function<void()> quit;          // the usual termination path
};

class MenuBarContent {
public:
    // `store`, `updates` and `loop` are not owned and must outlive the content.
    MenuBarContent(NotesStore& store, DovuzodoUpdates& updates, MenuBarCommands commands, MainLoop& loop);
    ~MenuBarContent();
    MenuBarContent(const MenuBarContent&) = delete;
    MenuBarContent& operator=(const MenuBarContent&) = delete;

    // The menu, owned by the content for its whole life.
    QMenu& menu() const { return *menu_; }

private:
    void render();
    void update();
    void updateNoteActions();
    QAction* addCommand(void (MenuBarContent::*handler)());
    void toggleNote(QAction* action, bool checked);

    void newNote();
    void toggleAll();
    void showAbout();
    void checkForUpdates();
    void showSettings();
    void quit();

    NotesStore& store_;
    DovuzodoUpdates& updates_;
    MenuBarCommands commands_;
    MainLoop& loop_;
    std::unique_ptr<QMenu> menu_;
    QAction* noNotes_ = nullptr;   // in the menu only while there is no note
    QList<QAction*> noteActions_;  // one per note, in the store's order
    QAction* notesEnd_ = nullptr;  // the separator after the notes
    QAction* newNote_ = nullptr;
    QAction* toggleAll_ = nullptr;
    QAction* about_ = nullptr;
    QAction* updatesItem_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
    LifetimeToken lifetime_;  // last
};

class MenuBarLabel {
public:
    static constexpr std::chrono::seconds trayRetryInterval{5};
    static constexpr double glyphSide = 18;

    // Whether the desktop has a notification area now; QSystemTrayIcon::isSystemTrayAvailable()
    // when left empty.
    using TrayAvailability = std::function<bool()>;

    // `store` and `loop` are not owned and must outlive the label; `menu` is the content's menu
    // (not owned; the label stops using it once it is gone). Shows the icon at once when the
    // notification area is there. Logs under "app".
    MenuBarLabel(const NotesStore& store, QMenu* menu, MainLoop& loop, LogSink* log = nullptr,
                 TrayAvailability isTrayAvailable = {});
    ~MenuBarLabel();
    MenuBarLabel(const MenuBarLabel&) = delete;
    MenuBarLabel& operator=(const MenuBarLabel&) = delete;

    QSystemTrayIcon& trayIcon() const { return *tray_; }
    // The flag of the glyph the icon shows: at least one note is visible.
    bool showsVisibleGlyph() const { return showsVisibleGlyph_; }

    // The status glyph as an icon of 18 x 18 points, with a pixmap at 1x and one at 2x.
    static QIcon statusIcon(bool anyNoteVisible);

private:
    void render();
    void showWhenTrayIsAvailable();
    void activated(int reason);

    const NotesStore& store_;
    QPointer<QMenu> menu_;
    MainLoop& loop_;
    Logger log_;
    TrayAvailability isTrayAvailable_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    bool showsVisibleGlyph_ = false;
    bool hasIcon_ = false;
    TimerHandle trayRetry_;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
