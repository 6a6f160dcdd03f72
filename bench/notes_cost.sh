#!/usr/bin/env bash
# What a note costs, against the floor: bench/note_floor (N plain Qt windows with the note panel's
# window flags) and one or more builds of the program, run in interleaved rounds on a virtual
# desktop (Xvfb + openbox + trayer), with 1, 20, 500 and 2,000 notes staggered so that a part of
# each shows. For each: CPU time when all N windows are mapped, and CPU and resident memory (RSS,
# PSS) 3 s later; with 500 and 2,000
# notes, hide all and show all (the program's show-or-hide-all request, sent by a later launch with
# --action toggle-all, whose own start-up is counted; SIGUSR1 for the floor), timed until the last
# window is unmapped or mapped, with the CPU that show all cost the program and the X server until
# 1 s after (the notes drawn); and the time to quit (TERM until the process has ended). With 500
# and 2,000 notes, the time to quit also just after the notes are mapped and after 5 s idle, with
# nothing left to write. Then the
# wake-ups per second of each build idle with one click-through note (context switches of all its
# threads over 10 s). The programs run in one order in odd rounds, the other way in even ones. Prints medians as
# Markdown tables.
#   bench/notes_cost.sh [rounds] [name=program ...]    (default: 3 rounds, build/src/app/main/brimoleta)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${BRIM_INSIDE_XVFB:-}" ]; then
  [ -n "${BENCH_FLOOR:-}" ] || [ -x build/bench/note_floor ] && [ -x build/bench/mapped_windows ] || cmake --build build --target note_floor mapped_windows >/dev/null
  exec scripts/with-desktop "$0" "$@"
