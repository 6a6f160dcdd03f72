// The note window controller with the real X11 panel, screens and pointer, a store on disk and
// Qt's main loop, on the test desktop (Xvfb 1920 x 1080, openbox) over a normal window of another
// application. Clicks and keys come from outside through xdotool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <optional>

#include "desktop/note_view.h"
#include "desktop/note_window_controller.h"
#include "desktop/screen_resolver.h"
#include "model/notes_store.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/qt/qt_screens.h"
#include "platform/x11/panel_desktop.h"
#include "platform/x11/x11_display_details.h"
#include "platform/x11/x11_note_panel.h"
#include "platform/x11/x11_pointer.h"
#include "support/qstring_printer.h"

namespace brim {
namespace {

using test::clickAt;
using test::eventually;
using test::OtherApplicationWindow;
using test::runTool;
using test::xdotool;
using test::XServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The store's note and the controller share this id, and refresh() looks the note up by it.
const QUuid noteID = QUuid::fromString(QStringLiteral("{0b7d3c1a-52e4-4f0e-8d11-7a2c9e5b4f60}"));

// Counts the presses that reach a top-level window, with the modifiers of the last one.
class PressCounter final : public QObject {
public:
    // Installed on the application, the filter sees the events of every object, including those
    // delivered to the window itself before Qt passes them to a widget.
    explicit PressCounter(QWindow* window) : window_(window) { qApp->installEventFilter(this); }
    ~PressCounter() override { qApp->removeEventFilter(this); }

    int presses = 0;
    Qt::KeyboardModifiers modifiers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt delivers the same press again to the widgets inside the window. Comparing with the
        // top-level window counts it once.
        if (watched == window_ && event->type() == QEvent::MouseButtonPress) {
            ++presses;
            modifiers = static_cast<QMouseEvent*>(event)->modifiers();
        }
        // False lets the event continue, so counting does not change how the note reacts.
        return false;
    }

private:
    QWindow* window_;
};

class NoteWindowControllerX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on
        // the connection and the folder.
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(folder.isValid());
        // Spans x 100 to 1100 and y 100 to 900, so it lies both under the note at 300, 300 and
        // under the click at 1000, 800 in a later test.
        other = std::make_unique<OtherApplicationWindow>(QRect(100, 100, 1000, 800));
        // The window manager must have taken the window into its list before wmctrl can activate
        // it by id.
        ASSERT_TRUE(eventually([&] { return x.clientList().contains(other->id()) && x.isViewable(other->id()); }));
        activate(other->id());
    }

    void TearDown() override {
        // Null when SetUp failed or start() was not reached. After the closing test this is a
        // second close() on the same controller.
        if (controller) controller->close();
    }

    // The store starts with one text note at 300, 300 from the top left of the screen.
    void start(bool isClickThrough = false) {
        const Note note(noteID, NoteContent::text(QStringLiteral("Acheter du pain")), NoteStyle::defaultStyle(),
                        NotePlacement::free(300, 300), std::nullopt, false, isClickThrough,
                        QDateTime::currentDateTimeUtc());
        // The lambda keeps its own copy of the note. The folder is new for each test, so no saved
        // file from another test is there to be read.
        store = std::make_unique<NotesStore>(
            NotesStore::Config{fileURL(), fileSystem, loop, std::chrono::milliseconds(500), [note] { return note; }, {}, nullptr});
        // Each call of the focus callback is recorded in focusReturns, so a test can tell "handed
        // back to this application" from "not handed back". The panel factory makes the
        // X11NotePanel that panel() casts to.
        controller = std::make_unique<NoteWindowController>(
            noteID, *store, NoteActions{},
            [this](const std::optional<RunningApplication>& app) { focusReturns << app; },
            NoteWindowController::Desktop{[] { return std::make_unique<X11NotePanel>(); }, resolver, pointer, loop});
    }

    QString fileURL() const { return folder.filePath(QStringLiteral("notes.json")); }

    // An ASSERT in a helper leaves only the helper: the test is marked as failed but its body goes
    // on.
    void activate(xcb_window_t window) {
        ASSERT_TRUE(runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), QString::number(window)}));
        // The active window is the window manager's statement and the input focus is the server's.
        // They can change at different moments, so both are awaited.
        ASSERT_TRUE(eventually([&] { return x.activeWindow() == window && x.inputFocus() == window; }));
    }

    void refresh(bool optionKeyDown = false) {
        // value() throws if the note is no longer in the store.
        controller->refresh(store->note(noteID).value(), resolver.geometries(), false, false, optionKeyDown);
    }

    void show() {
        refresh();
        ASSERT_TRUE(eventually([&] { return x.isViewable(window()); }));
        x.sync();
    }

    // A cast to a reference throws std::bad_cast if the controller holds another kind of panel.
    X11NotePanel& panel() { return dynamic_cast<X11NotePanel&>(controller->panel()); }
    xcb_window_t window() { return panel().nativeWindow(); }
    QPoint centre() { return x.geometry(window()).center(); }
    // The handle exists only once the native window does, so call this after show().
    QWindow* qtWindow() { return controller->view()->window()->windowHandle(); }

    // Members are destroyed in reverse order. The controller goes first, then the store, and only
    // then the pointer, resolver, loop and folder that they were given.
    XServer x;
    std::unique_ptr<OtherApplicationWindow> other;
    QTemporaryDir folder;
    QtFileSystem fileSystem;
    QtMainLoop loop;
    X11DisplayDetails details;
    QtScreens screens{&details};
    ScreenResolver resolver{screens};
    X11Pointer pointer;
    std::unique_ptr<NotesStore> store;
    QList<std::optional<RunningApplication>> focusReturns;
    std::unique_ptr<NoteWindowController> controller;
};

