#!/usr/bin/env bash
# The settings and About windows with the keyboard only, as a person who does not use the mouse:
# opened while another application has the keyboard, the settings window takes it; the Notes tab
# is reached with the arrows and Tab; each dialog the window opens (the colour picker, the
# question before a deletion, answered "Annuler" or "Supprimer") belongs to the window and gives
# it the keyboard back when it closes; a window minimised (openbox) or left on another workspace
# (i3) comes back with the keyboard when it is asked for again, from a second launch.
# Run on the test desktop (openbox) and under i3; BRIM_WM names another window manager that runs
# the display already (xfwm4, mutter, kwin_x11 were tried by hand this way).
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
write_notes \
  "$(note_json 1A2B3C4D-0000-4000-8000-000000000001 '{"text": {"_0": "Première note"}}' '{"free": {"left": 60, "top": 700}}' false)" \
  "$(note_json 1A2B3C4D-0000-4000-8000-000000000002 '{"text": {"_0": "Deuxième note"}}' '{"free": {"left": 320, "top": 700}}' false)"
WM=${BRIM_WM:-openbox}

# A later launch of the program hands its request to the running one.
ask() { "$BRIMOLETA" --action "$1" >>"$WORK/stdout" 2>>"$WORK/stderr"; }
# Our largest visible window whose title matches $1.
window_named() {
  local w best="" area=0 width height
  for w in $(xdotool search --all --onlyvisible --pid "$PID" --name "^$1\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" | grep -E '^(WIDTH|HEIGHT)=')"
    width=$WIDTH height=$HEIGHT
    [ $((width * height)) -gt "$area" ] && { area=$((width * height)); best=$w; }
  done
  echo "$best"
}
settings_window() { window_named "Réglages de Brimoleta"; }
about_window() { window_named "À propos de Brimoleta"; }
# The window with the keyboard is transient for (belongs to) window $1.
focus_belongs_to() {
  local focused
  focused=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [ "$focused" != "$1" ] && xprop -id "$focused" WM_TRANSIENT_FOR 2>/dev/null | grep -qi "$(printf '0x%x' "$1")"
}
notes_in_file() { grep -o '"id": "1A2B3C4D' "$NOTES" | wc -l; }
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
describe_focus() {
  local f
  f=$(xdotool getwindowfocus 2>/dev/null || echo none)
  echo "fenêtre $f : $(xprop -id "$f" WM_NAME 2>/dev/null)"
}
expect_keyboard_on() {  # expect_keyboard_on WINDOW WHAT
  wait_for 15 focus_is "$1" || { cat "$WORK/stderr" >&2; fail "$2 : le clavier n’est pas revenu sur la fenêtre $1 ($(describe_focus))"; }
}

# The other application takes the keyboard (asked again until the window manager gives it).
other_takes_keyboard() { xdotool windowactivate "$OTHER" 2>/dev/null || true; focus_is "$OTHER"; }

xev -name "autre application" >/dev/null 2>&1 &
OTHER_PIDS+=($!)
wait_for 10 xdotool search --name "^autre application$" || fail "la fenêtre de l’autre application n’apparaît pas"
OTHER=$(xdotool search --name "^autre application$" | head -1)
start_brimoleta
wait_for 10 other_takes_keyboard || fail "l’autre application n’a pas le clavier ($(describe_focus))"

# The settings window takes the keyboard; its first Tab stop is the tab picker.
ask settings
wait_for 15 eval '[ -n "$(settings_window)" ]' || fail "la fenêtre des réglages n’apparaît pas"
SETTINGS=$(settings_window)
expect_keyboard_on "$SETTINGS" "ouverture des réglages"

# The Notes tab with the right arrow, the list with Tab, the second note with the down arrow.
xdotool key --clearmodifiers Right
sleep 1
xdotool key --clearmodifiers Tab Down
sleep 1
# From the list: the new-note button, the remove button, then the form: the kind's selected
# segment, the edit button, the hide switch, six palette circles and the background's well.
xdotool key --clearmodifiers Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
sleep 0.5
xdotool key --clearmodifiers space
wait_for 15 focus_belongs_to "$SETTINGS" || fail "le sélecteur de couleur n’appartient pas à la fenêtre des réglages ($(describe_focus))"
xdotool key --clearmodifiers Escape
expect_keyboard_on "$SETTINGS" "sélecteur de couleur fermé par Échap"

# Back to the remove button (Shift+Tab ten times), which asks before deleting a note with text.
for _ in $(seq 10); do xdotool key --clearmodifiers shift+Tab; done
sleep 0.5
xdotool key --clearmodifiers space
wait_for 15 focus_belongs_to "$SETTINGS" || fail "la question de suppression n’appartient pas à la fenêtre des réglages ($(describe_focus))"
xdotool key --clearmodifiers Escape  # Annuler
expect_keyboard_on "$SETTINGS" "question de suppression, Annuler"
[ "$(notes_in_file)" -eq 2 ] || fail "Annuler a supprimé une note"

xdotool key --clearmodifiers space
wait_for 15 focus_belongs_to "$SETTINGS" || fail "la seconde question n’appartient pas à la fenêtre des réglages"
# Supprimer is the other button of the question: Tab reaches it, Space presses it.
xdotool key --clearmodifiers Tab space
expect_keyboard_on "$SETTINGS" "question de suppression, Supprimer"
wait_for 10 eval '[ "$(notes_in_file)" -eq 1 ]' || fail "Supprimer n’a pas supprimé la note"

# Asked for again while it is minimised (openbox) or on another workspace (i3), and the other
# application has the keyboard: the window comes back with the keyboard. The About window too.
hide_away() {  # hide_away WINDOW
  if [ "$WM" = i3 ]; then
    # The other application on a workspace of its own, which the user goes to.
    i3-msg -q "[id=$OTHER] move to workspace 2"
    i3-msg -q workspace 2
    i3-msg -q "[id=$OTHER] focus"
  else
    # openbox minimises it although the window offers no minimise button; mutter and kwin
    # refuse (the window then stays behind the other application's).
    xdotool windowminimize "$1"
    if [ "$WM" = openbox ]; then wait_for 10 iconic "$1" || fail "openbox n’a pas réduit la fenêtre"; fi
  fi
  wait_for 10 other_takes_keyboard || fail "l’autre application n’a pas repris le clavier ($(describe_focus))"
}
for which in settings about; do
  ask "$which"
  wait_for 15 eval '[ -n "$(${which}_window)" ]' || fail "la fenêtre « $which » n’apparaît pas"
  window=$("${which}_window")
  expect_keyboard_on "$window" "ouverture de « $which »"
  hide_away "$window"
  ask "$which"
  expect_keyboard_on "$window" "« $which » demandée à nouveau"
  iconic "$window" && fail "« $which » est restée réduite"
done

stop_brimoleta
echo "settings-keyboard e2e ($WM): ok"
