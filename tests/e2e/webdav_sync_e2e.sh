#!/usr/bin/env bash
# Two computers of one person keep their notes in step through a real WebDAV server (lighttpd with
# mod_webdav and basic authentication on 127.0.0.1). Each computer is a full Brimoleta with its own
# XDG folders and its own session bus, where a stand-in offers the online account and says when the
# computer wakes up (which syncs at once, like the sync-now button).
# - a note made on one appears on the other once it syncs;
# - an edit on both ends with the later edit on both;
# - a deletion reaches the other;
# - the server gone in the middle of a sync gives a network failure; once it is back, nothing is lost.
set -euo pipefail

BRIMOLETA=$1
SERVICES=$2
WORK=$(mktemp -d)
unset XCTestConfigurationFilePath
KILL_PIDS=()
SERVER_PID=""

cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ ${#KILL_PIDS[@]} -gt 0 ] && kill -KILL "${KILL_PIDS[@]}" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "ÉCHEC : $*" >&2
  for c in a b; do
    echo "--- ordinateur $c" >&2
    cat "$WORK/$c/stderr" >&2 2>/dev/null || true
    cat "$WORK/$c/data/Brimoleta/notes.json" >&2 2>/dev/null || true
  done
  ls -l "$FILES/Brimoleta" >&2 2>/dev/null || true
  exit 1
}

source "$(dirname "$0")/e2e_wait.sh"

# --- the server

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port_is_open() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }
PORT=$((20000 + RANDOM % 30000))
until port_is_free "$PORT"; do PORT=$((20000 + RANDOM % 30000)); done

LIGHTTPD=$(command -v lighttpd || echo /usr/sbin/lighttpd)
FILES=$WORK/dav/root/dav/files/alice
ADDRESS=http://127.0.0.1:$PORT/dav/files/alice/
PASSWORD="correct horse battery"
mkdir -p "$FILES" "$WORK/dav/uploads"
printf 'alice:%s\n' "$PASSWORD" >"$WORK/dav/users"
cat >"$WORK/dav/lighttpd.conf" <<EOF
server.document-root = "$WORK/dav/root"
server.bind = "127.0.0.1"
server.port = $PORT
server.modules = ("mod_webdav", "mod_auth", "mod_authn_file")
server.upload-dirs = ("$WORK/dav/uploads")
server.errorlog = "$WORK/dav/error.log"
webdav.activate = "enable"
webdav.is-readonly = "disable"
auth.backend = "plain"
auth.backend.plain.userfile = "$WORK/dav/users"
auth.require = ("/" => ("method" => "basic", "realm" => "files", "require" => "valid-user"))
EOF

start_server() {
  "$LIGHTTPD" -D -f "$WORK/dav/lighttpd.conf" &
  SERVER_PID=$!
  wait_for 10 port_is_open || fail "le serveur WebDAV ne démarre pas"
}
stop_server() {
  kill "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}
server_notes() { ls "$FILES/Brimoleta" 2>/dev/null | grep -c -- '-.*\.json$' || true; }
server_holds() { [ "$(server_notes)" -eq "$1" ]; }
# The notes on the server (their payloads, Base64 in the record files) hold text $1.
server_has_text() {
  local f
  for f in "$FILES"/Brimoleta/*-*.json; do
    sed -n 's/.*"payload":{"bytes":"\([^"]*\)".*/\1/p' "$f" | base64 -d 2>/dev/null
  done | grep -q "$1"
}

# --- the computers

# Sets up computer $1 (a or b) with its wake line on file descriptor $2, and starts Brimoleta there.
start_computer() {
  local c=$1 fd=$2 dir=$WORK/$1
  mkdir -p "$dir/data" "$dir/config/brimoleta" "$dir/run" "$dir/bus"
  chmod 700 "$dir/run"
  printf '[General]\nsettings.hasLaunchedBefore=true\nBrimoletaNoUpdates=true\nsettings.iCloudSync=true\n' \
    >"$dir/config/brimoleta/brimoleta.conf"
  # No sample note: the notes are the ones the test makes.
  mkdir -p "$dir/data/Brimoleta"
  printf '{"notes":[],"version":1}\n' >"$dir/data/Brimoleta/notes.json"
  cat >"$dir/bus.conf" <<EOF
<busconfig><type>session</type><listen>unix:path=$dir/bus/socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow own="*"/><allow receive_sender="*"/></policy></busconfig>
EOF
  dbus-daemon --config-file="$dir/bus.conf" --nofork &
  KILL_PIDS+=($!)
  wait_for 10 test -S "$dir/bus/socket" || fail "le bus de l’ordinateur $c ne démarre pas"
  mkfifo "$dir/wake"
  eval "exec $fd<>\"$dir/wake\""
  DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus/socket "$SERVICES" "account_$c" "$ADDRESS" alice "$PASSWORD" \
    <"$dir/wake" >"$dir/services.out" &
  KILL_PIDS+=($!)
  wait_for 10 grep -q ready "$dir/services.out" || fail "les services de l’ordinateur $c ne démarrent pas"
  (exec_on "$c" "$BRIMOLETA" >"$dir/stdout" 2>"$dir/stderr") &
  eval "PID_$c=$!"
  KILL_PIDS+=($!)
}

# Runs a command in computer $1's environment (exec_on: in place of the calling shell).
environment_of() {
  local dir=$WORK/$1
  echo XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus/socket" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus/socket"
}
on() { local c=$1; shift; env $(environment_of "$c") "$@"; }
exec_on() { local c=$1; shift; exec env $(environment_of "$c") "$@"; }
notes_of() { cat "$WORK/$1/data/Brimoleta/notes.json" 2>/dev/null; }
has_text() { notes_of "$1" | grep -q "$2"; }
lacks_text() { ! notes_of "$1" | grep -q "$2"; }
pid_of() { eval "echo \$PID_$1"; }
wake() { if [ "$1" = a ]; then echo wake >&7; else echo wake >&8; fi; }

# Syncs computer $1 (again every 3 s) until `$2...` holds, at most 30 s.
sync_until() {
  local c=$1; shift
  local end=$((SECONDS + 30))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && return 1
    wake "$c"
    wait_for 3 "$@" && return 0
  done
}

# The note panel of computer $1 (the first visible one).
panel_of() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$(pid_of "$1")" 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_UTILITY; then echo "$w"; return 0; fi
  done
  return 1
}
focus_is_on() { [ "$(xdotool getwindowfocus getwindowpid 2>/dev/null)" = "$(pid_of "$1")" ]; }

