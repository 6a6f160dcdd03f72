#!/usr/bin/env bash
# A later launch's request reaches the running instance once, and the launch says what became of
# it. First against a running Brimoleta that is busy (it is still mapping 500 notes when the
# requests come), then against a scripted stand-in that answers late, never says it is done, or
# never answers. The launcher itself loads nothing of Qt, and hands its launch token over: the
# running instance tells the desktop that the launch is complete.
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
RUNTIME_SOCKET=$XDG_RUNTIME_DIR/com.ovandel.brimoleta-$(id -u).sock
RUNTIME_LOCK=$XDG_RUNTIME_DIR/com.ovandel.brimoleta-$(id -u).lock

! ldd "$BRIMOLETA" | grep -q libQt6 || fail "le lanceur charge Qt : $(ldd "$BRIMOLETA" | grep libQt6)"

# --- A busy instance: 500 notes to map when the requests come.
write_many_notes 500
"$BRIMOLETA" >"$WORK/stdout" 2>"$WORK/stderr" &
PID=$!
wait_for 30 test -S "$RUNTIME_SOCKET" || { cat "$WORK/stderr" >&2; fail "l’instance n’écoute pas"; }
# While it starts: one new note, and show or hide all three times.
"$BRIMOLETA" --action new-note 2>"$WORK/new-note.err" || fail "--action new-note : statut $? ($(cat "$WORK/new-note.err"))"
for i in 1 2 3; do
  "$BRIMOLETA" --action toggle-all 2>"$WORK/toggle.err" || fail "--action toggle-all : statut $? ($(cat "$WORK/toggle.err"))"
done
[ ! -s "$WORK/new-note.err" ] && [ ! -s "$WORK/toggle.err" ] || fail "un lancement s’est plaint : $(cat "$WORK"/*.err)"
stop_brimoleta
python3 - "$NOTES" <<'PY' || fail "les demandes n’ont pas été faites une fois chacune"
import json, sys
notes = json.load(open(sys.argv[1]))["notes"]
empty = [n for n in notes if n["content"].get("text", {}).get("_0") == ""]
hidden = [n for n in notes if n["isHidden"]]
print(f"{len(notes)} notes, {len(empty)} vides, {len(hidden)} masquées", file=sys.stderr)
sys.exit(0 if len(notes) == 501 and len(empty) == 1 and len(hidden) == 501 else 1)
PY
[ ! -e "$RUNTIME_SOCKET" ] || fail "la socket reste après la fermeture"

# --- The launch token: a launch from the desktop's launcher carries one, and the running instance
# ends the desktop's launch feedback with the startup-notification message (seen on the root
# window, where the desktop listens).
write_many_notes 3
start_brimoleta
FAIL_LOGS+=("$WORK/root-events" "$WORK/stderr")
stdbuf -oL xev -root -event property >"$WORK/root-events" 2>&1 &
OTHER_PIDS+=($!)
# Watching once a property change of the root window of our own shows up.
xev_watches() { xprop -root -f _BRIMOLETA_E2E 8s -set _BRIMOLETA_E2E x; grep -q _BRIMOLETA_E2E "$WORK/root-events"; }
wait_for 10 xev_watches || fail "xev ne surveille pas la fenêtre racine"
env -u XDG_ACTIVATION_TOKEN DESKTOP_STARTUP_ID=e2e-launch_TIME1 "$BRIMOLETA" --action toggle-all 2>"$WORK/token.err" ||
  fail "--action toggle-all avec un jeton : statut $? ($(cat "$WORK/token.err"))"
wait_for 10 grep -q _NET_STARTUP_INFO_BEGIN "$WORK/root-events" || fail "le bureau n’apprend pas la fin du lancement"
stop_brimoleta

