#!/usr/bin/env bash
# The synchronisation simulation (tests/support/sync_simulation.h) with random seeds: three
# computers, one in-memory server, faults, lost answers, account changes, restarts, kills, echoes,
# unreadable records and deletions on the server, then the oracle. The test suite runs one fixed seed; this runs many and prints one line per seed, then a
# summary. A failing seed is printed with its number, to be run again with
#   build/bench/sync_simulation_run --explain SEED
#   bench/sync_simulation.sh [runs] [steps]     (default 100 runs of 10,000 steps)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-100}
STEPS=${2:-10000}
BUILD=${BUILD_DIR:-build}
cmake --build "$BUILD" --target sync_simulation_run >/dev/null
began=$(date +%s)
rc=0
"$BUILD/bench/sync_simulation_run" --runs "$RUNS" --steps "$STEPS" || rc=$?
echo "$RUNS runs of $STEPS steps in $(( $(date +%s) - began )) s"
exit "$rc"
