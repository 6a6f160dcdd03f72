#!/usr/bin/env bash
# Kills the real program (SIGKILL) at random moments while it synchronises with lighttpd, round
# after round, and counts the typed texts lost (tests/e2e/sync_kill_loop_e2e.sh, which the test
# suite runs with 5 rounds). Runs on a virtual desktop (Xvfb + openbox + trayer).
#   bench/sync_kill_loop.sh [rounds] [program]    (default 200 rounds, build/src/app/main/brimoleta)
# Prints the figures of the run on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
if [ -z "${BRIM_INSIDE_XVFB:-}" ]; then
  cmake --build "$BUILD" --target brimoleta fake_desktop_services >/dev/null
  exec scripts/with-desktop "$0" "$@"
fi
ROUNDS=${1:-200}
PROGRAM=${2:-$(pwd)/$BUILD/src/app/main/brimoleta}
exec bash tests/e2e/sync_kill_loop_e2e.sh "$PROGRAM" "$(pwd)/$BUILD/tests/e2e/fake_desktop_services" "$ROUNDS"