TEST_F(NoteWindowControllerX11Test, ShowsTheNoteAboveOtherWindowsWithoutATaskbarEntryOrActivation) {
    start();
    show();
    EXPECT_GT(x.stackingIndex(window()), x.stackingIndex(other->id()));
    // The client list holds the windows that the window manager manages. A panel missing from it
    // gets no taskbar entry.
    EXPECT_FALSE(x.clientList().contains(window()));
    EXPECT_EQ(x.activeWindow(), other->id());
    EXPECT_EQ(x.inputFocus(), other->id());

    // Where the note's placement puts it, as wide as its style and at least its minimum height.
    const QRect geometry = x.geometry(window());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The free placement is an offset from the screen's corner, so the screen's own x is added to
    // 300.
    EXPECT_EQ(geometry.x(), screen.x() + 300);
    EXPECT_EQ(geometry.width(), 220);
    EXPECT_GE(geometry.height(), 34);  // one line of 13 points and the paddings

    // The other application raised again stays below the note.
    activate(other->id());
    EXPECT_GT(x.stackingIndex(window()), x.stackingIndex(other->id()));
}

TEST_F(NoteWindowControllerX11Test, ClickThroughNoteLetsClicksThroughAndTakesAltClicks) {
    start(true);
    show();
    PressCounter counter(qtWindow());
    // This point is on the note and also over the other window, so a press lands in one or the
    // other.
    const QPoint point = centre();

    ASSERT_TRUE(clickAt(point));
    // Waiting for the other window first gives the zero below its meaning: the click has arrived,
    // and not at the note.
    ASSERT_TRUE(eventually([&] { return other->buttonPresses() == 1; }));
    x.sync();
    EXPECT_EQ(counter.presses, 0);

    // Alt held: the next pass sees Option down and lets the click in.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));
    // A destructor, because a failing ASSERT returns from the test and would leave Alt held for
    // the following ones.
    struct ReleaseAlt {
        ~ReleaseAlt() { xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}); }
    } releaseAlt;
    ASSERT_TRUE(eventually([&] { return pointer.modifierFlags().testFlag(ModifierKey::option); }));
    // The controller learns of Option only through this argument, so the test itself makes the
    // pass that follows the key press.
    refresh(pointer.modifierFlags().testFlag(ModifierKey::option));
    x.sync();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(eventually([&] { return counter.presses == 1; }));
    EXPECT_EQ(counter.modifiers, Qt::AltModifier);
    // Still the one press from the first click: the Alt click did not reach the window below.
    EXPECT_EQ(other->buttonPresses(), 1);
}

