// The note settings form and a shortcut recorder in a real window on the test desktop. A person
// clicks the recorder and presses the keys (xdotool); the global shortcut made from the recording
// is then grabbed, and pressing the same keys again sets it off.
#include <gmock/gmock.h>

#include <QApplication>
#include <QShortcut>
#include <QVBoxLayout>

#include <memory>

#include "model/notes_store.h"
#include "platform/observation.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/x11/x11_hot_keys.h"
#include "settings/hot_key_recorder.h"
#include "settings/kit/aurora_background.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/settings_rows.h"
#include "settings/note_settings_form.h"
#include "support/fake_file_system.h"
#include "support/fake_screens.h"
#include "support/recording_log.h"
#include "support/x11_desktop.h"

namespace brim {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Fixture that puts the recorder and the form in one shown, active window. Members are destroyed
// in reverse order, so `root` and its child widgets go before the store, the screens, `combo` and
// the counters that their callbacks use; a new member that a widget reads belongs above `root`.
class SettingsFormX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenInfo main;
        main.id = QStringLiteral("display-screen");
        main.name = QStringLiteral("Écran");
        main.frame = main.visibleFrame = Rect{0, 0, 1920, 1080};
        main.isMain = true;
        screens.list = {main};
        // The note is built here rather than inside the store's callback because its id is needed
        // twice: the callback returns this very note, and the form below is opened on `first.id`.
        const Note first(QUuid::createUuid(), NoteContent::text(QStringLiteral("Courses")), NoteStyle::defaultStyle(),
                         NotePlacement::topRight(), std::nullopt, false, false, QDateTime::currentDateTimeUtc());
        store = std::make_unique<NotesStore>(NotesStore::Config{QStringLiteral("/data/notes.json"), files, loop, 500ms,
                                                                [first] { return first; }, {}, &log});

