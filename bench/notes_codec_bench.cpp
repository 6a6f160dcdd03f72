// Encoding and decoding the notes file, which happens at every launch and 0.5 s after each edit.
//
// Each codec benchmark has a floor beside it: QJsonDocument alone writing or reading the very same
// bytes (a document already built for writing, nothing mapped to notes after reading). The codec
// should stay within 1.5 times its floor, and its time per note should not grow with the number
// of notes (compare items_per_second across sizes).
#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QUuid>

#include "model/notes_file_codec.h"

namespace {

// Half text notes, half five-item checklists, free placements and a screen on every third note.
QList<brim::Note> makeNotes(int count) {
    QList<brim::Note> notes;
    notes.reserve(count);
    const QDateTime created = QDateTime::fromString(QStringLiteral("2026-01-01T08:00:00Z"), Qt::ISODate);
    for (int i = 0; i < count; ++i) {
        QList<brim::ChecklistItem> items;
        for (int j = 0; j < 5; ++j) items << brim::ChecklistItem::make(QStringLiteral("Élément %1 de la note %2").arg(j).arg(i));
        const brim::NoteContent content = i % 2 ? brim::NoteContent::checklist(items)
                                                : brim::NoteContent::text(QStringLiteral("Note %1\nUne ligne de plus, 😀 / fin").arg(i));
        const std::optional<QString> screen = i % 3 ? std::nullopt : std::optional<QString>(QStringLiteral("display-DP-1"));
        notes << brim::Note(QUuid::createUuid(), content, brim::NoteStyle::defaultStyle(),
                            brim::NotePlacement::free(10.0 * i, 20.5 * i), screen, false, false, created);
    }
    return notes;
}

QByteArray fileBytes(int count) { return brim::NotesFileCodec::encodeFile(makeNotes(count)).value(); }

void perNote(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void EncodeFile(benchmark::State& state) {
    const QList<brim::Note> notes = makeNotes(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brim::NotesFileCodec::encodeFile(notes));
    perNote(state);
}

void EncodeFloorQJsonDocument(benchmark::State& state) {
    const QJsonDocument document = QJsonDocument::fromJson(fileBytes(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(document.toJson(QJsonDocument::Indented));
    perNote(state);
}

void DecodeFile(benchmark::State& state) {
    const QByteArray bytes = fileBytes(static_cast<int>(state.range(0)));
    state.counters["bytes"] = static_cast<double>(bytes.size());
    for (auto _ : state) benchmark::DoNotOptimize(brim::NotesFileCodec::decode(bytes));
    perNote(state);
}

void DecodeFloorQJsonDocument(benchmark::State& state) {
    const QByteArray bytes = fileBytes(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
    perNote(state);
}

void EncodeNote(benchmark::State& state) {
    const brim::Note note = makeNotes(2).at(1);
    for (auto _ : state) benchmark::DoNotOptimize(brim::NotesFileCodec::encodeNote(note));
}

}  // namespace

#define SIZES Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(EncodeFile)->SIZES;
BENCHMARK(EncodeFloorQJsonDocument)->SIZES;
BENCHMARK(DecodeFile)->SIZES;
BENCHMARK(DecodeFloorQJsonDocument)->SIZES;
BENCHMARK(EncodeNote)->Unit(benchmark::kMicrosecond);