TEST_F(NoteWindowControllerX11Test, TypedTextLandsInTheDraftAndIsCommittedToTheStoreAndTheFile) {
    start();
    show();
    const RunningApplication previous{RunningApplication::unknownProcess, other->id()};
    controller->beginEditing(previous);
    // Keys sent before the panel has the keyboard would go to the other application.
    ASSERT_TRUE(eventually([&] { return panel().isKeyWindow() && controller->view()->isShowingEditor(); }));
    EXPECT_EQ(x.inputFocus(), window());
    // A pass in the middle of editing. The text typed next must still reach the draft.
    refresh();

    // The text begins with a space and is expected at the end of the existing note, so the editor
    // must open with its cursor there.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral(" et du lait")}));
    ASSERT_TRUE(eventually(
        [&] { return controller->session().draft.peek() == QStringLiteral("Acheter du pain et du lait"); }));
    EXPECT_EQ(other->keyPresses(), 0);

    controller->endEditing(true);
    // The store has the new text as soon as endEditing returns. Only the file follows later.
    EXPECT_EQ(store->note(noteID)->content, NoteContent::text(QStringLiteral("Acheter du pain et du lait")));
    EXPECT_THAT(focusReturns, ElementsAre(std::optional(previous)));
    EXPECT_FALSE(controller->session().isEditing.peek());
    EXPECT_TRUE(eventually([&] { return !controller->view()->isShowingEditor(); }));
    // The store saves half a second later.
    EXPECT_TRUE(eventually([&] {
        QFile file(fileURL());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("Acheter du pain et du lait");
    }));
}

TEST_F(NoteWindowControllerX11Test, ClickingAnotherWindowWhileEditingCommitsWithoutHandingTheFocusBack) {
    start();
    show();
    controller->beginEditing(RunningApplication{RunningApplication::unknownProcess, other->id()});
    ASSERT_TRUE(eventually([&] { return panel().isKeyWindow() && controller->view()->isShowingEditor(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("!")}));
    ASSERT_TRUE(eventually([&] { return controller->session().draft.peek() == QStringLiteral("Acheter du pain!"); }));

    // Inside the other window and outside the note, which ends at x 520 (300 plus a width of 220).
    ASSERT_TRUE(clickAt(QPoint(1000, 800)));
    // endEditing() is not called here: the click elsewhere has to end the editing.
    ASSERT_TRUE(eventually([&] { return !controller->session().isEditing.peek(); }));
    EXPECT_EQ(store->note(noteID)->content.plainText(), QStringLiteral("Acheter du pain!"));
    // The click already gave the focus to a window, and handing it back to the earlier application
    // would undo that choice.
    EXPECT_THAT(focusReturns, IsEmpty());
    EXPECT_FALSE(panel().allowsKeyStatus());
    EXPECT_EQ(x.inputFocus(), other->id());
}

TEST_F(NoteWindowControllerX11Test, ClosingTakesThePanelDownForGood) {
    start();
    show();
    controller->close();
    ASSERT_TRUE(eventually([&] { return !x.isViewable(window()); }));
    // The note is still in the store, so this is an ordinary pass. It must not bring the closed
    // panel back.
    refresh();
    x.sync();
    EXPECT_FALSE(x.isViewable(window()));
}

}  // namespace
}  // namespace brim
