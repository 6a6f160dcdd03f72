// Synchronisation over a large store: merging a fetch of 10,000 records into 10,000 notes, and
// building the send batch for 10,000 pending notes. Both run on the main thread, inside one
// delegate call of the transport.
#include <benchmark/benchmark.h>

#include <QUuid>

#include "model/notes_file_codec.h"
#include "support/cloud_sync_harness.h"
#include "sync/sync_json.h"

namespace {

using brim::CloudNoteRecord;
using brim::Note;

constexpr int noteCount = 10000;

QList<Note> makeNotes(int count) {
    QList<Note> notes;
    notes.reserve(count);
    const QDateTime modified = QDateTime::fromString(QStringLiteral("2026-01-01T08:00:00Z"), Qt::ISODate);
    for (int i = 0; i < count; ++i) {
        QList<brim::ChecklistItem> items;
        for (int j = 0; j < 5; ++j) items << brim::ChecklistItem::make(QStringLiteral("Élément %1 de la note %2").arg(j).arg(i));
        const brim::NoteContent content = i % 2 ? brim::NoteContent::checklist(items)
                                                : brim::NoteContent::text(QStringLiteral("Note %1\nUne ligne de plus").arg(i));
        notes << Note(QUuid::createUuid(), content, brim::NoteStyle::defaultStyle(), brim::NotePlacement::free(10.0 * i, 20.0 * i),
                      std::nullopt, false, false, modified.addDays(-1), modified);
    }
    return notes;
}

// The fetch: half the records equal to the local notes, a quarter newer on the server, a quarter
// new notes.
QList<CloudNoteRecord> makeFetch(const QList<Note>& local) {
    QList<CloudNoteRecord> records;
    records.reserve(noteCount);
    for (int i = 0; i < noteCount / 2; ++i) records << brim::test::recordOf(local[i]);
    for (int i = noteCount / 2; i < noteCount * 3 / 4; ++i) {
        Note newer = local[i];
        newer.content = brim::NoteContent::text(QStringLiteral("Modifiée ailleurs %1").arg(i));
        newer.modifiedAt = newer.modifiedAt.addSecs(60);
        records << brim::test::recordOf(newer);
    }
    for (const Note& added : makeNotes(noteCount / 4)) records << brim::test::recordOf(added);
    return records;
}

// Warm: the notes were sent and confirmed before (the steady state), so their encodings are known.
// Cold: the first call after launch, which encodes every local note it compares.
void confirmAll(brim::CloudSync& sync, const QList<Note>& notes) {
    QList<CloudNoteRecord> records;
    for (const Note& note : notes) records << brim::test::recordOf(note);
    sync.transportDidSend(records, {}, {}, {});
}

void MergeFetch(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    const QList<Note> notes = makeNotes(noteCount);
    const QList<CloudNoteRecord> fetch = makeFetch(notes);
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<brim::test::CloudSyncHarness>(notes);
        brim::CloudSync& sync = h->make(true);
        if (warm) confirmAll(sync, notes);
        state.ResumeTiming();
        sync.transportDidFetch(fetch, {}, {});
        state.PauseTiming();
        if (h->store->notes().size() != noteCount * 5 / 4) state.SkipWithError("merge went wrong");
        h.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}

void BuildSendBatch(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    const QList<Note> notes = makeNotes(noteCount);
    QSet<QUuid> ids;
    for (const Note& note : notes) ids.insert(note.id);
    const QList<QUuid> batch(ids.cbegin(), ids.cend());
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<brim::test::CloudSyncHarness>(notes);
        brim::CloudSync& sync = h->make(true);
        if (warm) confirmAll(sync, notes);
        sync.notesChanged(ids, {});
        state.ResumeTiming();
        const QHash<QUuid, CloudNoteRecord> records = sync.recordsToSend(batch);
        state.PauseTiming();
        if (records.size() != noteCount) state.SkipWithError("batch went wrong");
        h.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}

// The store's share of the merge: the 5,000 notes of the fetch that change or add a note.
void ApplyToStore(benchmark::State& state) {
    const QList<Note> notes = makeNotes(noteCount);
    const QList<CloudNoteRecord> fetch = makeFetch(notes);
    QList<Note> upserts;
    for (int i = noteCount / 2; i < noteCount; ++i) upserts << *brim::decodeNotePayload(fetch[i].payload);
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<brim::test::CloudSyncHarness>(notes);
        state.ResumeTiming();
        h->store->applyRemoteChanges(upserts, {});
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
}

// What one note costs in the codec, which sets the pace of both.
void EncodeNote(benchmark::State& state) {
    const Note note = makeNotes(2)[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(brim::NotesFileCodec::encodeNote(note));
}

void DecodePayload(benchmark::State& state) {
    const QByteArray payload = brim::NotesFileCodec::encodeNote(makeNotes(2)[state.range(0)]).value();
    for (auto _ : state) benchmark::DoNotOptimize(brim::decodeNotePayload(payload));
}

}  // namespace

BENCHMARK(MergeFetch)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildSendBatch)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyToStore)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeNote)->ArgName("checklist")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodePayload)->ArgName("checklist")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
