#pragma once
// A seeded random run of several computers that share one in-memory server: edits, new notes,
// deletions, hides, syncs, faults of the server, lost answers, account switches, restarts and
// kills (kill -9, also between an edit's save and its send) of the application, edits whose own
// echo comes back before the next edit of the same second goes, records the server cannot hand
// out for a while, and notes' files deleted on the server (one, or all of them). It ends with the
// faults off, every computer signed in to the first account and a few rounds of syncs, then
// checks that
// - every computer holds the same notes, the server too, and nothing is pending;
// - every note created and never deleted by anyone is there (a note lost to a kill before it
//   reached the notes file or the server was never made);
// - no note is there that nobody created;
// - no edit that reached a notes file or the server lost to an older version, or to the version
//   it was made from (whatever the seconds say).

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace brim::test {

struct SyncSimulationOptions {
    std::uint64_t seed = 1;
    int steps = 10000;
    int devices = 3;
    // Kinds of step left out, by the names the counts use ("account changes", "zone resets", ...).
    QStringList without;
    // Describe every note the computers disagree on, in `problems`.
    bool explain = false;
};

struct SyncSimulationResult {
    // What went wrong; empty when the run converged and the oracle holds.
    QStringList problems;
    // How often each kind of step ran, and what the server saw ("lost answers", "failed requests").
    QMap<QString, int> counts;
    int notesAtEnd = 0;

    bool passed() const { return problems.isEmpty(); }
    // One line: the seed's outcome and the counts.
    QString summary() const;
};

SyncSimulationResult runSyncSimulation(const SyncSimulationOptions& options);

}  // namespace brim::test
