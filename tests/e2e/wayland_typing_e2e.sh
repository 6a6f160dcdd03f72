#!/usr/bin/env bash
# Typing into a note in a Wayland session, under a headless compositor with Xwayland:
#   wayland_typing_e2e.sh sway|mutter|kwin BRIMOLETA E2E_KEYBOARD
# A native Wayland terminal has the keyboard. A new note comes from the launcher action; a line is
# typed through the compositor's own input path (a virtual keyboard under sway, mutter's remote
# desktop, kwin's fake input), with one keyboard made before the note opens, and committed with
# Ctrl+Return: the line is in notes.json and not in the terminal, and the keyboard is back on the
# terminal. Then, while another note is edited, an X terminal is opened and typed into: none of it
# reaches the notes, and the edit ends. Last, the settings window opens where a note lies: the
# note leaves the screen while it is up (under sway, whose screenshots grim takes, no pixel of the
# note's colour shows inside it) and comes back.
#
# The compositors refuse to run as root, or should not. Run as root (as the test command is in CI),
# the script hands itself to an unprivileged user, made when missing, with copies of the programs
# and of the scripts: the build folder may lie where that user cannot read (a clone under /root).
# kwin_wayland is copied too: the file capability it is installed with makes it fail to start where
# the capability is outside the bounding set (a container), and a copy carries none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
compositor=$1
case "$compositor" in
  sway | mutter | kwin) ;;
  *) echo "usage: wayland_typing_e2e.sh sway|mutter|kwin BRIMOLETA E2E_KEYBOARD" >&2; exit 2 ;;
esac

if [ "$(id -u)" -eq 0 ]; then
  user=brimoleta-test
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  fi
  stage=$(mktemp -d "/tmp/brimoleta-$compositor.XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  # The launcher and the application it becomes, side by side as built.
  install -m 755 "$2" "$stage/brimoleta"
  install -m 755 "$(dirname "$2")/brimoleta-app" "$stage/brimoleta-app"
  install -m 755 "$3" "$stage/e2e_keyboard"
  [ "$compositor" = kwin ] && install -m 755 "$(command -v kwin_wayland)" "$stage/kwin_wayland"
  install -m 644 "$here/e2e_lib.sh" "$here/e2e_wait.sh" "$here/wayland_typing_e2e.sh" "$stage/"
  chown -R "$user:$user" "$stage"
  chmod 700 "$stage"
  status=0
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$stage" TMPDIR="$stage" \
    bash "$stage/wayland_typing_e2e.sh" "$compositor" "$stage/brimoleta" "$stage/e2e_keyboard" || status=$?
  exit $status
fi

shift
KEYBOARD_TOOL=$2
source "$here/e2e_lib.sh" "$1"
case "$compositor" in
  sway) keyboard_kind=wlroots ;;
  *) keyboard_kind=$compositor ;;
esac
seed_preferences
tools=(xdotool xprop xwininfo xterm dbus-run-session)
case "$compositor" in
  sway) tools+=(sway swaymsg foot grim convert) ;;
  mutter) tools+=(mutter foot) ;;
  kwin) tools+=(kwin_wayland weston-terminal) ;;
esac
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || fail "$tool n’est pas installé (scripts/setup l’installe)"
done

# What a failing step prints, besides the notes: the compositor's log, the terminals' and ours.
COMPOSITOR_LOG=$WORK/compositor.log
FAIL_LOGS+=("$COMPOSITOR_LOG" "$WORK/terminal.log" "$WORK/xterm.log" "$WORK/keyboard.log" "$WORK/stderr")

# A compositor without a screen or input devices, drawing in software, with Xwayland; it runs a
# command that writes its session's environment down (displays, session bus) once it is up.
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS
cat >"$WORK/session.sh" <<EOF
#!/bin/sh
echo \$\$ >"$WORK/session.pid"
env >"$WORK/session.tmp" && mv "$WORK/session.tmp" "$WORK/session.env"
exec sleep infinity
EOF
chmod +x "$WORK/session.sh"
# Each compositor runs with a session bus of its own (mutter's remote desktop is on it), which
# starts no services: the desktop portals would mount their document store in the runtime folder.
# The compositor writes its process down, for the end of the test to stop it; its bus then goes.
cat >"$WORK/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$WORK</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF
case "$compositor" in
  sway)
    printf 'xwayland force\noutput * resolution 1280x800\nexec %s\n' "$WORK/session.sh" >"$WORK/sway.conf"
    set -- env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$WORK/sway.conf"
    ;;
  mutter)
    set -- mutter --headless --wayland --virtual-monitor 1280x800 --wayland-display=brimoleta-wayland -- "$WORK/session.sh"
    ;;
  kwin)
    # The copy made for the unprivileged user, else the installed program.
    kwin=$here/kwin_wayland
    [ -x "$kwin" ] || kwin=$(command -v kwin_wayland)
    set -- env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "$kwin" --virtual --xwayland --socket brimoleta-wayland \
      --width 1280 --height 800 --no-lockscreen "$WORK/session.sh"
    ;;
