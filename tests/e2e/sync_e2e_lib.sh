# Shared steps of the synchronisation end-to-end tests: computers (each a Brimoleta with its own
# XDG folders and its own session bus, also given as its system bus), a WebDAV server of
# support/dav_servers.sh, and what they hold. Sourced after the script has set BRIMOLETA; it sets
# WORK and cleans up at exit.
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
    cat "$d/stderr" "$d/services.out" >&2 2>/dev/null || true
    cat "$d/data/Brimoleta/notes.json" >&2 2>/dev/null || true
  done
  ls -l "$DAV_FILES/Brimoleta" >&2 2>/dev/null || true
  echo "--- serveur" >&2
  dav_server_logs
  exit 1
}

# --- the server's side

server_notes() { ls "$DAV_FILES/Brimoleta" 2>/dev/null | grep -c -- '-.*\.json$' || true; }
server_holds() { [ "$(server_notes)" -eq "$1" ]; }
# The notes on the server (their payloads, Base64 in the record files) hold text $1.
server_has_text() {
  local f
  for f in "$DAV_FILES"/Brimoleta/*-*.json; do
    sed -n 's/.*"payload":{"bytes":"\([^"]*\)".*/\1/p' "$f" | base64 -d 2>/dev/null
  done | grep -q "$1"
}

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
# standard input, output and error are given as $2, $3 and $4.
start_on() {
  local c=$1 input=$2 output=$3 error=$4; shift 4
  (exec env $(environment_of "$c") "$@" <"$input" >"$output" 2>"$error") &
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

# Starts Brimoleta on computer $1; its process id goes into PID_$1. Over https, it runs with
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
has_text() { notes_of "$1" | grep -q "$2"; }
lacks_text() { ! notes_of "$1" | grep -q "$2"; }
focus_is_on() { [ "$(xdotool getwindowfocus getwindowpid 2>/dev/null)" = "$(pid_of "$1")" ]; }

# Makes a note on computer $1 with text $2, as a person does: the new-note action, typing, Ctrl+Return.
type_new_note() {
  on "$1" "$BRIMOLETA" --action new-note
  wait_for 10 focus_is_on "$1" || fail "l’éditeur de la nouvelle note de l’ordinateur $1 n’a pas le clavier"
  xdotool type --delay 30 "$2"
  xdotool key --clearmodifiers ctrl+Return
  wait_for 10 has_text "$1" "$2" || fail "la note tapée sur l’ordinateur $1 n’est pas enregistrée"
}

# Ends computer $1's Brimoleta, which must exit cleanly.
quit_brimoleta() {
  local status=0
  kill -TERM "$(pid_of "$1")"
  wait "$(pid_of "$1")" || status=$?
  [ "$status" -eq 0 ] || fail "statut de sortie $status de l’ordinateur $1"
}

# The password appears in no file of any computer.
password_is_nowhere() {
  ! grep -rq -D skip -F "$PASSWORD" "$WORK"/computer-*/data "$WORK"/computer-*/config "$WORK"/computer-*/cache
}
