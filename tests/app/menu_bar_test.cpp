/*
 * Checks the tray menu and its tray icon against a real notes store, with a fake updater, fake
 * defaults and a main loop that the test runs by hand. A change in the store is visible in the
 * store at once, but reaches the menu rows and the glyph only when the posted render runs, hence
 * the runUntilIdle() between a change and the check of what is shown. Menu items act the other
 * way, on the store, the updater or the recorded commands. start() has to come before anything
 * that touches the store or the menu, and the label is made after it.
 */
#include <gmock/gmock.h>

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

#include "app/dovuzodo_updates.h"
#include "app/menu_bar.h"
#include "app/menu_items.h"
#include "menu_test_support.h"
#include "model/notes_store.h"
#include "support/fake_updater.h"
#include "support/fake_user_defaults.h"
#include "support/manual_main_loop.h"
#include "support/qstring_printer.h"
#include "support/recording_log.h"
#include "ui/menu_icons.h"

using namespace brim;
using test::menuNote;
using test::menuRows;
using ::testing::ElementsAre;

namespace {

// The rows that follow the notes and their separator, with the two items that change.
QStringList commandRows(const QString& toggleAll, bool canCheck = true) {
    // " (off)" is how menuRows() marks a disabled row. The leading separator belongs here, so a
    // test can put its note rows in front and compare the whole menu in one go.
    return {QStringLiteral("---"),
            QStringLiteral("Nouvelle note"),
            toggleAll,
            QStringLiteral("---"),
            QStringLiteral("À propos de Brimoleta"),
            canCheck ? QStringLiteral("Rechercher les mises à jour…") : QStringLiteral("Rechercher les mises à jour… (off)"),
            QStringLiteral("Réglages…"),
            QStringLiteral("Quitter Brimoleta")};
}

// Built by the same MenuItems::icon() call the expected chip stands for, so a test can compare
// whole images instead of sampling pixels.
QImage chipImage(const QString& symbol, const QColor& color) {
    return test::iconImage(MenuItems::icon(symbol, color));
}

// The colour at the centre of a 16 x 16 icon.
QColor iconCentre(const QIcon& icon) {
    return test::iconImage(icon).pixelColor(8, 8);
}

// Alpha is left out, so the result is opaque whatever the alpha of `color`.
QColor rgb(const RGBAColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue));
}

// The stores, the updater and the commands around a menu. Nothing exists until start().
class MenuBarTest : public ::testing::Test {
protected:
    // The order matters: updaterCanCheck must be set before the updater factory can run, since the
    // factory copies it, and the content comes last because it is built from *store and `updates`.
    void start(const QList<Note>& notes, bool canCheck = true) {
        store = test::makeStoreHolding(notes, fs, loop, &log);
        updaterCanCheck = canCheck;
        updates.start();
        content = std::make_unique<MenuBarContent>(*store, updates, commands, loop);
    }

    QMenu& menu() const { return content->menu(); }
    QStringList rows() const { return menuRows(menu()); }
    // EXPECT_NE does not stop the test, so a missing row is reported with its text and the caller
    // still gets a null pointer to check.
    QAction* item(const QString& text) const {
        QAction* action = test::actionShowing(menu(), text);
        EXPECT_NE(action, nullptr) << text.toStdString();
        return action;
    }
    // Note rows are told apart by being checkable, which the command rows are not. The list keeps
    // the menu's order, so index i matches notes()[i] once the render has run.
    QList<QAction*> noteActions() const {
        QList<QAction*> actions;
        for (QAction* action : menu().actions()) {
            if (action->isCheckable()) actions << action;
        }
        return actions;
    }
    // The lambda's explicit return type is needed: without it the list would be returned by value
    // and this function would hand out a reference to a dead temporary. The reference follows the
    // store, so copy what must survive a change.
    const QList<Note>& notes() const { return withoutObservationTracking([this]() -> const QList<Note>& { return store->notes(); }); }

