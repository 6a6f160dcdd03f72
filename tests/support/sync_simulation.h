#pragma once
// A seeded random run of several computers that share one in-memory server: edits, new notes,
// deletions, hides, syncs, faults of the server, lost answers, account switches and restarts of
// the application. It ends with the faults off, every computer signed in to the first account
// and a few rounds of syncs, then checks that
// - every computer holds the same notes;
// - every note created and never deleted by anyone is there;
// - no note is there that nobody created.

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