fi
ROUNDS=${1:-3}
shift || true
PROGRAMS=("$@")
[ ${#PROGRAMS[@]} -gt 0 ] || PROGRAMS=("brimoleta=$(pwd)/build/src/app/main/brimoleta")
FLOOR=${BENCH_FLOOR:-$(pwd)/build/bench/note_floor}
MAPPED=${BENCH_MAPPED:-$(pwd)/build/bench/mapped_windows}
COUNTS=(${BENCH_COUNTS:-1 20 500 2000})
TICK=$(getconf CLK_TCK)
results=$(mktemp)
# The X server of this desktop, whose CPU shows where the time of show all goes.
XSERVER=$(pgrep -o -f "^Xvfb ${DISPLAY} " || true)

seed() {  # seed HOME COUNT CLICK_THROUGH
  mkdir -p "$1/data/Brimoleta" "$1/config/brimoleta" "$1/run"
  chmod 700 "$1/run"
  printf '[General]\nsettings.hasLaunchedBefore=true\nBrimoletaNoUpdates=true\n' >"$1/config/brimoleta/brimoleta.conf"
  python3 - "$1/data/Brimoleta/notes.json" "$2" "$3" <<'PY'
import json, sys, uuid
count, click = int(sys.argv[2]), sys.argv[3] == "1"
notes = [{
    "id": str(uuid.UUID(int=i + 1)).upper(),
    "content": {"text": {"_0": f"Note {i + 1}\nUne ligne de plus"}},
    "style": {"alignment": "leading", "background": {"alpha": 1, "blue": 0.4, "green": 0.878, "red": 1},
              "cornerRadius": 12, "fontSize": 13, "isBold": False, "opacity": 0.95,
              "text": {"alpha": 1, "blue": 0.118, "green": 0.11, "red": 0.11}, "width": 220},
    "placement": {"free": {"left": 40 + (i % 40) * 40, "top": 60 + (i // 40 % 40) * 22}},
    "isHidden": False, "isClickThrough": click,
    "createdAt": "2026-01-01T08:00:00Z", "modifiedAt": "2026-01-01T08:00:00Z"} for i in range(count)]
json.dump({"version": 1, "notes": notes}, open(sys.argv[1], "w"))
PY
}

# CPU time of a process: the scheduler's own sum for each of its threads, to the microsecond, where
# the kernel shows it; else user + system time, which comes in whole clock ticks (10 ms) each and
# would weigh on figures of a few hundred ms. (The per-thread sums leave out threads that have
# ended: the programs measured keep theirs.)
cpu_ms() {
  if [ -r "/proc/$1/sched" ]; then
    { cat /proc/"$1"/task/*/sched 2>/dev/null || true; } | awk '/^se.sum_exec_runtime/ {s += $3} END {print int(s)}'
  else
    awk -v t="$TICK" '{print int(($14 + $15) * 1000 / t)}' "/proc/$1/stat"
  fi
}
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
# A thread that ends while its status is read makes cat fail: the others still count.
switches() { { cat /proc/"$1"/task/*/status 2>/dev/null || true; } | awk '/ctxt_switches/ {s += $2} END {print s + 0}'; }

start() {  # start NAME PROGRAM COUNT CLICK_THROUGH -> sets pid, home
  home=$(mktemp -d)
  if [ "$1" = floor ]; then
    "$FLOOR" "$3" >/dev/null 2>&1 &
  else
    seed "$home" "$3" "$4"
    XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run "$2" >/dev/null 2>&1 &
  fi
  pid=$!
}

toggle() {  # toggle NAME PROGRAM: a later launch hands the request to the running program
  if [ "$1" = floor ]; then
    kill -USR1 "$pid"
  else
    XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run "$2" --action toggle-all \
      >/dev/null 2>&1 &
  fi
}

# Quits the program and sets quit_ms to the time until it has exited. Not run in a subshell: only
# the shell that started the program can wait for it. Later launches that handed it a request are
# waited for too, before their folder goes.
stop() {
  local t0 t1
  t0=$(date +%s%N)
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  t1=$(date +%s%N)
  wait 2>/dev/null || true
  rm -rf "$home"
  quit_ms=$(( (t1 - t0) / 1000000 ))
}

measure() {  # measure NAME PROGRAM COUNT
  local name=$1 n=$3 map cpu rss pss cpu3 hide=- show=- showcpu=- showx=- quit a x
  start "$1" "$2" "$n" 0
  map=$("$MAPPED" "$pid" "$n" 180000) || { echo "$name $n timeout" >&2; stop; return; }
  cpu=$(cpu_ms "$pid")
  sleep 3
  cpu3=$(cpu_ms "$pid"); rss=$(rss_kib "$pid"); pss=$(pss_kib "$pid")
  if [ "$n" -ge 500 ]; then
    toggle "$name" "$2"; hide=$("$MAPPED" "$pid" 0 60000) || echo "$name $n: hide all timed out" >&2
    sleep 1
    a=$(cpu_ms "$pid"); [ -n "$XSERVER" ] && x=$(cpu_ms "$XSERVER")
    toggle "$name" "$2"; show=$("$MAPPED" "$pid" "$n" 60000) || echo "$name $n: show all timed out" >&2
    sleep 1
    showcpu=$(( $(cpu_ms "$pid") - a )); [ -n "$XSERVER" ] && showx=$(( $(cpu_ms "$XSERVER") - x ))
  fi
  stop; quit=$quit_ms
  echo "$name $n $map $cpu $cpu3 $rss $pss $hide $show $quit $showcpu $showx" >>"$results"
}

# Quitting when nothing is left to write, as the floor (which dies on the signal) always is: just
# after the last window is mapped (0.5 s), and after 5 s idle. The column "quit" above comes after
# show all, whose save may still wait.
quits() {  # quits NAME PROGRAM COUNT
  local name=$1 n=$3 early idle
  start "$1" "$2" "$n" 0
  "$MAPPED" "$pid" "$n" 180000 >/dev/null || { echo "$name $n: quit, not mapped" >&2; stop; return; }
  sleep 0.5; stop; early=$quit_ms
  sleep "${BENCH_SETTLE:-3}"
  start "$1" "$2" "$n" 0
  "$MAPPED" "$pid" "$n" 180000 >/dev/null || { echo "$name $n: quit, not mapped" >&2; stop; return; }
  sleep 5; stop; idle=$quit_ms
  echo "quit $name $n $early $idle" >>"$results"
}

wakeups() {  # wakeups NAME PROGRAM
  local a b
  start "$1" "$2" 1 1
  "$MAPPED" "$pid" 1 30000 >/dev/null || echo "$1: the note was not mapped" >&2
  sleep 3
  a=$(switches "$pid"); sleep 10; b=$(switches "$pid")
  stop
  echo "wake $1 $(( (b - a) / 10 ))" >>"$results"
}

# Even rounds run the programs in the reverse order, and each run waits for the X server to settle
# after the one before: a program that follows one which has just dropped 2,000 windows would
# otherwise pay for what the server still does for the other.
ENTRIES=("floor=$FLOOR" "${PROGRAMS[@]}")
for round in $(seq "$ROUNDS"); do
  for n in "${COUNTS[@]}"; do
    for i in "${!ENTRIES[@]}"; do
      # Forwards in odd rounds, backwards in even ones.
      (( round % 2 )) && p=${ENTRIES[$i]} || p=${ENTRIES[$(( ${#ENTRIES[@]} - 1 - i ))]}
      measure "${p%%=*}" "${p#*=}" "$n"
      sleep "${BENCH_SETTLE:-3}"
      if [ "$n" -ge 500 ]; then quits "${p%%=*}" "${p#*=}" "$n"; sleep "${BENCH_SETTLE:-3}"; fi
    done
  done
  for p in "${PROGRAMS[@]}"; do wakeups "${p%%=*}" "${p#*=}"; done
  wakeups floor "$FLOOR"
  echo "round $round done" >&2
done

python3 - "$results" <<'PY'
import statistics, sys
rows = {}
wake = {}
quits = {}
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "wake":
        wake.setdefault(f[1], []).append(int(f[2]))
        continue
    if f[0] == "quit":
        quits.setdefault((f[1], int(f[2])), []).append(f[3:])
        continue
    rows.setdefault((f[0], int(f[1])), []).append(f[2:])
def med(values):
    values = [float(v) for v in values if v not in ("-", "timeout")]
    return statistics.median(values) if values else None
def fmt(v, d=0):
    return "–" if v is None else f"{v:,.{d}f}"
names = list(dict.fromkeys(k[0] for k in rows))
print("| program | notes | mapped after (ms) | CPU until mapped (ms) | CPU 3 s later (ms) | RSS 3 s later (MiB) | PSS (MiB) | hide all (ms) | show all (ms) | show all, program CPU to 1 s after (ms) | show all, X server CPU to 1 s after (ms) | quit (ms) |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|")
table = {}
for (name, n), runs in sorted(rows.items(), key=lambda kv: (kv[0][1], names.index(kv[0][0]))):
    cols = [med([r[i] for r in runs]) for i in range(10)]
    table[(name, n)] = cols
    print(f"| {name} | {n} | {fmt(cols[0])} | {fmt(cols[1])} | {fmt(cols[2])} | {fmt(cols[3] / 1024, 1)} | "
          f"{fmt(cols[4] / 1024, 1)} | {fmt(cols[5])} | {fmt(cols[6])} | {fmt(cols[8])} | {fmt(cols[9])} | {fmt(cols[7])} |")
print()
print("| program | notes | memory per extra note, RSS (MiB) | PSS (MiB) | × floor (RSS) | CPU until mapped × floor |")
print("|---|---|---|---|---|---|")
for (name, n), cols in sorted(table.items(), key=lambda kv: (kv[0][1], names.index(kv[0][0]))):
    if n == 1 or (name, 1) not in table: continue
    one = table[(name, 1)]
    per = (cols[3] - one[3]) / (n - 1) / 1024
    perp = (cols[4] - one[4]) / (n - 1) / 1024
    f = table.get(("floor", n)); fone = table.get(("floor", 1))
    ratio = per / ((f[3] - fone[3]) / (n - 1) / 1024) if f and fone and f[3] != fone[3] else None
    cpu = cols[1] / f[1] if f and f[1] else None
    print(f"| {name} | {n} | {per:.3f} | {perp:.3f} | {fmt(ratio, 2)} | {fmt(cpu, 2)} |")
counts = sorted({n for _, n in table if n >= 500})
if len(counts) >= 2:
    lo, hi = counts[0], counts[-1]
    print()
    print(f"| program | show all, {hi:,} ÷ {lo:,} notes: wall | program CPU | X server CPU |")
    print("|---|---|---|---|")
    for name in names:
        a, b = table.get((name, lo)), table.get((name, hi))
        if not a or not b: continue
        ratio = lambda i: fmt(b[i] / a[i], 1) if a[i] and b[i] is not None else "–"
        print(f"| {name} | {ratio(6)} | {ratio(8)} | {ratio(9)} |")
if quits:
    print()
    print("| program | notes | quit just after mapping (ms) | × floor | quit after 5 s idle (ms) | × floor |")
    print("|---|---|---|---|---|---|")
    for (name, n), runs in sorted(quits.items(), key=lambda kv: (kv[0][1], names.index(kv[0][0]) if kv[0][0] in names else 0)):
        early, idle = med([r[0] for r in runs]), med([r[1] for r in runs])
        floor = quits.get(("floor", n))
        fe, fi = (med([r[0] for r in floor]), med([r[1] for r in floor])) if floor else (None, None)
        ratio = lambda a, b: fmt(a / b, 2) if a is not None and b else "–"
        print(f"| {name} | {n:,} | {fmt(early)} | {ratio(early, fe)} | {fmt(idle)} | {ratio(idle, fi)} |")
print()
print("| program | wake-ups per second, idle, one click-through note (median) |")
print("|---|---|")
for name, values in wake.items():
    print(f"| {name} | {statistics.median(values):.1f} |")
PY
rm -f "$results"