    // Members are destroyed from the last to the first: the content goes before the store, and
    // both go before the loop, the log and the file system they were built on.
    test::FakeFileSystem fs;
    test::ManualMainLoop loop;
    test::RecordingLogSink log;
    test::FakeUserDefaults defaults;
    // Not owned: it points into the updater handed over by the factory below, and stays null when
    // the factory is not called.
    test::FakeUpdater* updater = nullptr;
    bool updaterCanCheck = true;
    int activations = 0;
    DovuzodoUpdates updates{loop, defaults,
                            [this] {
                                auto made = std::make_unique<test::FakeUpdater>();
                                made->canCheck = updaterCanCheck;
                                updater = made.get();
                                return made;
                            },
                            [this] { ++activations; }};
    QStringList calls;
    MenuBarCommands commands{[this] { calls << QStringLiteral("newNote"); },
                             [this] { calls << QStringLiteral("showAbout"); },
                             [this] { calls << QStringLiteral("showSettings"); },
                             [this] { calls << QStringLiteral("quit"); }};
    std::unique_ptr<NotesStore> store;
    std::unique_ptr<MenuBarContent> content;
};

TEST_F(MenuBarTest, ListsTheNotesAndTheCommandsForEachState) {
    struct Case {
        const char* name;
        QList<Note> notes;
        QStringList noteRows;
        QString toggleAll;
        const char* toggleSymbol;
    };
    // The mixed case shows the rule for the toggle: a single visible note out of three is enough
    // for "Tout masquer", and "Tout afficher" needs all of them hidden.
    const Case cases[] = {
        {"no notes", {}, {"Aucune note (off)"}, "Tout afficher (off)", "eye.fill"},
        {"all hidden",
         {menuNote("Courses", true), menuNote("Idées", true)},
         {"[ ] Courses", "[ ] Idées"},
         "Tout afficher",
         "eye.fill"},
        {"mixed",
         {menuNote("Courses", true), menuNote("Idées"), menuNote("Appeler Louise", true)},
         {"[ ] Courses", "[x] Idées", "[ ] Appeler Louise"},
         "Tout masquer",
         "eye.slash.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // start() replaces the store, so the content still bound to the previous one has to go
        // first.
        content.reset();
        start(c.notes);

        EXPECT_EQ(rows(), c.noteRows + commandRows(c.toggleAll));
        // The marker is taken off because item() searches by the text shown, which does not carry
        // the disabled state.
        QAction* toggle = item(QString(c.toggleAll).remove(QStringLiteral(" (off)")));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(test::iconImage(toggle->icon()), chipImage(QString::fromLatin1(c.toggleSymbol), MenuIcons::purple()));
    }
}

TEST_F(MenuBarTest, CommandItemsCarryTheirChipsAndShortcuts) {
    start({menuNote("Courses")});
    struct Case {
        const char* title;
        const char* symbol;
        QColor color;
        QKeySequence shortcut;
    };
    const Case cases[] = {
        {"Nouvelle note", "plus", MenuIcons::blue(), {}},
        {"Tout masquer", "eye.slash.fill", MenuIcons::purple(), {}},
        {"À propos de Brimoleta", "info", MenuIcons::orange(), {}},
        {"Rechercher les mises à jour…", "arrow.down", MenuIcons::teal(), {}},
        {"Réglages…", "gearshape.fill", MenuIcons::grey(), QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"Quitter Brimoleta", "power", MenuIcons::red(), QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QAction* action = item(QString::fromUtf8(c.title));
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->icon().isNull());
        EXPECT_EQ(test::iconImage(action->icon()), chipImage(QString::fromLatin1(c.symbol), c.color));
        EXPECT_EQ(action->shortcut(), c.shortcut);
    }
}

TEST_F(MenuBarTest, NoteTitlesAreShownAsTheNoteDisplaysThem) {
    const QString forty = QStringLiteral("Liste des choses à faire avant le départ");
    // Guards the sample itself: the title is expected to be cut to 31 characters plus the
    // ellipsis, 32 in all, which a text of 32 or fewer would not show.
    ASSERT_EQ(forty.size(), 40);
    // In order: a note of white space alone gets the placeholder title, a long one is cut, a
    // second line is dropped, and a tab becomes a space.
    start({menuNote(QStringLiteral("  \n\t \n")), menuNote(forty), menuNote(QStringLiteral("Pain & beurre\nlait")),
           menuNote(QStringLiteral("Prix\t3 €"))});

    ASSERT_EQ(noteActions().size(), 4);
    EXPECT_EQ(test::shownText(*noteActions()[0]), QStringLiteral("Note sans titre"));
    EXPECT_EQ(test::shownText(*noteActions()[1]), forty.left(31) + QStringLiteral("…"));
    // An ampersand is not taken for a mnemonic, and a tab does not open the shortcut column.
    EXPECT_EQ(test::shownText(*noteActions()[2]), QStringLiteral("Pain & beurre"));
    // The raw text holds the ampersand doubled, which is how Qt is told to draw one literally
    // instead of underlining the next letter.
    EXPECT_EQ(noteActions()[2]->text(), QStringLiteral("Pain && beurre"));
    EXPECT_EQ(test::shownText(*noteActions()[3]), QStringLiteral("Prix 3 €"));
}

TEST_F(MenuBarTest, EachNoteShowsItsOpaqueSwatch) {
    Note pink = menuNote("Rose", false, NotePalette::pink);
    // The note itself is translucent, yet the alpha of 255 checked below requires the swatch to
    // ignore this.
    pink.style.opacity = 0.4;
    start({pink, menuNote("Vert", true, NotePalette::green)});

    ASSERT_EQ(noteActions().size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QColor centre = iconCentre(noteActions()[i]->icon());
        const QColor expected = rgb(notes()[i].style.background);
        EXPECT_EQ(centre.alpha(), 255);
        // The margin of 40 per channel allows for a centre pixel that is not exactly the
        // background; the comparison after the loop ensures that the two notes still get different
        // swatches.
        EXPECT_NEAR(centre.red(), expected.red(), 40);
        EXPECT_NEAR(centre.green(), expected.green(), 40);
        EXPECT_NEAR(centre.blue(), expected.blue(), 40);
        EXPECT_TRUE(noteActions()[i]->isIconVisibleInMenu());
    }
    EXPECT_NE(iconCentre(noteActions()[0]->icon()), iconCentre(noteActions()[1]->icon()));
}

TEST_F(MenuBarTest, FollowsTheStoreAfterTheLoopRuns) {
    start({menuNote("Courses"), menuNote("Idées", true)});
    // Kept by value, because the reference from notes() shows whatever the store holds later on.
    const QUuid courses = notes()[0].id;
    // Actions are reused by position, not by note: after the duplicate is inserted, the second of
    // these, which showed "Idées", shows the copy of "Courses", and "Idées" moves to a new third
    // action.
    const QList<QAction*> before = noteActions();

    store->hide(courses);
    EXPECT_EQ(rows(), QStringList({"[x] Courses", "[ ] Idées"}) + commandRows("Tout masquer"));
    loop.runUntilIdle();
    EXPECT_EQ(rows(), QStringList({"[ ] Courses", "[ ] Idées"}) + commandRows("Tout afficher"));

    // A duplicate comes right after its source, visible.
    ASSERT_TRUE(store->duplicate(courses));
    loop.runUntilIdle();
    EXPECT_EQ(rows(), QStringList({"[ ] Courses", "[x] Courses", "[ ] Idées"}) + commandRows("Tout masquer"));
    // The existing actions were kept and updated in place.
    EXPECT_EQ(noteActions().mid(0, 2), before);

    // Loops over a copy, since deleteNote() changes the list that notes() refers to.
    for (const Note& note : QList<Note>(notes())) store->deleteNote(note.id);
    loop.runUntilIdle();
    EXPECT_EQ(rows(), QStringList({"Aucune note (off)"}) + commandRows("Tout afficher (off)"));

    store->add(menuNote("Nouvelle"));
    loop.runUntilIdle();
    EXPECT_EQ(rows(), QStringList({"[x] Nouvelle"}) + commandRows("Tout masquer"));
}

TEST_F(MenuBarTest, ABurstOfChangesCostsOneRender) {
    start({menuNote("Courses"), menuNote("Idées")});
    store->hide(notes()[0].id);
    store->hide(notes()[1].id);
    store->setText(notes()[1].id, QStringLiteral("Idées neuves"));
    // The first change posts the render and the next two join it; the rows below show that it
    // reads the state left by the last change.
    EXPECT_EQ(loop.postedCount(), 1);
    loop.runUntilIdle();
    EXPECT_EQ(rows(), QStringList({"[ ] Courses", "[ ] Idées neuves"}) + commandRows("Tout afficher"));
}

TEST_F(MenuBarTest, AnOpenMenuIsUpdatedInPlace) {
    start({menuNote("Courses"), menuNote("Idées")});
    menu().popup(QPoint(10, 10));
    ASSERT_TRUE(menu().isVisible());
    // Kept to prove that the render reuses the action while the menu is on screen, rather than
    // clearing and refilling it.
    QAction* first = noteActions()[0];

    store->hide(notes()[0].id);
    store->deleteNote(notes()[1].id);
    loop.runUntilIdle();

    EXPECT_EQ(rows(), QStringList({"[ ] Courses"}) + commandRows("Tout afficher"));
    EXPECT_EQ(noteActions()[0], first);
    EXPECT_TRUE(menu().isVisible());
    menu().hide();
}

TEST_F(MenuBarTest, TheUpdatesItemFollowsWhetherACheckCanRun) {
    start({menuNote("Courses")}, false);
    QAction* check = item(QStringLiteral("Rechercher les mises à jour…"));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isEnabled());

    // `check` is fetched once and read after each render, so this also requires the command's
    // action to survive them.
    updater->changeCanCheck(true);
    loop.runUntilIdle();
    EXPECT_TRUE(check->isEnabled());

    updater->changeCanCheck(false);
    loop.runUntilIdle();
    EXPECT_FALSE(check->isEnabled());
}