# Opens the editor of computer $1's note (a double click on it) and replaces its text with $2.
edit_note() {
  local c=$1 text=$2 w
  w=$(panel_of "$c") || fail "pas de note sur l’ordinateur $c"
  xdotool windowraise "$w"
  xdotool mousemove --window "$w" 40 30 click --repeat 2 --delay 120 1
  wait_for 10 focus_is_on "$c" || fail "l’éditeur de la note de l’ordinateur $c n’a pas le clavier"
  xdotool key --clearmodifiers ctrl+a BackSpace
  [ -n "$text" ] && xdotool type --delay 20 "$text"
  xdotool key --clearmodifiers ctrl+Return
}

start_server
start_computer a 7
start_computer b 8
wait_for 30 test -f "$FILES/Brimoleta/zone.json" || fail "le dossier des notes n’est pas créé sur le serveur"
wait_for 30 test -f "$WORK/a/data/Brimoleta/icloud.json" || fail "l’ordinateur a ne synchronise pas"
wait_for 30 test -f "$WORK/b/data/Brimoleta/icloud.json" || fail "l’ordinateur b ne synchronise pas"

# A note made on a appears on b.
on a "$BRIMOLETA" --action new-note
wait_for 10 focus_is_on a || fail "l’éditeur de la nouvelle note n’a pas le clavier"
xdotool type --delay 30 "Acheter du pain"
xdotool key --clearmodifiers ctrl+Return
wait_for 10 has_text a "Acheter du pain" || fail "la note tapée n’est pas enregistrée"
wait_for 20 server_holds 1 || fail "la note n’arrive pas sur le serveur"
sync_until b has_text b "Acheter du pain" || fail "la note n’apparaît pas sur l’ordinateur b"

# An edit on both: the later one wins on both.
edit_note a "Version de a"
wait_for 10 has_text a "Version de a" || fail "la modification sur a n’est pas enregistrée"
sleep 1.5
edit_note b "Version de b"
wait_for 10 has_text b "Version de b" || fail "la modification sur b n’est pas enregistrée"
sync_until b server_has_text "Version de b" || fail "la modification de b n’arrive pas sur le serveur"
sync_until a has_text a "Version de b" || fail "la modification la plus récente n’arrive pas sur a"
sleep 2
has_text b "Version de b" || fail "b a perdu sa modification"

# A deletion on b reaches a (an empty note goes without a question).
edit_note b ""
w=$(panel_of b) || fail "pas de note sur b"
xdotool windowraise "$w"
xdotool mousemove --window "$w" 40 30 click 3
sleep 0.5
xdotool key --clearmodifiers Up Return
wait_for 10 lacks_text b '"id"' || fail "la note n’est pas supprimée sur b"
sync_until b server_holds 0 || fail "la suppression n’arrive pas sur le serveur"
sync_until a lacks_text a '"id"' || fail "la suppression n’arrive pas sur a"

# The server goes away during a sync: a network failure, then nothing lost once it is back.
on a "$BRIMOLETA" --action new-note
wait_for 10 focus_is_on a || fail "l’éditeur de la nouvelle note n’a pas le clavier"
stop_server
xdotool type --delay 30 "Pendant la panne"
xdotool key --clearmodifiers ctrl+Return
wait_for 10 has_text a "Pendant la panne" || fail "la note tapée pendant la panne n’est pas enregistrée"
wake a
wait_for 20 grep -q "Synchronisation : network" "$WORK/a/stderr" || fail "la panne n’est pas signalée comme une erreur réseau"
start_server
sync_until a server_holds 1 || fail "la note faite pendant la panne n’arrive pas sur le serveur"
sync_until b has_text b "Pendant la panne" || fail "la note faite pendant la panne n’arrive pas sur b"
has_text a "Pendant la panne" || fail "a a perdu la note faite pendant la panne"

for c in a b; do
  kill -TERM "$(pid_of "$c")"
  status=0
  wait "$(pid_of "$c")" || status=$?
  [ "$status" -eq 0 ] || fail "statut de sortie $status de l’ordinateur $c"
done
grep -q "Pendant la panne" <(notes_of a) && grep -q "Pendant la panne" <(notes_of b) || fail "une note a disparu à la fermeture"
! grep -rq -D skip "$PASSWORD" "$WORK/a" "$WORK/b" || fail "le mot de passe est écrit quelque part"
echo "webdav sync e2e: ok"
