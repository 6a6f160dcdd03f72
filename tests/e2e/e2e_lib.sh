# Shared steps of the end-to-end tests: a fresh home for Brimoleta, starting it, waiting.
# Sourced by the test scripts; $1 of the script is the built binary.
set -euo pipefail

BRIMOLETA=$1
WORK=$(mktemp -d)
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/brimoleta" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset XCTestConfigurationFilePath
NOTES=$XDG_DATA_HOME/Brimoleta/notes.json
PID=""
OTHER_PIDS=()  # helper programs of a test, stopped at the end
FAIL_LOGS=()   # logs a failing step prints, when they exist

cleanup() {
  [ -n "$PID" ] && kill -KILL "$PID" 2>/dev/null || true
  [ ${#OTHER_PIDS[@]} -gt 0 ] && kill "${OTHER_PIDS[@]}" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "ÉCHEC : $*" >&2
  [ -f "$NOTES" ] && cat "$NOTES" >&2
  local log
  for log in "${FAIL_LOGS[@]}"; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 60 "$log" >&2; }
  done
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/e2e_wait.sh"

# Not the first launch (no login question) and no update checks: the test is about the notes.
seed_preferences() {
  printf '[General]\nsettings.hasLaunchedBefore=true\nBrimoletaNoUpdates=true\n' >"$XDG_CONFIG_HOME/brimoleta/brimoleta.conf"
}

# Note panels are the application's visible utility windows (the tray icon is another window).
# Writes notes.json with one yellow note in dark text:
#   write_one_note ID TEXT ALIGNMENT FONT_SIZE OPACITY WIDTH LEFT TOP
# TEXT goes into the JSON as it stands (escapes included).
write_one_note() {
  mkdir -p "$(dirname "$NOTES")"
  cat >"$NOTES" <<JSON
{"version": 1, "notes": [{
  "id": "$1",
  "content": {"text": {"_0": "$2"}},
  "style": {"alignment": "$3", "background": {"alpha": 1, "blue": 0.4, "green": 0.88, "red": 1},
            "cornerRadius": 12, "fontSize": $4, "isBold": false, "opacity": $5,
            "text": {"alpha": 1, "blue": 0.1, "green": 0.1, "red": 0.1}, "width": $6},
  "placement": {"free": {"left": $7, "top": $8}},
  "isHidden": false, "isClickThrough": false,
  "createdAt": "2024-01-01T00:00:00Z", "modifiedAt": "2024-01-01T00:00:00Z"}]}
JSON
}

# One note of a notes file, as JSON, with a default style and dates:
#   note_json ID CONTENT PLACEMENT HIDDEN [OPACITY]
# CONTENT and PLACEMENT are JSON ('{"text": {"_0": "Une note"}}', '{"topLeft": {}}').
note_json() {
  cat <<JSON
{"id": "$1", "content": $2,
 "style": {"alignment": "leading", "background": {"alpha": 1, "blue": 0.4, "green": 0.88, "red": 1},
           "cornerRadius": 12, "fontSize": 14, "isBold": false, "opacity": ${5:-1},
           "text": {"alpha": 1, "blue": 0.1, "green": 0.1, "red": 0.1}, "width": 220},
 "placement": $3, "isHidden": $4, "isClickThrough": false,
 "createdAt": "2024-01-01T00:00:00Z", "modifiedAt": "2024-01-01T00:00:00Z"}
JSON
}
# Writes notes.json holding the notes given (each from note_json).
write_notes() {
  mkdir -p "$(dirname "$NOTES")"
  local IFS=,
  printf '{"version": 1, "notes": [%s]}\n' "$*" >"$NOTES"
}

# Writes notes.json with COUNT two-line notes placed in a grid, the first SHOWN of them visible
# (all by default):   write_many_notes COUNT [SHOWN]
write_many_notes() {
  mkdir -p "$(dirname "$NOTES")"
  python3 - "$NOTES" "$1" "${2:-$1}" <<'PY'
import json, sys, uuid
path, count, shown = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
notes = [{"id": str(uuid.UUID(int=i + 1)).upper(), "content": {"text": {"_0": f"Note {i + 1}\nUne ligne de plus"}},
          "style": {"alignment": "leading", "background": {"alpha": 1, "blue": 0.4, "green": 0.878, "red": 1},
                    "cornerRadius": 12, "fontSize": 13, "isBold": False, "opacity": 0.95,
                    "text": {"alpha": 1, "blue": 0.1, "green": 0.1, "red": 0.1}, "width": 220},
          "placement": {"free": {"left": 40 + (i % 40) * 40, "top": 60 + (i // 40 % 20) * 22}},
          "isHidden": i >= shown, "isClickThrough": False,
          "createdAt": "2024-01-01T00:00:00Z", "modifiedAt": "2024-01-01T00:00:00Z"} for i in range(count)]
json.dump({"version": 1, "notes": notes}, open(path, "w"))
PY
}

visible_note_panels() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_UTILITY && echo "$w"
  done
  return 0
}
# The keyboard focus is in one of the application's windows (an open editor).
focus_is_ours() { [ "$(xdotool getwindowfocus getwindowpid 2>/dev/null)" = "$PID" ]; }
# The keyboard focus is in window $1.
focus_is() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
some_note_visible() { [ -n "$(visible_note_panels)" ]; }
no_note_visible() { [ -z "$(visible_note_panels)" ]; }

start_brimoleta() {
  "$BRIMOLETA" >"$WORK/stdout" 2>"$WORK/stderr" &
  PID=$!
  wait_for 20 some_note_visible || fail "aucune note n’apparaît"
}

# Sends SIGTERM and checks that the process saves and ends with status 0.
stop_brimoleta() {
  kill -TERM "$PID"
  local status=0
  wait "$PID" || status=$?
  PID=""
  [ "$status" -eq 0 ] || { cat "$WORK/stderr" >&2; fail "statut de sortie $status après SIGTERM"; }
}