TEST_F(MenuBarTest, WithoutAnUpdaterTheUpdatesItemStaysDisabled) {
    // Has to be set before start(); with this key true the factory does not run, which the null
    // `updater` at the end confirms.
    defaults.values.insert(QString::fromLatin1(DovuzodoUpdates::noUpdatesKey), true);
    start({menuNote("Courses")});
    QAction* check = item(QStringLiteral("Rechercher les mises à jour…"));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isEnabled());
    // QAction::trigger() does nothing on a disabled action, so neither the activation callback nor
    // a check may follow.
    check->trigger();
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(updater, nullptr);
}

TEST_F(MenuBarTest, EachCommandItemCallsItsCommand) {
    start({menuNote("Courses")});
    // The updates item is left out because it goes through DovuzodoUpdates and not through
    // MenuBarCommands; it is triggered on its own after the loop.
    const std::pair<const char*, const char*> cases[] = {
        {"Nouvelle note", "newNote"},
        {"À propos de Brimoleta", "showAbout"},
        {"Réglages…", "showSettings"},
        {"Quitter Brimoleta", "quit"},
    };
    for (const auto& [title, command] : cases) {
        SCOPED_TRACE(title);
        calls.clear();
        QAction* action = item(QString::fromUtf8(title));
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_THAT(calls, ElementsAre(QString::fromLatin1(command)));
    }

    item(QStringLiteral("Rechercher les mises à jour…"))->trigger();
    EXPECT_EQ(activations, 1);
    // "start" dates from the fixture's start(); the click adds only "check".
    EXPECT_THAT(updater->calls, ElementsAre("start", "check"));
}

