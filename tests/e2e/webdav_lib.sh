# Shared steps of the end-to-end runs against a real WebDAV server (lighttpd with mod_webdav and
# basic authentication on 127.0.0.1), where each computer is a full Brimoleta with its own XDG
# folders and its own session bus, on which fake_desktop_services offers the online account and
# says when the computer wakes up (which syncs at once, like the sync-now button).
# Sourced by the scripts, which set BRIMOLETA and SERVICES first.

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

# Ends the run with $*, and what each computer logged and holds.
fail() {
  echo "ÉCHEC : $*" >&2
  for c in a b; do
    [ -d "$WORK/$c" ] || continue
    echo "--- ordinateur $c" >&2
    tail -n 60 "$WORK/$c/stderr" >&2 2>/dev/null || true
    cat "$WORK/$c/data/Brimoleta/notes.json" >&2 2>/dev/null || true
    cat "$WORK/$c/data/Brimoleta/icloud.json" >&2 2>/dev/null || true
    echo >&2
  done
  ls -l "$FILES/Brimoleta" >&2 2>/dev/null || true
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/e2e_wait.sh"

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
    sed -n 's/.*"payload":{"bytes":"\([^"]*\)".*/\1/p' "$f" 2>/dev/null | base64 -d 2>/dev/null
  done | grep -q "$1"
}

# --- the computers

# Sets up computer $1 (a or b) with its wake line on file descriptor $2, and starts Brimoleta there.
start_computer() {
  prepare_computer "$1" "$2"
  launch_brimoleta "$1"
}

# Sets up computer $1 (a or b): its folders, its preferences (synchronisation on), its bus and its
# services, with its wake line on file descriptor $2.
prepare_computer() {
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
}

# Starts Brimoleta on computer $1; its standard error goes on after what earlier runs left there.
launch_brimoleta() {
  local c=$1 dir=$WORK/$1
  (exec_on "$c" "$BRIMOLETA" >>"$dir/stdout" 2>>"$dir/stderr") &
  eval "PID_$c=$!"
  KILL_PIDS+=($!)
}

# Quits Brimoleta on each computer named (SIGTERM, as the session does), which must end with status 0.
quit_computers() {
  local c status
  for c in "$@"; do
    kill -TERM "$(pid_of "$c")"
    status=0
    wait "$(pid_of "$c")" || status=$?
    [ "$status" -eq 0 ] || fail "statut de sortie $status de l’ordinateur $c"
  done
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

