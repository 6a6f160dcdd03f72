// Three computers, ten thousand random steps with a fixed seed, then the oracle (see
// support/sync_simulation.h). bench/sync_simulation.sh runs the same simulation with other seeds.
#include <gtest/gtest.h>

#include "support/sync_simulation.h"

namespace brim {
namespace {

TEST(SyncSimulation, ThreeComputersConvergeAfterTenThousandRandomSteps) {
    test::SyncSimulationOptions options;
    options.seed = 20250301;
    options.steps = 10000;
    options.devices = 3;
    const test::SyncSimulationResult result = test::runSyncSimulation(options);
    EXPECT_TRUE(result.passed()) << result.summary().toStdString();
    // The run did what it is for: faults, lost answers, account changes, restarts, kills, echoes,
    // unreadable records and deletions on the server happened.
    for (const char* kind : {"edits", "deletions", "syncs", "request faults", "answers lost", "account changes", "restarts", "kills",
                             "kills after an edit", "versions lost to kills", "echoes", "unreadable records", "removals on the server",
                             "folders emptied"})
        EXPECT_GT(result.counts.value(QString::fromLatin1(kind)), 0) << kind;
    EXPECT_GT(result.notesAtEnd, 0);
}

}  // namespace
}  // namespace brim