TEST_F(MenuBarTest, TheShortcutsWorkWhileTheMenuIsOpen) {
    start({menuNote("Courses")});
    const std::pair<Qt::Key, const char*> cases[] = {{Qt::Key_Comma, "showSettings"}, {Qt::Key_Q, "quit"}};
    for (const auto& [key, command] : cases) {
        SCOPED_TRACE(command);
        calls.clear();
        menu().popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu()));
        QTest::keyClick(&menu(), key, Qt::ControlModifier);
        // The menu closes during the key press itself, while the command waits for the event loop,
        // hence the processEvents() before `calls` is read.
        EXPECT_FALSE(menu().isVisible());
        QCoreApplication::processEvents();
        EXPECT_THAT(calls, ElementsAre(QString::fromLatin1(command)));
    }

    // Other keys, and the shortcut of a disabled item, do nothing.
    calls.clear();
    item(QStringLiteral("Réglages…"))->setEnabled(false);
    menu().popup(QPoint(10, 10));
    QTest::keyClick(&menu(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&menu(), Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(menu().isVisible());
    menu().hide();
}

TEST_F(MenuBarTest, AShortcutThatComesAfterTheMenuIsGoneDoesNothing) {
    start({menuNote("Courses")});
    menu().popup(QPoint(10, 10));
    QTest::keyClick(&menu(), Qt::Key_Q, Qt::ControlModifier);
    // The key press has queued the command but not run it. Destroying the content now must cancel
    // it, so "quit" does not show up in `calls`.
    content.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MenuBarTest, TheNoteItemsAndToggleAllChangeTheStore) {
    start({menuNote("Courses"), menuNote("Idées", true)});

    noteActions()[0]->trigger();
    EXPECT_TRUE(notes()[0].isHidden);
    noteActions()[1]->trigger();
    EXPECT_FALSE(notes()[1].isHidden);
    // The clicks changed the store directly; the render still has to run before the rows, and the
    // toggle's label used for the lookup below, are up to date.
    loop.runUntilIdle();
    EXPECT_EQ(rows(), QStringList({"[ ] Courses", "[x] Idées"}) + commandRows("Tout masquer"));

    item(QStringLiteral("Tout masquer"))->trigger();
    EXPECT_TRUE(notes()[0].isHidden);
    EXPECT_TRUE(notes()[1].isHidden);
    // Without this run the toggle would still read "Tout masquer" and the next lookup would fail.
    loop.runUntilIdle();
    item(QStringLiteral("Tout afficher"))->trigger();
    EXPECT_FALSE(notes()[0].isHidden);
    EXPECT_FALSE(notes()[1].isHidden);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MenuBarTest, ACommandMayEndTheMenu) {
    // Replaced before start(), so the content is built with it. The handler destroys the content,
    // and the menu with it, while the action's own trigger is still running.
    commands.quit = [this] { content.reset(); };
    start({menuNote("Courses")});
    item(QStringLiteral("Quitter Brimoleta"))->trigger();
    EXPECT_EQ(content, nullptr);
}

TEST_F(MenuBarTest, ARenderPendingWhenTheMenuGoesDoesNothing) {
    start({menuNote("Courses")});
    store->hide(notes()[0].id);
    EXPECT_EQ(loop.postedCount(), 1);
    content.reset();
    loop.runUntilIdle();
    // With the content gone nothing observes the store any more, so this change posts no render.
    store->show(notes()[0].id);
    EXPECT_EQ(loop.postedCount(), 0);
}

// MARK: - Tray label

// The colour of the glyph's paper, low on the left where no text line runs, in an image of the
// icon at `scale` device pixels per point.
QColor paperColour(const QIcon& icon, qreal scale = 1.0) {
    const QImage image = icon.pixmap(QSize(18, 18), scale).toImage().convertToFormat(QImage::Format_ARGB32);
    // The point (4, 14) of the 18 x 18 glyph, scaled to device pixels: at scale 2 it is read at
    // (8, 28) of a 36 x 36 image.
    return image.pixelColor(static_cast<int>(4 * scale), static_cast<int>(14 * scale));
}

// For example (250, 210, 60) passes with a red-blue gap of 190, while a light grey such as (220,
// 220, 220) fails with a gap of 0.
bool isYellow(const QColor& colour) {
    return colour.alpha() == 255 && colour.red() > 200 && colour.red() - colour.blue() > 100;
}

// Grey means that the channels are close together: (120, 125, 130) has a spread of 10 and passes.
// As in isYellow(), a translucent pixel fails, so an undrawn spot counts as neither.
bool isGrey(const QColor& colour) {
    const int spread = std::max({colour.red(), colour.green(), colour.blue()}) -
                       std::min({colour.red(), colour.green(), colour.blue()});
    return colour.alpha() == 255 && spread < 30;
}

class MenuBarLabelTest : public MenuBarTest {
protected:
    // Needs start() first, for the store and the menu. The probe reads trayAvailable at each call,
    // so a test can make the tray appear later.
    void makeLabel() {
        label = std::make_unique<MenuBarLabel>(*store, &menu(), loop, &log, [this] { return trayAvailable; });
    }
    QIcon icon() const { return label->trayIcon().icon(); }

    bool trayAvailable = true;
    // A member of the derived class, so it is destroyed before the store, the content and the loop
    // of the base fixture.
    std::unique_ptr<MenuBarLabel> label;
};

TEST_F(MenuBarLabelTest, TheGlyphIsYellowWhileANoteIsVisible) {
    start({menuNote("Courses", true), menuNote("Idées", true)});
    makeLabel();
    EXPECT_FALSE(label->showsVisibleGlyph());
    EXPECT_TRUE(isGrey(paperColour(icon())));

    store->show(notes()[1].id);
    loop.runUntilIdle();
    EXPECT_TRUE(label->showsVisibleGlyph());
    EXPECT_TRUE(isYellow(paperColour(icon())));
    EXPECT_TRUE(isYellow(paperColour(icon(), 2.0)));

    store->deleteNote(notes()[1].id);
    loop.runUntilIdle();
    EXPECT_FALSE(label->showsVisibleGlyph());
    EXPECT_TRUE(isGrey(paperColour(icon())));

    // With no notes left the glyph stays in its hidden state, as if every note were hidden.
    store->deleteNote(notes()[0].id);
    loop.runUntilIdle();
    EXPECT_FALSE(label->showsVisibleGlyph());
}

TEST_F(MenuBarLabelTest, TheIconHasAPixmapAtOnceAndTwiceTheSize) {
    // statusIcon() is static, so this test needs neither start() nor a label.
    const QIcon icon = MenuBarLabel::statusIcon(true);
    const QPixmap single = icon.pixmap(QSize(18, 18), 1.0);
    const QPixmap twice = icon.pixmap(QSize(18, 18), 2.0);
    EXPECT_EQ(single.size(), QSize(18, 18));
    EXPECT_EQ(twice.size(), QSize(36, 36));
    EXPECT_EQ(twice.devicePixelRatio(), 2.0);
    EXPECT_TRUE(isYellow(paperColour(icon, 2.0)));
    EXPECT_TRUE(isGrey(paperColour(MenuBarLabel::statusIcon(false), 2.0)));
}

TEST_F(MenuBarLabelTest, ShowsTheIconWithTheMenuAndTheName) {
    start({menuNote("Courses")});
    makeLabel();
    EXPECT_TRUE(label->trayIcon().isVisible());
    EXPECT_EQ(label->trayIcon().toolTip(), QStringLiteral("Brimoleta"));
    EXPECT_EQ(label->trayIcon().contextMenu(), &menu());
    EXPECT_TRUE(log.lines.isEmpty());
    // With a tray present from the outset, no retry timer may be left behind.
    EXPECT_EQ(loop.pendingCount(), 0);
}

TEST_F(MenuBarLabelTest, ALeftClickOpensAndClosesTheMenu) {
    start({menuNote("Courses")});
    makeLabel();
    // A Context activation must not open the menu from the label's own handler; only Trigger
    // toggles it.
    Q_EMIT label->trayIcon().activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(menu().isVisible());
    Q_EMIT label->trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menu().isVisible());
    Q_EMIT label->trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(menu().isVisible());
}

