# Shared steps of the synchronisation end-to-end tests: computers (each a Brimoleta with its own
# XDG folders and its own session bus, also given as its system bus), a WebDAV server of
# support/dav_servers.sh, and what they hold. Sourced after the script has set BRIMOLETA (and SERVICES,
# the stand-in of the desktop services, for start_computer); it sets WORK and cleans up at exit.
#
# Over https (the server started with DAV_TLS), each Brimoleta runs in a mount namespace of its
# own where the system's certificate folder, /etc/ssl/certs, also holds the server's throw-away
# authority (DAV_CA), as on a computer whose administrator added a company's authority: the
# application trusts the system's store only, and the machine's own store is left alone.
set -euo pipefail

WORK=$(mktemp -d)
unset XCTestConfigurationFilePath
KILL_PIDS=()
PASSWORD="correct horse battery"

source "$(dirname "${BASH_SOURCE[0]}")/e2e_wait.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/dav_servers.sh"

sync_cleanup() {
  dav_server_stop
  [ ${#KILL_PIDS[@]} -gt 0 ] && kill -KILL "${KILL_PIDS[@]}" 2>/dev/null || true
  rm -rf "$WORK"
}
trap sync_cleanup EXIT

# Prints what each computer and the server say, then fails.
fail() {
  echo "ÉCHEC : $*" >&2
  local d
  for d in "$WORK"/computer-*; do
    [ -d "$d" ] || continue
    echo "--- ${d##*/}" >&2
    # The end of the logs: a long run (the kill loop) starts the program hundreds of times.
    tail -n 200 "$d/stderr" >&2 2>/dev/null || true
    cat "$d/services.out" >&2 2>/dev/null || true
    cat "$d/data/Brimoleta/notes.json" "$d/data/Brimoleta/icloud.json" >&2 2>/dev/null || true
  done
  ls -l "$DAV_FILES/Brimoleta" >&2 2>/dev/null || true
  echo "--- serveur" >&2
  dav_server_logs
  exit 1
}

# --- the server's side

server_notes() { ls "$DAV_FILES/Brimoleta" 2>/dev/null | grep -c -- '-.*\.json$' || true; }
server_holds() { [ "$(server_notes)" -eq "$1" ]; }
# The payloads of the notes on the server (Base64 in the record files), decoded.
server_texts() {
  local f
  for f in "$DAV_FILES"/Brimoleta/*-*.json; do
    sed -n 's/.*"payload":{"bytes":"\([^"]*\)".*/\1/p' "$f" 2>/dev/null | base64 -d 2>/dev/null || true
  done
}
# The notes on the server hold text $1. (grep reads all its input: with pipefail, a grep -q that
# stops at the first match makes the writer's SIGPIPE the pipeline's status once the output
# outgrows the pipe.)
server_has_text() { server_texts | grep -a -- "$1" >/dev/null; }

# --- the computers

dir_of() { echo "$WORK/computer-$1"; }

# Makes computer $1's folders, preferences (sync on, no sample note) and session bus.
prepare_computer() {
  local dir
  dir=$(dir_of "$1")
  mkdir -p "$dir/data/Brimoleta" "$dir/config/brimoleta" "$dir/run" "$dir/bus" "$dir/cache"
  chmod 700 "$dir/run"
  printf '[General]\nsettings.hasLaunchedBefore=true\nBrimoletaNoUpdates=true\nsettings.iCloudSync=true\n' \
    >"$dir/config/brimoleta/brimoleta.conf"
  printf '{"notes":[],"version":1}\n' >"$dir/data/Brimoleta/notes.json"
  cat >"$dir/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:path=$dir/bus/socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow own="*"/><allow receive_sender="*"/></policy></busconfig>
CONF
  dbus-daemon --config-file="$dir/bus.conf" --nofork &
  KILL_PIDS+=($!)
  wait_for 10 test -S "$dir/bus/socket" || fail "le bus de l’ordinateur $1 ne démarre pas"
}

# The environment of computer $1.
environment_of() {
  local dir
  dir=$(dir_of "$1")
  echo HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run" \
    XDG_CACHE_HOME="$dir/cache" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus/socket" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus/socket"
}
# Runs a command in computer $1's environment.
on() { local c=$1; shift; env $(environment_of "$c") "$@"; }
# Starts a command in computer $1's environment in the background, stopped at the end; its
# standard input is $2, its output and error go on after what files $3 and $4 hold.
start_on() {
  local c=$1 input=$2 output=$3 error=$4; shift 4
  (exec env $(environment_of "$c") "$@" <"$input" >>"$output" 2>>"$error") &
  KILL_PIDS+=($!)
}

# The system's certificate folder with DAV_CA added (made once): $WORK/certificates.
store_with_authority() {
  local store=$WORK/certificates
  [ -f "$store/brimoleta-test-authority.pem" ] && return 0
  mkdir -p "$store"
  cp -a /etc/ssl/certs/. "$store/"
  cp "$DAV_CA" "$store/brimoleta-test-authority.pem"
  openssl rehash "$store" >/dev/null 2>&1 || fail "les certificats de confiance ne se préparent pas"
}

# Makes computer $1 (prepare_computer) with the stand-in of its desktop services (the online
# account at DAV_BASE, as goa-daemon publishes it) reading its wake line on file descriptor $2, and
# starts Brimoleta there.
start_computer() {
  local c=$1 fd=$2 dir
  dir=$(dir_of "$c")
  prepare_computer "$c"
  mkfifo "$dir/wake"
  eval "exec $fd<>\"$dir/wake\""
  eval "WAKE_FD_$c=$fd"
  start_on "$c" "$dir/wake" "$dir/services.out" /dev/stderr "$SERVICES" "account_$c" "$DAV_BASE" alice "$PASSWORD"
  wait_for 10 grep -q ready "$dir/services.out" || fail "les services de l’ordinateur $c ne démarrent pas"
  start_brimoleta "$c"
}
# Computer $1 wakes up, which syncs at once.
wake() { local fd; eval "fd=\$WAKE_FD_$1"; echo wake >&"$fd"; }

# Syncs computer $1 (again every 3 s) until `$2...` holds, at most a minute (a busy machine).
sync_until() {
  local c=$1; shift
  local end=$((SECONDS + 60))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && return 1
    wake "$c"
    wait_for 3 "$@" && return 0
  done
}

# Starts Brimoleta on computer $1 (its standard error goes on after what earlier runs left); its
# process id goes into PID_$1. Over https, it runs with
# store_with_authority as the system's certificate folder: in a mount namespace of its own (as
# root), else in user namespaces (root in the first, to mount; the user again in the second, whom
# the session bus knows). Each step execs the next, so the process id is Brimoleta's.
start_brimoleta() {
  local dir command=("$BRIMOLETA")
  dir=$(dir_of "$1")
  if [ -n "${DAV_TLS:-}" ]; then
    store_with_authority
    local mount='mount --bind "$0" /etc/ssl/certs || exit 1; exec "$@"'
    if [ "$(id -u)" -eq 0 ]; then
      command=(unshare --mount --propagation private sh -c "$mount" "$WORK/certificates" "$BRIMOLETA")
    else
      command=(unshare --user --map-root-user --mount sh -c "$mount" "$WORK/certificates"
        unshare --user --map-user="$(id -u)" --map-group="$(id -g)" "$BRIMOLETA")
    fi
  fi
  start_on "$1" /dev/null "$dir/stdout" "$dir/stderr" "${command[@]}"
  eval "PID_$1=$!"
}
pid_of() { eval "echo \$PID_$1"; }

notes_of() { cat "$(dir_of "$1")/data/Brimoleta/notes.json" 2>/dev/null; }
has_text() { grep -q -- "$2" "$(dir_of "$1")/data/Brimoleta/notes.json" 2>/dev/null; }
lacks_text() { ! has_text "$@"; }
focus_is_on() { [ "$(xdotool getwindowfocus getwindowpid 2>/dev/null)" = "$(pid_of "$1")" ]; }

# Makes a note on computer $1 with text $2, as a person does: the new-note action, typing, Ctrl+Return.
type_new_note() {
  on "$1" "$BRIMOLETA" --action new-note
  wait_for 10 focus_is_on "$1" || fail "l’éditeur de la nouvelle note de l’ordinateur $1 n’a pas le clavier"
  xdotool type --delay 30 "$2"
  xdotool key --clearmodifiers ctrl+Return
  wait_for 10 has_text "$1" "$2" || fail "la note tapée sur l’ordinateur $1 n’est pas enregistrée"
}

# Ends Brimoleta on each computer named (SIGTERM, as the session does), which must exit cleanly.
quit_brimoleta() {
  local c status
  for c in "$@"; do
    status=0
    kill -TERM "$(pid_of "$c")"
    wait "$(pid_of "$c")" || status=$?
    [ "$status" -eq 0 ] || fail "statut de sortie $status de l’ordinateur $c"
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
# The windows computer $1 shows, one a line.
windows_of() { xdotool search --onlyvisible --pid "$(pid_of "$1")" 2>/dev/null | sort || true; }
# Computer $1 shows a window that is none of $2 (an earlier windows_of): a menu just opened.
shows_new_window() { [ -n "$(comm -13 <(echo "$2") <(windows_of "$1"))" ]; }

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

# The password appears in no file of any computer.
password_is_nowhere() {
  ! grep -rq -D skip -F "$PASSWORD" "$WORK"/computer-*/data "$WORK"/computer-*/config "$WORK"/computer-*/cache
}
