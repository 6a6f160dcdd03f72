// What the note settings form costs. SliderDrag drags the width slider for 2 s on the real main
// loop, with pointer moves at 60 per second over a real notes file of 20 notes, and counts the
// store changes and the writes of notes.json (the store saves 0.5 s after the first unsaved
// change). FormFollowsAStoreChange times what every control that shows the note does when the
// note changes; PreviewPaint one paint of the preview.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>

#include "model/notes_store.h"
#include "platform/qt/qt_file_system.h"
#include "platform/qt/qt_main_loop.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/kit_layout.h"
#include "settings/note_preview.h"
#include "settings/note_settings_form.h"
#include "support/fake_file_system.h"
#include "support/fake_screens.h"
#include "support/manual_main_loop.h"

namespace {

using namespace brim;
using namespace std::chrono_literals;

// The real file system, counting the files written.
class CountingFileSystem final : public FileSystem {
public:
    explicit CountingFileSystem(FileSystem& inner) : inner_(inner) {}
    // Only writeAtomically adds to this; moves, copies and removals pass through uncounted. It is
    // public so that SliderDrag can set it back to zero once its set-up is done.
    int writes = 0;

    bool exists(const QString& path) const override { return inner_.exists(path); }
    Result<QByteArray, FileError> read(const QString& path, qint64 maxSize) const override { return inner_.read(path, maxSize); }
    // The count goes up before the inner call, so a write that fails is counted too.
    Result<Ok, FileError> writeAtomically(const QString& path, const QByteArray& data) override {
        ++writes;
        return inner_.writeAtomically(path, data);
    }
    Result<Ok, FileError> createDirectories(const QString& path) override { return inner_.createDirectories(path); }
    Result<Ok, FileError> move(const QString& from, const QString& to) override { return inner_.move(from, to); }
    Result<Ok, FileError> copy(const QString& from, const QString& to) override { return inner_.copy(from, to); }
    Result<Ok, FileError> remove(const QString& path) override { return inner_.remove(path); }
    QStringList removeAbandonedTemporaries(const QString& path) override { return inner_.removeAbandonedTemporaries(path); }
    QString applicationSupportDirectory() const override { return inner_.applicationSupportDirectory(); }
    QString temporaryDirectory() const override { return inner_.temporaryDirectory(); }

private:
    // Held by reference, so the wrapped file system has to outlive this one; SliderDrag declares
    // the disk first for that reason.
    FileSystem& inner_;
};

// Odd indexes give a checklist of five items, even ones a single line of text. The id is new on
// each call, so a caller that needs the note again must keep the returned value.
Note sampleNote(int index) {
    QList<ChecklistItem> items;
    for (int i = 0; i < 5; ++i) items.append(ChecklistItem::make(QStringLiteral("Article %1 de la note %2").arg(i).arg(index)));
    return Note(QUuid::createUuid(), index % 2 ? NoteContent::checklist(items) : NoteContent::text(QStringLiteral("Note %1").arg(index)),
                NoteStyle::defaultStyle(), NotePlacement::free(40 * index, 30 * index), std::nullopt, false, false,
                QDateTime::currentDateTimeUtc());
}

// sendEvent delivers directly, so the widget has handled the event before this returns. A release
// reports no button as held, because Qt gives the state after the event.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void SliderDrag(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        QtFileSystem disk;
        CountingFileSystem files(disk);
        QtMainLoop loop;
        KitEnvironment env(loop);
        test::FakeScreens screens;
        const Note first = sampleNote(0);
        // The lambda returns a copy of the note made above, not a fresh sampleNote(0), whose id
        // would differ from the first.id that the form and the last counter look up.
        NotesStore store({folder.filePath(QStringLiteral("notes.json")), files, loop, 500ms, [first] { return first; }, {}, nullptr});
        for (int i = 1; i < 20; ++i) store.add(sampleNote(i));
        // The 19 added notes are written now and the counter is then cleared, so the writes
        // reported come from the drag. The change callback is set after the additions for the same
        // reason.
        store.cancelPendingSave();
        store.save();
        files.writes = 0;
        int changes = 0;
        store.onLocalChange = [&](const QSet<QUuid>&, const QSet<QUuid>&) { ++changes; };

