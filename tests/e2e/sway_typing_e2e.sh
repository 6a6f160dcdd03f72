#!/usr/bin/env bash
# Typing into a note in a Wayland session: a headless sway with Xwayland, where a native Wayland
# terminal (foot) has the keyboard. A new note comes from the launcher action, a line is typed with
# wtype and committed with Ctrl+Return: the line is in notes.json, not in the terminal, and what is
# typed after the edit reaches the terminal again.
#
# sway refuses to run as root. Run as root (as the test command is in CI), the script hands itself
# to an unprivileged user, made when missing, with copies of the program and of the scripts: the
# build folder may lie where that user cannot read (a clone under /root).
#
# wtype makes a virtual keyboard of its own each time it runs, with a keymap of the characters it
# types, and sway (1.7) gives the keyboard back to the focused window whenever a keyboard appears:
# so the keyboard that types into the note is made before the note opens, and types what the test
# writes into a pipe once the editor is open. (The global shortcuts are not used here: the key
# grabs go by physical position, which wtype's keymaps do not keep.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -eq 0 ]; then
  user=brimoleta-test
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  fi
  stage=$(mktemp -d /tmp/brimoleta-sway.XXXXXX)
  trap 'rm -rf "$stage"' EXIT
  # The launcher and the application it becomes, side by side as built.
  install -m 755 "$1" "$stage/brimoleta"
  install -m 755 "$(dirname "$1")/brimoleta-app" "$stage/brimoleta-app"
  install -m 644 "$here/e2e_lib.sh" "$here/e2e_wait.sh" "$here/sway_typing_e2e.sh" "$stage/"
  chown -R "$user:$user" "$stage"
  chmod 700 "$stage"
  status=0
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$stage" TMPDIR="$stage" \
    bash "$stage/sway_typing_e2e.sh" "$stage/brimoleta" || status=$?
  exit $status
fi

source "$here/e2e_lib.sh"
seed_preferences
for tool in sway foot wtype swaymsg xdotool xprop; do
  command -v "$tool" >/dev/null || fail "$tool n’est pas installé (scripts/setup l’installe)"
done

# A compositor without a screen or input devices; software drawing, no GPU needed. The Wayland and
# X displays it opens are written down by a command it runs.
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS
cat >"$WORK/sway.conf" <<EOF
xwayland force
exec sh -c 'env >"$WORK/session.tmp" && mv "$WORK/session.tmp" "$WORK/session.env"'
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$WORK/sway.conf" >"$WORK/sway.log" 2>&1 &
OTHER_PIDS+=($!)
session_value() { sed -n "s/^$1=//p" "$WORK/session.env"; }
wait_for 30 test -s "$WORK/session.env" || { cat "$WORK/sway.log" >&2; fail "sway ne démarre pas"; }
export WAYLAND_DISPLAY SWAYSOCK DISPLAY
WAYLAND_DISPLAY=$(session_value WAYLAND_DISPLAY)
SWAYSOCK=$(session_value SWAYSOCK)
DISPLAY=$(session_value DISPLAY)
# A console session that started a compositor, as logind names it.
export XDG_SESSION_TYPE=tty
wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK || fail "Xwayland ne démarre pas"

# The terminal: everything typed into it lands in a file, character by character.
TERMINAL=$WORK/terminal.txt
: >"$TERMINAL"
foot sh -c "stty -icanon -echo; exec cat >'$TERMINAL'" >"$WORK/foot.log" 2>&1 &
OTHER_PIDS+=($!)
wait_for 20 sh -c 'swaymsg -t get_tree | grep -q "\"app_id\": \"foot\""' || fail "le terminal n’apparaît pas"
# The leading pause lets the compositor hand the new keymap out before the first key.
wtype -s 300 "ready"
wait_for 10 grep -q ready "$TERMINAL" || fail "le terminal n’a pas le clavier"

start_brimoleta

# The keyboard that types into the note, made now; it types once the pipe is closed, then commits
# with Ctrl+Return, and a moment later types again, for the terminal.
mkfifo "$WORK/keys"
wtype -s 300 - -M ctrl -k Return -m ctrl -s 1500 "retour" <"$WORK/keys" &
WTYPE=$!
OTHER_PIDS+=($WTYPE)
exec 3>"$WORK/keys"
wait_for 10 sh -c 'swaymsg -t get_inputs | grep -q virtual_keyboard' || fail "le clavier de wtype n’apparaît pas"

# While a note is edited, it is a window that the compositor gives the keyboard to.
editor_open() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL$' && return 0
  done
  return 1
}
"$BRIMOLETA" --action new-note
wait_for 10 editor_open || fail "l’éditeur de la nouvelle note ne s’ouvre pas"
printf 'Du lait' >&3
exec 3>&-
wait "$WTYPE" || fail "wtype a échoué"

wait_for 10 grep -q '"_0": "Du lait"' "$NOTES" || fail "la ligne tapée n’est pas dans la note"
wait_for 10 grep -q retour "$TERMINAL" || fail "après l’édition, le clavier ne revient pas au terminal : $(cat "$TERMINAL")"
if grep -q lait "$TERMINAL"; then fail "la ligne tapée est arrivée dans le terminal : $(cat "$TERMINAL")"; fi
editor_open && fail "l’éditeur reste ouvert"

stop_brimoleta
echo "sway typing e2e: ok"
