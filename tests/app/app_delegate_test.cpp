/*
 * Checks that leaving the foreground carries out a waiting debounced save at once and writes
 * nothing when none waits. A real store runs on a fake file system and a hand-driven loop, so its
 * 500 ms delay passes only as a test advances it.
 */
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "app/app_controller.h"
#include "model/notes_store.h"
#include "support/fake_file_system.h"
#include "support/manual_main_loop.h"
#include "support/recording_log.h"

namespace brim {
namespace {

using namespace std::chrono_literals;

class FlushPendingSave : public ::testing::Test {
protected:
    const QString path = QStringLiteral("/data/Brimoleta/notes.json");
    test::FakeFileSystem files;
    test::ManualMainLoop loop;
    test::RecordingLogSink log;
    // Declared last because its configuration uses the path, files, loop and log above, which must
    // be built first.
    NotesStore store{NotesStore::Config{path, files, loop, 500ms, [] { return AppController::makeSampleNote(); }, {}, &log}};
};

TEST_F(FlushPendingSave, GoingToTheBackgroundWritesAPendingSaveAtOnce) {
    store.hide(store.notes().first().id);
    ASSERT_TRUE(store.hasPendingSave());
    ASSERT_FALSE(files.files.contains(path));

    AppDelegate::flushPendingSave(store);

    EXPECT_TRUE(files.files.contains(path));
    EXPECT_FALSE(store.hasPendingSave());
    // The debounced save that was cancelled does not write a second time.
    files.calls.clear();
    // One second is well past the 500 ms delay, so a save left scheduled would show up as a write.
    loop.advance(1s);
    EXPECT_FALSE(files.calls.contains(QStringLiteral("write ") + path));
}

TEST_F(FlushPendingSave, NothingPendingWritesNothing) {
    AppDelegate::flushPendingSave(store);
    EXPECT_FALSE(files.files.contains(path));
    EXPECT_TRUE(files.calls.isEmpty());
}

}  // namespace
}  // namespace brim
