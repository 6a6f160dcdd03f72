// Encoding and decoding the notes file, which happens at every launch and 0.5 s after each edit.
#include <benchmark/benchmark.h>

#include <QUuid>

#include "model/notes_file_codec.h"

namespace {

QList<brim::Note> makeNotes(int count) {
    QList<brim::Note> notes;
    const QDateTime created = QDateTime::fromString(QStringLiteral("2026-01-01T08:00:00Z"), Qt::ISODate);
    for (int i = 0; i < count; ++i) {
        QList<brim::ChecklistItem> items;
        for (int j = 0; j < 5; ++j) items << brim::ChecklistItem::make(QStringLiteral("Élément %1 de la note %2").arg(j).arg(i));
        const brim::NoteContent content = i % 2 ? brim::NoteContent::checklist(items)
                                                : brim::NoteContent::text(QStringLiteral("Note %1\nUne ligne de plus").arg(i));
        notes << brim::Note(QUuid::createUuid(), content, brim::NoteStyle::defaultStyle(),
                            brim::NotePlacement::free(10.0 * i, 20.0 * i), std::nullopt, false, false, created);
    }
    return notes;
}

void EncodeFile(benchmark::State& state) {
    const QList<brim::Note> notes = makeNotes(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brim::NotesFileCodec::encodeFile(notes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DecodeFile(benchmark::State& state) {
    const QByteArray bytes = brim::NotesFileCodec::encodeFile(makeNotes(static_cast<int>(state.range(0)))).value();
    for (auto _ : state) benchmark::DoNotOptimize(brim::NotesFileCodec::decode(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(EncodeFile)->Arg(20)->Arg(200);
BENCHMARK(DecodeFile)->Arg(20)->Arg(200);
