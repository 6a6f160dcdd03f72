#pragma once
// An application controller on fake desktop services and a virtual clock, with what the settings
// windows need around it: the updates on a fake updater and a clock for relative times.

#include <QDateTime>

#include <memory>
#include <vector>

#include "app/app_controller.h"
#include "app/dovuzodo_updates.h"
#include "model/notes_file_codec.h"
#include "support/fake_alerts.h"
#include "support/fake_dock_policy.h"
#include "support/fake_file_system.h"
#include "support/fake_hot_keys.h"
#include "support/fake_login_item.h"
#include "support/fake_pointer.h"
#include "support/fake_screens.h"
#include "support/fake_updater.h"
#include "support/fake_user_defaults.h"
#include "support/fake_window_list.h"
#include "support/fake_workspace.h"
#include "support/kept_note_panel.h"
#include "support/manual_main_loop.h"
#include "support/recording_log.h"
#include "sync/cloudkit_note_transport.h"
#include "sync/records/container.h"
#include "sync/records/memory_server.h"

namespace brim::test {

struct ControllerRig {
    static constexpr Rect screenFrame{0, 0, 1440, 900};

    ControllerRig() {
        screens.list = {ScreenInfo{QStringLiteral("main"), QStringLiteral("Écran"), screenFrame, screenFrame, screenFrame, 0, true}};
        defaults.setBool(GeneralSettings::hasLaunchedBeforeKey, true);
    }

    void writeNotes(const QList<Note>& notes) {
        files.files[NotesFileCodec::defaultFileURL(files)] = NotesFileCodec::encodeFile(notes).value();
    }

    // Synchronisation over an in-memory server on the test's loop, switched on.
    void withSync() {
        syncExecutor = &loop;
        cloudContainer = &container;
        server.signIn(QStringLiteral("mac"), QStringLiteral("alice"));
        defaults.setBool(GeneralSettings::iCloudSyncEnabledKey, true);
        loop.runUntilIdle();
    }

    // Made and started, with the launch tasks run; the factories build the settings and About windows.
    AppController& start(OwnWindowFactory settingsWindow = {}, OwnWindowFactory aboutWindow = {}) {
        controller = std::make_unique<AppController>(AppController::Services{
            workspace, alerts, hotKeyPort, loginItemPort, screens, windowList, pointer, files, loop, dock,
            [this] {
                panels.push_back(std::make_shared<FakeNotePanel>(&loop));
                return std::make_unique<KeptNotePanel>(panels.back());
            },
            defaults, {}, &log, syncExecutor, cloudContainer, nullptr, std::move(settingsWindow), std::move(aboutWindow)});
        controller->start();
        loop.runUntilIdle();
        return *controller;
    }

    // The clock that relative times are read against; it moves with the loop's clock.
    QDateTime now() const {
        return startTime.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - loopStart).count());
    }

    ManualMainLoop loop;
    FakeWorkspace workspace;
    FakeAlerts alerts;
    FakeHotKeys hotKeyPort;
    FakeLoginItem loginItemPort;
    FakeScreens screens;
    FakeWindowList windowList;
    FakePointer pointer;
    FakeFileSystem files;
    FakeDockPolicy dock;
    FakeUserDefaults defaults;
    RecordingLogSink log;
    std::vector<std::shared_ptr<FakeNotePanel>> panels;
    FakeUpdater* updater = nullptr;  // owned by the updates once started
    DovuzodoUpdates updates{loop, defaults,
                            [this] {
                                auto made = std::make_unique<FakeUpdater>();
                                updater = made.get();
                                return std::unique_ptr<UpdaterPort>(std::move(made));
                            },
                            [] {}};
    const QDateTime startTime = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    const MainLoop::TimePoint loopStart = loop.now();
    MainLoop* syncExecutor = nullptr;
    records::Container* cloudContainer = nullptr;
    records::MemoryServer server{loop};
    records::Container container{CloudKitNoteTransport::containerIdentifier, server.device(QStringLiteral("mac"))};
    std::unique_ptr<AppController> controller;  // last: it goes first
};

}  // namespace brim::test