        root = std::make_unique<AuroraBackground>(env);
        root->setWindowTitle(QStringLiteral("Réglages de Brimoleta"));
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(26, 26, 26, 20);
        layout->setSpacing(16);
        auto* shortcuts = new SettingsSection(env, QStringLiteral("Raccourcis clavier"), QStringLiteral("keyboard.fill"),
                                              GlossTint::purple());
        // The recorder reads and writes `combo` through these callbacks, so the test can clear the
        // value or read the result without going through the widget. The setter stores whatever it
        // is given and answers true, the empty value included.
        recorder = new HotKeyRecorder(
            env, [this] { return combo.get(); },
            [this](const std::optional<HotKeyCombo>& value) {
                combo.set(value);
                return true;
            },
            [this](bool recording) { recordingReports.append(recording); }, QStringLiteral("Créer une note"));
        shortcuts->addWidget(new SettingsRow(env, QStringLiteral("plus"), GlossTint::indigo(), QStringLiteral("Créer une note"),
                                             std::nullopt, recorder));
        layout->addWidget(shortcuts);
        form = new NoteSettingsForm(env, {*store, screens, {}, {}}, first.id);
        layout->addWidget(form, 1);
        // A shortcut of the window itself: while recording, the recorder gets the keys first.
        auto* windowShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K), root.get());
        QObject::connect(windowShortcut, &QShortcut::activated, [this] { ++windowShortcutPresses; });

        root->resize(780, 730);
        root->show();
        root->activateWindow();
        // xdotool's keys go to whichever window has the focus, so nothing may be pressed before
        // this one is active. A failure here also keeps the test body from running.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == root.get(); }));
    }

    // Clicks the recorder as a person would.
    void clickRecorder() {
        // xdotool moves the pointer in screen coordinates, so the centre of the control is mapped
        // out of the widget's own ones.
        const QPoint center = recorder->control().mapToGlobal(kitFrame(recorder->control()).center().toPoint());
        xdotool({QStringLiteral("mousemove"), QString::number(center.x()), QString::number(center.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    }

    QtMainLoop loop;
    KitEnvironment env{loop};
    FakeFileSystem files;
    FakeScreens screens;
    RecordingLogSink log;
    std::unique_ptr<NotesStore> store;
    Observable<std::optional<HotKeyCombo>> combo;
    QList<bool> recordingReports;
    int windowShortcutPresses = 0;
    std::unique_ptr<AuroraBackground> root;
    // Plain pointers: the layout hands both widgets to `root`, which deletes them.
    HotKeyRecorder* recorder = nullptr;
    NoteSettingsForm* form = nullptr;
};

TEST_F(SettingsFormX11Test, RecordsPressedKeysThatTheKeyGrabThenCatches) {
    struct Case {
        const char* keys;  // as xdotool names them
        HotKeyCombo expected;
    };
    // The first combination is the same as the window's own shortcut, so it shows who gets the
    // keys when both want them. The second pins down the modifier mapping: super is expected as
    // command and alt as option.
    const Case cases[] = {
        {"ctrl+alt+k", {40, hotKeyModifier::control | hotKeyModifier::option, QStringLiteral("K")}},
        {"super+alt+j", {38, hotKeyModifier::command | hotKeyModifier::option, QStringLiteral("J")}},
        {"ctrl+shift+F5", {96, hotKeyModifier::control | hotKeyModifier::shift, QStringLiteral("F5")}},
    };
    X11HotKeys hotKeys;
    QList<HotKeyID> pressed;
    ASSERT_EQ(hotKeys.installEventHandler([&](const HotKeyID& id) {
        pressed.append(id);
        return hotKeyStatus::ok;
    }), hotKeyStatus::ok);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Clearing the value keeps the wait for `has_value()` below from being met by the previous
        // round's combination. The face is awaited too, so that the click lands on a recorder
        // already showing the empty state.
        combo.set(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return recorder->face() == HotKeyRecorder::Face::none; }));
        clickRecorder();
        // The click arrives through the X server some time after xdotool has sent it. Keys pressed
        // before recording begins would go to the window, and Control-Alt-K would then raise
        // `windowShortcutPresses`.
        ASSERT_TRUE(waitUntil([&] { return recorder->isRecording(); }));
        pressKeys(QString::fromLatin1(c.keys));
        // Fatal on failure, because `combo.peek()` is dereferenced for the registration below.
        ASSERT_TRUE(waitUntil([&] { return combo.peek().has_value(); }));
        EXPECT_EQ(combo.peek(), c.expected);
        EXPECT_FALSE(recorder->isRecording());
        // The key caps are awaited rather than compared at once, since the display may follow the
        // value a little later.
        ASSERT_TRUE(waitUntil([&] { return recorder->keyCaps() == c.expected.displayPieces(); }));

        // The grab of the recorded combination catches the same keys.
        const HotKeyID id{fourCharCode("BRML"), 1};
        // The grab is made only after the recording has ended, because X11 delivers a grabbed key
        // to the grabbing client and not to the focused window. This also keeps the second
        // Control-Alt-K of the first round away from the window's shortcut.
        const HotKeyRegistration registration = hotKeys.registerHotKey(id, combo.peek()->keyCode, combo.peek()->carbonModifiers);
        ASSERT_EQ(registration.status, hotKeyStatus::ok);
        pressed.clear();
        pressKeys(QString::fromLatin1(c.keys));
        // The whole list is compared, so an event with another id fails the round as surely as no
        // event.
        EXPECT_TRUE(waitUntil([&] { return pressed == QList<HotKeyID>{id}; }));
        // Releasing the grab in every round matters beyond the loop: with Control-Alt-K still
        // grabbed, the last key press of the test would not reach the window.
        EXPECT_EQ(hotKeys.unregisterHotKey(*registration.reference), hotKeyStatus::ok);
    }
    // The window's own Control-Alt-K never fired: while recording, the recorder had the keys.
    EXPECT_EQ(windowShortcutPresses, 0);
    // Three rounds give one true and one false each, six reports in all; a repeated or missing
    // report breaks the match.
    EXPECT_EQ(recordingReports, (QList<bool>{true, false, true, false, true, false}));

    // Not recording, the window's shortcut works.
    pressKeys(QStringLiteral("ctrl+alt+k"));
    // Going from 0 to 1 proves that the shortcut was able to fire all along, which gives the zero
    // above its meaning.
    EXPECT_TRUE(waitUntil([&] { return windowShortcutPresses == 1; }));
}

}  // namespace
}  // namespace brim