        NoteSettingsForm form(env, {store, screens, {}, {}}, first.id);
        form.resize(520, 1300);
        form.show();
        // Lets the pending show and layout events run before the slider's track is measured.
        QApplication::processEvents();
        GlossSlider* slider = form.controls().width;
        const QRectF track = kitFrame(*slider);

        // Two seconds from one end of the slider to the other, a pointer move every 16 ms.
        QElapsedTimer clock;
        clock.start();
        int moves = 0;
        sendMouse(slider, QEvent::MouseButtonPress, QPointF(track.left() + 1, track.center().y()));
        QEventLoop dragging;
        QTimer pointer;
        QObject::connect(&pointer, &QTimer::timeout, [&] {
            // The position follows the clock, not the number of moves, so late timer ticks skip
            // positions without making the drag longer. At 500 ms t is 0.25, which on a track 202
            // wide is 1 + 0.25 * 200 = 51 from its left end.
            const double t = std::min(1.0, clock.elapsed() / 2000.0);
            sendMouse(slider, QEvent::MouseMove, QPointF(track.left() + 1 + t * (track.width() - 2), track.center().y()));
            ++moves;
            if (t >= 1) {
                // The same point as the last move: with t at 1, left + 1 + (width - 2) is right -
                // 1.
                sendMouse(slider, QEvent::MouseButtonRelease, QPointF(track.right() - 1, track.center().y()));
                pointer.stop();
                // The last change is saved half a second later.
                QTimer::singleShot(1000, &dragging, &QEventLoop::quit);
            }
        });
        // At 16 ms a tick, two seconds hold about 125 moves.
        pointer.start(16);
        dragging.exec();
        state.counters["pointer moves"] = moves;
        state.counters["store changes"] = changes;
        state.counters["file writes"] = files.writes;
        state.counters["stored width"] = store.note(first.id)->style.width;
    }
}

// Member order matters: the form refers to the store, and the store to the files and the loop, so
// each is built after what it uses and destroyed before it.
struct QuietForm {
    test::ManualMainLoop loop;
    KitEnvironment env{loop};
    test::FakeFileSystem files;
    test::FakeScreens screens;
    Note first = sampleNote(1);
    // The lambda captures this, so a QuietForm must stay where it was built.
    NotesStore store{{QStringLiteral("/data/notes.json"), files, loop, 500ms, [this] { return first; }, {}, nullptr}};
    NoteSettingsForm form{env, {store, screens, {}, {}}, first.id};

    QuietForm() {
        form.resize(520, 1300);
        form.show();
        QApplication::processEvents();
        // Goes well past the store's 500 ms save delay, to keep start-up work out of the timed
        // loops.
        loop.advance(3s);
    }
};

void FormFollowsAStoreChange(benchmark::State& state) {
    QuietForm quiet;
    double width = 220;
    for (auto _ : state) {
        // Alternates 230, 220, 230 and so on, so each pass stores a width that differs from the
        // last.
        width = width == 220 ? 230 : 220;
        quiet.store.update(quiet.first.id, [&](Note& note) { note.style.width = width; });
        quiet.loop.runUntilIdle();  // every control that shows the note renders again
    }
}

void PreviewPaint(benchmark::State& state) {
    QuietForm quiet;
    NotePreview* preview = quiet.form.controls().preview;
    // Twice the size at a pixel ratio of 2: the preview keeps its logical size and paints four
    // times the pixels.
    QImage image(preview->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    preview->render(&image);  // the wallpaper is drawn once per size
    for (auto _ : state) preview->render(&image);
}

}  // namespace

// One iteration already lasts about three seconds, two of drag and one of waiting for the last
// save. Real time is used because the loop mostly sleeps between ticks, which CPU time would leave
// out.
BENCHMARK(SliderDrag)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FormFollowsAStoreChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(PreviewPaint)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform plugin as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