TEST_F(MenuBarLabelTest, WithoutANotificationAreaItLogsAndWaitsForOne) {
    trayAvailable = false;
    start({menuNote("Courses")});
    makeLabel();

    EXPECT_FALSE(label->trayIcon().isVisible());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0].category, QStringLiteral("app"));
    EXPECT_TRUE(log.lines[0].message.startsWith(QStringLiteral("Aucune zone de notification : ")));
    // A single repeating timer does the waiting, and the log line is written once, not at each
    // retry.
    ASSERT_EQ(loop.timers().size(), 1);
    EXPECT_TRUE(loop.timers()[0].repeating);
    EXPECT_EQ(loop.timers()[0].interval, MenuBarLabel::trayRetryInterval);

    // The glyph keeps following the notes meanwhile.
    store->hide(notes()[0].id);
    // Three intervals give the probe several chances to fail; the log must still hold one line
    // afterwards.
    loop.advance(MenuBarLabel::trayRetryInterval * 3);
    EXPECT_FALSE(label->trayIcon().isVisible());
    EXPECT_FALSE(label->showsVisibleGlyph());
    EXPECT_EQ(log.lines.size(), 1);

    trayAvailable = true;
    // The next probe finds the tray, shows the icon and removes the timer.
    loop.advance(MenuBarLabel::trayRetryInterval);
    EXPECT_TRUE(label->trayIcon().isVisible());
    EXPECT_TRUE(loop.timers().isEmpty());
    EXPECT_EQ(log.lines.size(), 1);
}

TEST_F(MenuBarLabelTest, TheLabelOutlivingTheMenuDoesNotOpenIt) {
    start({menuNote("Courses")});
    makeLabel();
    content.reset();
    // The label does not keep the menu alive, so the tray icon has none left and the click below
    // must not reach a destroyed one. The label still follows the store, as the final check shows.
    EXPECT_EQ(label->trayIcon().contextMenu(), nullptr);
    Q_EMIT label->trayIcon().activated(QSystemTrayIcon::Trigger);
    store->hide(notes()[0].id);
    loop.runUntilIdle();
    EXPECT_FALSE(label->showsVisibleGlyph());
}

}  // namespace
