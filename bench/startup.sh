#!/usr/bin/env bash
# Times the real program: from launch until its first note window is mapped, and its resident
# memory after 5 s idle, with 20 notes; the same for xpad (Debian's sticky-notes program) started
# the same way with 20 pads. Runs on a virtual desktop (Xvfb + openbox + trayer).
#   bench/startup.sh [runs]        (default 5 runs each; prints a Markdown table)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${BRIM_INSIDE_XVFB:-}" ]; then
  scripts/setup >/dev/null
  command -v xpad >/dev/null || { [ "$(id -u)" -eq 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xpad >/dev/null; }
  scripts/build >/dev/null
  exec scripts/with-desktop "$0" "$@"
fi
RUNS=${1:-5}
APP=$(pwd)/${BUILD_DIR:-build}/src/app/main/brimoleta

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The first mapped window of the process at least 40x25 (a note, not a tray icon).
note_window_mapped() {
  local pid=$1 w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    [ "${WIDTH:-0}" -ge 40 ] && [ "${HEIGHT:-0}" -ge 25 ] && return 0
  done
  return 1
}

seed_brimoleta() {
  local home=$1
  mkdir -p "$home/data/Brimoleta" "$home/config/brimoleta"
  printf '[General]\nsettings.hasLaunchedBefore=true\nBrimoletaNoUpdates=true\n' >"$home/config/brimoleta/brimoleta.conf"
  python3 - "$home/data/Brimoleta/notes.json" <<'PY'
import json, sys, uuid
notes = []
for i in range(20):
    notes.append({
        "id": str(uuid.uuid4()).upper(),
        "content": {"text": {"_0": f"Note {i + 1}\nUne ligne de plus"}},
        "style": {"alignment": "center", "background": {"alpha": 1, "blue": 0.4, "green": 0.878, "red": 1},
                  "cornerRadius": 12, "fontSize": 13, "isBold": False, "opacity": 0.95,
                  "text": {"alpha": 1, "blue": 0.118, "green": 0.11, "red": 0.11}, "width": 220},
        "placement": {"free": {"left": 40 + (i % 5) * 240, "top": 60 + (i // 5) * 120}},
        "isHidden": False, "isClickThrough": False,
        "createdAt": "2026-01-01T08:00:00Z", "modifiedAt": "2026-01-01T08:00:00Z"})
json.dump({"version": 1, "notes": notes}, open(sys.argv[1], "w"), indent=2, sort_keys=True)
PY
}

seed_xpad() {
  local home=$1 i
  mkdir -p "$home/.config/xpad"
  for i in $(seq -w 1 20); do
    printf 'Note %s\nUne ligne de plus\n' "$i" >"$home/.config/xpad/content-BENCH$i"
    printf 'width 220\nheight 60\nx %d\ny %d\nfollow_font 1\nfollow_color 1\nsticky 0\nhidden 0\nback rgb(255,224,102)\ntext rgb(28,28,30)\nfontname Sans 9\ncontent content-BENCH%s\n' \
      $((40 + (10#$i % 5) * 240)) $((60 + (10#$i / 5) * 120)) "$i" >"$home/.config/xpad/info-BENCH$i"
  done
}

# measure NAME: prints "startup_ms rss_kib" for one run.
measure() {
  local name=$1 home pid t0 t1 rss
  home=$(mktemp -d)
  if [ "$name" = brimoleta ]; then
    seed_brimoleta "$home"
    mkdir -p "$home/run" && chmod 700 "$home/run"
    t0=$(now_ms)
    XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run "$APP" >/dev/null 2>&1 &
  else
    seed_xpad "$home"
    t0=$(now_ms)
    (cd "$home" && HOME=$home XDG_CONFIG_HOME= exec xpad >/dev/null 2>&1) &
  fi
  pid=$!
  until note_window_mapped "$pid"; do
    sleep 0.005
    [ $(( $(now_ms) - t0 )) -gt 30000 ] && { echo "timeout 0"; kill -KILL "$pid"; return; }
  done
  t1=$(now_ms)
  sleep 5
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  echo "$((t1 - t0)) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

echo "| program | first note mapped (ms, median of $RUNS) | resident memory after 5 s idle (MiB, median) |"
echo "|---|---|---|"
for name in brimoleta xpad; do
  times=() mems=()
  for _ in $(seq "$RUNS"); do
    read -r t m < <(measure "$name")
    times+=("$t"); mems+=("$m")
  done
  t=$(printf '%s\n' "${times[@]}" | median)
  m=$(printf '%s\n' "${mems[@]}" | median)
  awk -v n="$name" -v t="$t" -v m="$m" 'BEGIN { printf "| %s | %s | %.1f |\n", n, t, m / 1024 }'
done
