#!/usr/bin/env bash
# Quitting loses nothing and leaves nothing behind: during an edit (the draft is saved), just after
# a change whose save is still waiting (it is written before the end), and while starting (SIGTERM
# or SIGINT at any moment gives a clean end with status 0, the notes untouched). After each: no
# temporary file, no socket, and the next launch starts at once.
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
RUNTIME_SOCKET=$XDG_RUNTIME_DIR/com.ovandel.brimoleta-$(id -u).sock
FOLDER=$(dirname "$NOTES")

# Whether process $1 runs one of our programs (and no longer the shell that starts it).
runs_ours() { [[ $(readlink "/proc/$1/exe" 2>/dev/null) == */brimoleta* ]]; }
# Whether it blocks or catches SIGTERM (the masks of /proc/PID/status, bit 15 - 1).
holds_signals() {
  local blocked caught
  runs_ours "$1" || return 1
  blocked=$(awk '/^SigBlk:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$blocked" ] && (( ((0x$blocked | 0x$caught) >> 14) & 1 ))
}

# Whether process $1 has ended (a child not yet waited for stays as a zombie).
has_ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

only_notes_file() {
  local left
  left=$(ls -A "$FOLDER")
  [ "$left" = "notes.json" ] || fail "le dossier contient : $left"
  [ ! -e "$RUNTIME_SOCKET" ] || fail "la socket reste après la fermeture"
}

# --- During an edit: the open draft is committed and written.
start_brimoleta
"$BRIMOLETA" --action new-note || fail "--action new-note : statut $?"
wait_for 10 focus_is_ours || fail "l’éditeur de la nouvelle note n’a pas le clavier"
xdotool type --delay 30 "Brouillon en cours"
# The typed text is in the editor, not yet in any file.
sleep 1
! grep -q 'Brouillon en cours' "$NOTES" 2>/dev/null || fail "le brouillon est déjà enregistré : l’essai ne prouve rien"
stop_brimoleta
grep -q '"_0": "Brouillon en cours"' "$NOTES" || fail "le brouillon est perdu à la fermeture"
only_notes_file

# --- Just after a change: its save waits 0.5 s, and quitting writes it first.
start_brimoleta
"$BRIMOLETA" --action toggle-all || fail "--action toggle-all : statut $?"
stop_brimoleta
python3 - "$NOTES" <<'PY' || fail "le masquage fait juste avant la fermeture est perdu"
import json, sys
notes = json.load(open(sys.argv[1]))["notes"]
sys.exit(0 if notes and all(n["isHidden"] for n in notes) else 1)
PY
only_notes_file

# --- While starting: 2,000 hidden notes to read and 200 shown ones to map, and a signal at
# moments from the program's first instant to the notes on screen: the moment it holds the signals
# (blocked or caught), before which no line of it has run, then given times after it was started.
write_many_notes 2200 200
cp "$NOTES" "$WORK/before.json"
round=0
signals=(TERM INT)
for delay in first 0.02 0.05 0.1 0.2 0.4 0.8 1.5; do
  signal=${signals[$((round % 2))]}  # SIGTERM and SIGINT in turn
  round=$((round + 1))
  "$BRIMOLETA" >"$WORK/stdout" 2>"$WORK/stderr" &
  PID=$!
  if [ "$delay" = first ]; then
    for _ in $(seq 5000); do holds_signals "$PID" && break; sleep 0.001; done
  else
    for _ in $(seq 5000); do runs_ours "$PID" && break; sleep 0.001; done
    sleep "$delay"
  fi
  kill -s "$signal" "$PID"
  wait_for 60 has_ended "$PID" || fail "SIG$signal après ${delay} s : le programme ne s’arrête pas"
  status=0
  wait "$PID" || status=$?
  PID=""
  [ "$status" -eq 0 ] || { cat "$WORK/stderr" >&2; fail "SIG$signal après ${delay} s : statut $status au lieu de 0"; }
  python3 - "$WORK/before.json" "$NOTES" <<'PY' || fail "SIG$signal après ${delay} s : les notes ont changé"
import json, sys
sys.exit(0 if json.load(open(sys.argv[1]))["notes"] == json.load(open(sys.argv[2]))["notes"] else 1)
PY
  only_notes_file
done
echo "quit e2e: ok ($round arrêts pendant le démarrage)"
