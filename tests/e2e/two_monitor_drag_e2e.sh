#!/usr/bin/env bash
# A note dragged from a monitor at scale 2 onto one at scale 1 beside it, and back, as a person
# drags it with the mouse: at every drop the note is under the pointer, held by the spot where it
# was taken, at its size in points of the monitor it is on, and notes.json holds the place the note
# really has, in those points; a new launch shows it there again.
#
# The two monitors are the outputs of an X server of the test's own (Xorg with the dummy video
# driver: Xvfb has a single output), each 1920 x 1080 pixels; Qt is given their scales, as a user
# would (QT_SCREEN_SCALE_FACTORS). openbox manages the desktop.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
XORG=/usr/lib/xorg/Xorg
for tool in "$XORG" /usr/lib/xorg/modules/drivers/dummy_drv.so openbox xrandr xdotool xwininfo; do
  command -v "$tool" >/dev/null || [ -e "$tool" ] || fail "$tool n’est pas installé (scripts/setup l’installe)"
done

# The X server: no input devices (xdotool types and moves through XTEST), outputs whose modes
# allow 1920 x 1080. It picks a free display and writes its number.
mkdir -p "$WORK/xorg.conf.d"
cat >"$WORK/xorg.conf" <<'CONF'
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
EndSection
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
EndSection
CONF
exec {displayfd}>"$WORK/display"
"$XORG" -displayfd "$displayfd" -config "$WORK/xorg.conf" -configdir "$WORK/xorg.conf.d" -logfile "$WORK/xorg.log" \
  -nolisten tcp -noreset -novtswitch -sharevts >"$WORK/xorg.out" 2>&1 &
OTHER_PIDS+=($!)
exec {displayfd}>&-
wait_for 30 test -s "$WORK/display" || { cat "$WORK/xorg.out" >&2; fail "Xorg ne démarre pas"; }
export DISPLAY=":$(head -1 "$WORK/display")" XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY
xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary
xrandr --addmode DUMMY1 1920x1080
xrandr --output DUMMY1 --mode 1920x1080 --right-of DUMMY0
two_monitors() { [ "$(xrandr --listmonitors | sed -n 's/^Monitors: //p')" = 2 ]; }
wait_for 10 two_monitors || { xrandr --listmonitors >&2; fail "les deux moniteurs ne sont pas là"; }
openbox >/dev/null 2>&1 &
OTHER_PIDS+=($!)
wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox ne démarre pas"

export QT_SCREEN_SCALE_FACTORS="DUMMY0=2;DUMMY1=1"
seed_preferences
# 220 points wide, 100 points from the top left corner of the main monitor: 440 pixels wide, at
# pixel (200, 200).
write_one_note 0B5E1F3A-7C2D-4E8B-9A61-2D4F6B8C0E13 "Glisser" leading 14 1 220 100 100
start_brimoleta
NOTE_WINDOW=$(visible_note_panels | head -1)

# The note's window on the X screen: NX NY NW NH.
read_note() {
  eval "$(xwininfo -id "$NOTE_WINDOW" | awk '/Absolute upper-left X/ {print "NX=" $4} /Absolute upper-left Y/ {print "NY=" $4}
    /^ *Width:/ {print "NW=" $2} /^ *Height:/ {print "NH=" $2}')"
}
note_at() { read_note; [ "$NX $NY $NW" = "$1 $2 $3" ]; }
wait_for 10 note_at 200 200 440 || fail "la note n’est pas à sa place de départ ($NX, $NY, largeur $NW)"
describe() { echo "note ($NX, $NY, $NW x $NH), pointeur ($1, $2)"; }

# Presses the button at ($1, $2) and moves, first along x by small steps (a drag begins after 3
# points), then along x and then along y by steps of about 40 pixels, to ($3, $4), where it
# releases the button.
drag_and_drop() {
  local x=$1 y=$2 tx=$3 ty=$4 i steps
  xdotool mousemove "$x" "$y" mousedown 1
  for i in 1 2 3 4; do xdotool mousemove $((x + i * (tx > x ? 3 : -3))) "$y"; done
  x=$((x + 4 * (tx > x ? 3 : -3)))
  steps=$(( (tx > x ? tx - x : x - tx) / 40 + 1 ))
  for i in $(seq 1 "$steps"); do xdotool mousemove $((x + (tx - x) * i / steps)) "$y"; done
  steps=$(( (ty > y ? ty - y : y - ty) / 40 + 1 ))
  for i in $(seq 1 "$steps"); do xdotool mousemove "$tx" $((y + (ty - y) * i / steps)); done
  xdotool mouseup 1
}

# The place stored for the note: "LEFT TOP SCREEN".
stored() {
  local left top screen
  left=$(sed -n 's/^ *"left": \(-\{0,1\}[0-9.]*\),\{0,1\}$/\1/p' "$NOTES")
  top=$(sed -n 's/^ *"top": \(-\{0,1\}[0-9.]*\),\{0,1\}$/\1/p' "$NOTES")
  screen=$(sed -n 's/^ *"screenID": "\(.*\)",\{0,1\}$/\1/p' "$NOTES")
  echo "$left $top $screen"
}
stored_on() { [[ "$(stored)" == *" $1" ]]; }
# Once the drop is stored, the note has followed every move before it. It must be under the
# pointer at ($1, $2), held at the height where it was taken ($3, in points), as wide as 220 points
# are at the scale $4 of its monitor, and stored where it is, in that monitor's points ($5).
expect_dropped() {
  local px=$1 py=$2 heldY=$3 scale=$4 screen=$5 what=$6 x0
  wait_for 10 stored_on "$screen" || fail "$what : la note n’est pas enregistrée sur $screen (« $(stored) »)"
  read_note
  [ "$px" -ge "$NX" ] && [ "$px" -lt $((NX + NW)) ] && [ "$py" -ge "$NY" ] && [ "$py" -lt $((NY + NH)) ] ||
    fail "$what : la note n’est pas sous le pointeur : $(describe "$px" "$py")"
  local dy=$(( (py - NY) / scale - heldY ))
  [ "$dy" -ge -1 ] && [ "$dy" -le 1 ] ||
    fail "$what : la note n’est plus tenue à $heldY points de son bord haut : $(describe "$px" "$py")"
  [ "$NW" -eq $((220 * scale)) ] || fail "$what : la note fait $NW pixels de large au lieu de $((220 * scale))"
  x0=$([ "$screen" = display-DUMMY1 ] && echo 1920 || echo 0)
  [ "$(stored)" = "$(( (NX - x0) / scale )) $((NY / scale)) $screen" ] ||
    fail "$what : place enregistrée « $(stored) » au lieu de celle de la note : $(describe "$px" "$py")"
}

# Taken 15 points below its top edge, onto the monitor at scale 1.
drag_and_drop 260 230 2600 500
expect_dropped 2600 500 15 1 display-DUMMY1 "vers le moniteur à l’échelle 1"
HELD_Y=$(( 500 - NY ))

# Back onto the first monitor.
drag_and_drop 2600 500 700 600
expect_dropped 700 600 "$HELD_Y" 2 display-DUMMY0 "retour sur le moniteur à l’échelle 2"

# A new launch puts the note where it was left.
LEFT_AT="$NX $NY $NW"
stop_brimoleta
start_brimoleta
NOTE_WINDOW=$(visible_note_panels | head -1)
wait_for 10 note_at $LEFT_AT || fail "après un nouveau lancement, la note est en ($NX, $NY, largeur $NW) au lieu de ($LEFT_AT)"
stop_brimoleta
echo "two-monitor drag e2e: ok"