esac
dbus-run-session --config-file="$WORK/bus.conf" -- sh -c 'echo $$ >"$0"; exec "$@"' "$WORK/compositor.pid" "$@" \
  >"$COMPOSITOR_LOG" 2>&1 &
wait_for 60 test -s "$WORK/compositor.pid" || fail "$compositor ne démarre pas"
OTHER_PIDS+=("$(cat "$WORK/compositor.pid")")
session_value() { sed -n "s/^$1=//p" "$WORK/session.env"; }
wait_for 60 test -s "$WORK/session.env" || fail "$compositor ne démarre pas"
OTHER_PIDS+=("$(cat "$WORK/session.pid")")
export WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS
WAYLAND_DISPLAY=$(session_value WAYLAND_DISPLAY)
DISPLAY=$(session_value DISPLAY)
DBUS_SESSION_BUS_ADDRESS=$(session_value DBUS_SESSION_BUS_ADDRESS)
if [ "$compositor" = sway ]; then export SWAYSOCK; SWAYSOCK=$(session_value SWAYSOCK); fi
if [ -n "$(session_value XAUTHORITY)" ]; then export XAUTHORITY; XAUTHORITY=$(session_value XAUTHORITY); fi
# A console session that started a compositor, as logind names it.
export XDG_SESSION_TYPE=tty
wait_for 60 xprop -root _NET_SUPPORTING_WM_CHECK || fail "Xwayland ne démarre pas"

# The keyboard, made now, before any note opens: each line written to it is typed, and it answers
# "ok" once the compositor has the keys.
mkfifo "$WORK/keys"
"$KEYBOARD_TOOL" "$keyboard_kind" <"$WORK/keys" >"$WORK/keyboard.out" 2>"$WORK/keyboard.log" &
OTHER_PIDS+=($!)
exec 3>"$WORK/keys"
wait_for 60 grep -q prêt "$WORK/keyboard.out" || fail "le clavier de $compositor n’est pas prêt"
typed=1
answered() { [ "$(grep -c . "$WORK/keyboard.out")" -ge "$typed" ]; }
keys() {
  echo "$*" >&3
  typed=$((typed + 1))
  wait_for 60 answered
}
type_keys() { keys "$@" || fail "le clavier ne tape pas « $* »"; }

# A terminal, native to the compositor: everything typed into it lands in a file, character by
# character. Under kwin, foot (1.13) dies of a division by zero while it reads the virtual output.
TERMINAL=$WORK/terminal.txt
printf '#!/bin/sh\nstty -icanon -echo\nexec cat >"%s"\n' "$TERMINAL" >"$WORK/terminal.sh"
chmod +x "$WORK/terminal.sh"
case "$compositor" in
  kwin) weston-terminal --shell="$WORK/terminal.sh" >"$WORK/terminal.log" 2>&1 & ;;
  *) foot "$WORK/terminal.sh" >"$WORK/terminal.log" 2>&1 & ;;
esac
OTHER_PIDS+=($!)
wait_for 60 test -e "$TERMINAL" || fail "le terminal ne démarre pas"
# The terminal has the keyboard once what is typed lands there; until its window is up and
# focused, the keys go nowhere, so they are typed again.
terminal_has_keyboard() {
  grep -q ready "$TERMINAL" && return 0
  keys "type ready" || return 1
  wait_for 3 grep -q ready "$TERMINAL"
}
wait_for 90 terminal_has_keyboard || fail "le terminal n’apparaît pas ou n’a pas le clavier"

start_brimoleta

# While a note is edited, it is a normal window that the compositor gives the keyboard to: under
# mutter and kwin one that their window manager manages and focuses; under sway an unmanaged one
# (a managed one would be tiled, or centred), to which the keys come through a grab.
editor_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL$' || continue
    [ "$compositor" = sway ] || xwininfo -id "$w" | grep -q 'Override Redirect State: no' || continue
    echo "$w"
  done
  return 0
}
editor_has_keyboard() {
  local w
  w=$(editor_window)
  [ -n "$w" ] || return 1
  [ "$compositor" = sway ] || focus_is "$w"
}
"$BRIMOLETA" --action new-note
wait_for 60 editor_has_keyboard || fail "l’éditeur de la nouvelle note ne s’ouvre pas ou n’a pas le clavier"
type_keys "type Du lait"
type_keys "key ctrl+Return"
wait_for 60 grep -q '"_0": "Du lait"' "$NOTES" || fail "la ligne tapée n’est pas dans la note"
editor_closed() { [ -z "$(editor_window)" ]; }
wait_for 60 editor_closed || fail "l’éditeur reste ouvert"
if grep -q lait "$TERMINAL"; then fail "la ligne tapée est arrivée dans le terminal : $(cat "$TERMINAL")"; fi
type_keys "type retour"
wait_for 60 grep -q retour "$TERMINAL" || fail "après l’édition, le clavier ne revient pas au terminal : $(cat "$TERMINAL")"