# --- A scripted instance: holds the lock, listens, answers as told, and counts the request lines.
scripted() {  # scripted SCRIPT -> runs the launcher against it; sets status, err, lines
  python3 - "$RUNTIME_LOCK" "$RUNTIME_SOCKET" "$1" "$WORK/lines" <<'PY' &
import fcntl, os, socket, sys, time
lock_path, sock_path, script, lines_path = sys.argv[1:5]
lock = open(lock_path, "w")
fcntl.flock(lock, fcntl.LOCK_EX)
if os.path.exists(sock_path):
    os.unlink(sock_path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sock_path)
server.listen(4)
open(lines_path, "w").close()
server.settimeout(30)
try:
    while True:
        peer, _ = server.accept()
        line = b""
        while not line.endswith(b"\n"):
            chunk = peer.recv(1)
            if not chunk:
                break
            line += chunk
        with open(lines_path, "a") as out:
            out.write(line.decode())
        for step in script.split(";"):
            if not step:
                continue
            delay, text = step.split(":")
            time.sleep(float(delay))
            try:
                peer.sendall(text.encode() + b"\n")
            except OSError:
                pass
        peer.settimeout(15)
        try:
            peer.recv(1)
        except OSError:
            pass
        peer.close()
except socket.timeout:
    pass
PY
  local peer=$!
  OTHER_PIDS+=("$peer")
  wait_for 10 test -S "$RUNTIME_SOCKET" || fail "l’instance simulée n’écoute pas"
  status=0
  env -u DESKTOP_STARTUP_ID -u XDG_ACTIVATION_TOKEN "${LAUNCH_ENV[@]}" "$BRIMOLETA" --action new-note 2>"$WORK/err" || status=$?
  err=$(cat "$WORK/err")
  lines=$(wc -l <"$WORK/lines")
  kill "$peer" 2>/dev/null || true
  wait "$peer" 2>/dev/null || true
  rm -f "$RUNTIME_SOCKET"
}

# Answers 2 s late: the launch waits, sends once (with its startup id), and is told it was done.
LAUNCH_ENV=(DESKTOP_STARTUP_ID=gnome-shell/Brimoleta/4711-2-machine_TIME123)
scripted "2:received;0.2:done"
[ "$status" -eq 0 ] && [ -z "$err" ] || fail "réponse tardive : statut $status, « $err »"
[ "$lines" -eq 1 ] || fail "réponse tardive : $lines envois au lieu d’un"
grep -Eq '^[0-9a-f]{32} new-note gnome-shell/Brimoleta/4711-2-machine_TIME123$' "$WORK/lines" ||
  fail "demande mal formée : $(cat "$WORK/lines")"

# Received, never done within the launch's patience: it says so and succeeds. The activation
# token of a Wayland launch goes too.
LAUNCH_ENV=(XDG_ACTIVATION_TOKEN=kwin-42)
scripted "0.1:received"
[ "$status" -eq 0 ] || fail "reçue sans être faite : statut $status"
[[ $err == *"a reçu la demande « new-note » et la fera dès qu’il le pourra"* ]] || fail "reçue sans être faite : « $err »"
[ "$lines" -eq 1 ] || fail "reçue sans être faite : $lines envois au lieu d’un"
grep -Eq '^[0-9a-f]{32} new-note kwin-42$' "$WORK/lines" || fail "demande mal formée : $(cat "$WORK/lines")"

# Never answers: the launch says the request did not reach it, and fails. What cannot be a token
# is not sent.
LAUNCH_ENV=(DESKTOP_STARTUP_ID='a token" with quotes')
scripted ""
grep -Eq '^[0-9a-f]{32} new-note$' "$WORK/lines" || fail "demande mal formée : $(cat "$WORK/lines")"
[ "$status" -eq 1 ] || fail "sans réponse : statut $status"
[[ $err == *"la demande « new-note » ne lui est pas parvenue"* ]] || fail "sans réponse : « $err »"
[ "$lines" -eq 1 ] || fail "sans réponse : $lines envois au lieu d’un"

echo "hand-off e2e: ok"
