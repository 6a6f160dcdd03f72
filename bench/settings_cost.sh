#!/usr/bin/env bash
# What the settings window costs with many notes, measured on the real program on a virtual desktop
# (Xvfb + openbox + trayer): the CPU time of the program (all its threads, from the scheduler)
# spent on a click on the Notes tab of the settings window, until 2 s after the click (the tab's
# slide and the entrances of its sections included), and the CPU of one step of the mouse wheel
# over the list of notes (20 steps, 150 ms apart, the list scrolled from the top), each less
# what the idle program spends in the same time. With 20 and 1,000 notes; prints medians of the
# rounds as a Markdown table.
#   bench/settings_cost.sh [rounds] [program]   (default: 3 rounds, build/src/app/main/brimoleta)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${BRIM_INSIDE_XVFB:-}" ]; then
  exec scripts/with-desktop "$0" "$@"
fi
ROUNDS=${1:-3}
PROGRAM=${2:-$(pwd)/build/src/app/main/brimoleta}
COUNTS=(${BENCH_COUNTS:-20 1000})
WHEEL_STEPS=20
results=$(mktemp)
pid=""
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true; rm -f "$results"; }
trap cleanup EXIT

seed() {  # seed HOME COUNT
  mkdir -p "$1/data/Brimoleta" "$1/config/brimoleta" "$1/run"
  chmod 700 "$1/run"
  printf '[General]\nsettings.hasLaunchedBefore=true\nBrimoletaNoUpdates=true\n' >"$1/config/brimoleta/brimoleta.conf"
  python3 - "$1/data/Brimoleta/notes.json" "$2" <<'PY'
import json, sys, uuid
count = int(sys.argv[2])
palettes = [(1, 0.878, 0.4), (1, 0.72, 0.8), (0.72, 0.9, 0.6), (0.62, 0.82, 1), (0.82, 0.74, 1), (0.3, 0.3, 0.33)]
notes = []
for i in range(count):
    r, g, b = palettes[i % len(palettes)]
    notes.append({
        "id": str(uuid.UUID(int=i + 1)).upper(),
        "content": {"text": {"_0": f"Note {i + 1}\nUne ligne de plus"}},
        "style": {"alignment": "leading", "background": {"alpha": 1, "blue": b, "green": g, "red": r},
                  "cornerRadius": 12, "fontSize": 13, "isBold": False, "opacity": 0.95,
                  "text": {"alpha": 1, "blue": 0.118, "green": 0.11, "red": 0.11}, "width": 220},
        "placement": {"free": {"left": 40 + (i % 40) * 40, "top": 60 + (i // 40 % 40) * 22}},
        # Most notes hidden, so that the desktop is not what is measured.
        "isHidden": i >= 5,
        "isClickThrough": False,
        "createdAt": "2026-01-01T08:00:00Z", "modifiedAt": "2026-01-01T08:00:00Z"})
json.dump({"version": 1, "notes": notes}, open(sys.argv[1], "w"))
PY
}

cpu_ms() {  # the scheduler's sum over the threads, in ms with fractions
  { cat /proc/"$1"/task/*/sched 2>/dev/null || true; } | awk '/^se.sum_exec_runtime/ {s += $3} END {printf "%.3f", s}'
}
settle() { sleep "$1"; }
window_of() { xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }

for round in $(seq "$ROUNDS"); do
  for count in "${COUNTS[@]}"; do
    home=$(mktemp -d)
    seed "$home" "$count"
    env XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" "$PROGRAM" >/dev/null 2>&1 &
    pid=$!
    sleep 3
    env XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" "$PROGRAM" --action settings
    window=$(window_of "Réglages de Brimoleta")
    settle 3
    # The idle program over the same time, as the baseline.
    idle0=$(cpu_ms "$pid"); settle 2; idle1=$(cpu_ms "$pid")
    # A click on the Notes tab (the window's fixed layout: the tab picker at the top right).
    xdotool mousemove --window "$window" 690 47
    settle 0.5
    before=$(cpu_ms "$pid")
    xdotool click 1
    settle 2
    after=$(cpu_ms "$pid")
    click=$(awk -v a="$after" -v b="$before" -v i0="$idle0" -v i1="$idle1" 'BEGIN {printf "%.1f", (a - b) - (i1 - i0)}')
    # Wheel steps over the list, from its top.
    xdotool mousemove --window "$window" 150 300
    settle 1
    before=$(cpu_ms "$pid")
    for _ in $(seq "$WHEEL_STEPS"); do xdotool click 5; sleep 0.15; done
    settle 0.5
    after=$(cpu_ms "$pid")
    span=$(awk -v n="$WHEEL_STEPS" 'BEGIN {print n * 0.15 + 0.5}')
    wheel=$(awk -v a="$after" -v b="$before" -v i0="$idle0" -v i1="$idle1" -v n="$WHEEL_STEPS" -v s="$span" \
      'BEGIN {printf "%.2f", ((a - b) - (i1 - i0) * s / 2) / n}')
    echo "$count $click $wheel" >>"$results"
    kill -TERM "$pid"; wait "$pid" 2>/dev/null || true; pid=""
    rm -rf "$home"
  done
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "| notes | Notes-tab click, CPU ms | one wheel step, CPU ms |"
echo "|---|---|---|"
for count in "${COUNTS[@]}"; do
  click=$(awk -v c="$count" '$1 == c {print $2}' "$results" | median)
  wheel=$(awk -v c="$count" '$1 == c {print $3}' "$results" | median)
  echo "| $count | $click | $wheel |"
done
