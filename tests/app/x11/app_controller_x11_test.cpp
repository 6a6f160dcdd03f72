// The application controller on the real desktop backends: the note panels it makes are X windows
// that the server maps and unmaps as the notes come and go. The notes file, the preferences and
// the autostart folder are temporary, so no data of the user is read or written.
#include <gmock/gmock.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

#include "app/app_controller.h"
#include "model/notes_file_codec.h"
#include "platform/qt/qt_alerts.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/qt/qt_screens.h"
#include "platform/qt/xdg_login_item.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_display_details.h"
#include "platform/x11/x11_dock_policy.h"
#include "platform/x11/x11_hot_keys.h"
#include "platform/x11/x11_note_panel.h"
#include "platform/x11/x11_pointer.h"
#include "platform/x11/x11_window_list.h"
#include "platform/x11/x11_workspace.h"
#include "support/recording_log.h"
#include "support/x11_desktop.h"

namespace brim {
namespace {

using test::waitUntil;

// Sets an environment variable for the lifetime of the object and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QString& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnvironment() {
        if (previous_)
            qputenv(name_, *previous_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

// Whether the X server shows the window: mapped, and all its ancestors too.
bool isViewable(quint32 window) {
    const auto x11 = qtX11Connection();
    if (!x11) return false;
    XcbReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        x11->connection, xcb_get_window_attributes(x11->connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

Note textNote(const QString& text, NotePlacement placement) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return Note(QUuid::createUuid(), NoteContent::text(text), NoteStyle::defaultStyle(), placement, std::nullopt, false,
                false, now);
}

class AppControllerX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(qtX11Connection()) << "needs Qt on the X server";
        notesPath = temp.filePath(QStringLiteral("notes.json"));
        ASSERT_TRUE(files.writeAtomically(notesPath, NotesFileCodec::encodeFile(notes).value()));
        // No launch question may come up: a modal alert would wait for a person.
        defaults.setBool(GeneralSettings::hasLaunchedBeforeKey, true);

        auto store = std::make_unique<NotesStore>(NotesStore::Config{
            notesPath, files, loop, std::chrono::milliseconds(500), &AppController::makeSampleNote, {}, &log});
        ASSERT_FALSE(store->loadIssue());
        controller = std::make_unique<AppController>(
            AppController::Services{workspace, alerts, hotKeys, loginItem, screens, windowList, pointer, files, loop, dock,
                                    [this] {
                                        auto panel = std::make_unique<X11NotePanel>();
                                        made.append(panel.get());
                                        return panel;
                                    },
                                    defaults, {}, &log},
            std::move(store), std::make_unique<GeneralSettings>(defaults));
    }

    void TearDown() override {
        if (controller) controller->stop();
    }

    // The panel of a note; the note window controller owns it.
    X11NotePanel* panelOf(const QUuid& noteID) const {
        NoteWindowController* window = controller->windowController(noteID);
        return window ? static_cast<X11NotePanel*>(&window->panel()) : nullptr;
    }

    QTemporaryDir temp;
    ScopedEnvironment config{"XDG_CONFIG_HOME", temp.filePath(QStringLiteral("config"))};
    QList<Note> notes = {textNote(QStringLiteral("Première"), NotePlacement::topLeft()),
                         textNote(QStringLiteral("Seconde"), NotePlacement::bottomRight())};
    QString notesPath;

    QtFileSystem files;
    QtMainLoop loop;
    X11Workspace workspace;
    QtAlerts alerts;
    X11HotKeys hotKeys;
    XdgLoginItem loginItem{files, QStringLiteral("/usr/bin/brimoleta")};
    X11DisplayDetails details;
    QtScreens screens{&details};
    X11WindowList windowList;
    X11Pointer pointer;
    X11DockPolicy dock;
    InMemoryUserDefaults defaults;
    test::RecordingLogSink log;
    QList<X11NotePanel*> made;
    std::unique_ptr<AppController> controller;
};

TEST_F(AppControllerX11Test, EveryNoteGetsAMappedPanelAndAHiddenNoteLosesIt) {
    controller->start();
    ASSERT_EQ(made.size(), 2);
    X11NotePanel* first = panelOf(notes[0].id);
    X11NotePanel* second = panelOf(notes[1].id);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(waitUntil([&] { return isViewable(first->nativeWindow()) && isViewable(second->nativeWindow()); }));

    controller->store().hide(notes[0].id);
    EXPECT_TRUE(waitUntil([&] { return !isViewable(first->nativeWindow()); }));
    EXPECT_TRUE(isViewable(second->nativeWindow()));
    EXPECT_EQ(made.size(), 2);
    // The login item was only read, never written: the autostart folder stays empty.
    EXPECT_FALSE(QDir(temp.filePath(QStringLiteral("config/autostart"))).exists());
}

}  // namespace
}  // namespace brim