# An X terminal opened while another note is being edited takes the keyboard: what is typed into
# it stays there, none of it reaches a note, and the edit ends.
"$BRIMOLETA" --action new-note
wait_for 60 editor_has_keyboard || fail "l’éditeur de la deuxième note ne s’ouvre pas ou n’a pas le clavier"
XTERMINAL=$WORK/xterm.txt
xterm -e sh -c "stty -icanon -echo; exec cat >'$XTERMINAL'" >"$WORK/xterm.log" 2>&1 &
XTERM=$!
OTHER_PIDS+=($XTERM)
xterm_has_keyboard() {
  grep -q ailleurs "$XTERMINAL" 2>/dev/null && return 0
  keys "type ailleurs" || return 1
  wait_for 3 grep -q ailleurs "$XTERMINAL"
}
wait_for 90 xterm_has_keyboard || fail "le terminal X n’apparaît pas ou n’a pas le clavier"
type_keys "type Secret tape ailleurs"
wait_for 60 grep -q "Secret tape ailleurs" "$XTERMINAL" || fail "le terminal X ne reçoit pas la ligne : $(cat "$XTERMINAL")"
wait_for 60 editor_closed || fail "l’édition continue alors que le terminal X a le clavier"
kill "$XTERM"
wait "$XTERM" 2>/dev/null || true

# A large note where the settings window comes up, wherever the compositor places it on the
# 1280 x 800 screen: the window is 780 x 702 at least.
stop_brimoleta
grep -qi secret "$NOTES" && fail "ce qui a été tapé dans le terminal X est dans les notes"
lines=$(printf 'Une note au milieu de l’écran\\n%.0s' $(seq 12))
write_one_note 7C1F3A52-0B8E-4D6A-9A41-5E2B8C0D9F13 "$lines" center 28 1 480 400 240
start_brimoleta
note=$(visible_note_panels | head -1)
# The rectangle of window $1: X Y WIDTH HEIGHT.
geometry_of() { eval "$(xdotool getwindowgeometry --shell "$1")"; echo "$X $Y $WIDTH $HEIGHT"; }
# Under sway: whether the compositor shows the note's card colour in the rectangle (more than a
# hundred of its pixels).
card_shows_in() {
  grim -g "$1,$2 ${3}x$4" "$WORK/shot.png" || return 2
  [ "$(convert "$WORK/shot.png" -depth 8 txt:- | grep -ciE '#FFE066')" -gt 100 ]
}
card_hidden_in() { card_shows_in "$@"; [ $? -eq 1 ]; }
if [ "$compositor" = sway ]; then
  read -r nx ny nw nh <<<"$(geometry_of "$note")"
  wait_for 30 card_shows_in "$nx" "$ny" "$nw" "$nh" || fail "la note ne se voit pas sur la capture"
fi
# (xdotool's patterns do not take accented letters in the C locale.)
settings_window() { xdotool search --all --onlyvisible --pid "$PID" --name '^R.+glages de Brimoleta$' 2>/dev/null | head -1; }
settings_closed() { [ -z "$(settings_window)" ]; }
"$BRIMOLETA" --action settings
settings_open() { [ -n "$(settings_window)" ]; }
wait_for 60 settings_open || fail "la fenêtre des réglages ne s’ouvre pas"
settings=$(settings_window)
note_viewable() { xwininfo -id "$note" | grep -q 'Map State: IsViewable'; }
note_off_screen() { ! note_viewable; }
wait_for 60 note_off_screen ||
  fail "la note reste à l’écran sur la fenêtre des réglages : $(geometry_of "$note") sur $(geometry_of "$settings")"
if [ "$compositor" = sway ]; then
  read -r sx sy sw sh <<<"$(geometry_of "$settings")"
  wait_for 30 card_hidden_in "$sx" "$sy" "$sw" "$sh" || fail "la note se voit sur la fenêtre des réglages"
fi
# The window closes with Ctrl+W; the note is back.
wait_for 60 focus_is "$settings" || fail "la fenêtre des réglages n’a pas le clavier"
type_keys "key ctrl+w"
wait_for 60 settings_closed || fail "la fenêtre des réglages ne se ferme pas"
wait_for 60 note_viewable || fail "la note ne revient pas après la fermeture des réglages"

stop_brimoleta
echo "$compositor typing e2e: ok"
