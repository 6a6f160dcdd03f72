#!/usr/bin/env bash
# The keyboard comes back after an edit: another application's window has it, the user opens a
# note's editor (with the global shortcut, then with a double-click), types and commits with
# Ctrl+Return; the keyboard is then on that window again, and what the user types next reaches it.
# Run on the test desktop (openbox) and under i3.
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences

# xev stands for the other application: its window takes the keyboard and it reports every key.
xev -name "autre application" >"$WORK/xev" 2>&1 &
OTHER_PIDS+=($!)
wait_for 10 xdotool search --name "^autre application$" || fail "la fenêtre de l’autre application n’apparaît pas"
OTHER=$(xdotool search --name "^autre application$" | head -1)
focus_is "$OTHER" || xdotool windowactivate "$OTHER" || true
wait_for 10 focus_is "$OTHER" || fail "l’autre application n’a pas le clavier"

keys_received() { grep -c '^KeyPress' "$WORK/xev" || true; }
more_keys_than() { [ "$(keys_received)" -gt "$1" ]; }
# After an edit: the keyboard is back on the other window, and a key typed now reaches it.
expect_keyboard_back() {
  wait_for 10 focus_is "$OTHER" ||
    fail "$1 : le clavier reste sur la fenêtre $(xdotool getwindowfocus) au lieu de $OTHER"
  local before
  before=$(keys_received)
  xdotool key --clearmodifiers x
  wait_for 5 more_keys_than "$before" || fail "$1 : la touche tapée n’arrive pas à l’autre application"
}

start_brimoleta
wait_for 5 focus_is "$OTHER" || fail "le lancement a pris le clavier"

# With the global shortcut: a new note, its editor open at once.
xdotool key --clearmodifiers ctrl+alt+n
wait_for 10 focus_is_ours || fail "l’éditeur de la nouvelle note n’a pas le clavier"
xdotool type --delay 30 "Du lait"
xdotool key --clearmodifiers ctrl+Return
wait_for 10 grep -q '"_0": "Du lait"' "$NOTES" || fail "la note tapée n’est pas enregistrée"
expect_keyboard_back "raccourci"

# With a double-click on a note.
note=$(visible_note_panels | sed -n 1p)
eval "$(xdotool getwindowgeometry --shell "$note")"
xdotool mousemove $((X + 20)) $((Y + HEIGHT / 2)) click --repeat 2 --delay 80 1
wait_for 10 focus_is_ours || fail "l’éditeur ouvert d’un double-clic n’a pas le clavier"
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 30 " et du pain"
xdotool key --clearmodifiers ctrl+Return
wait_for 10 grep -q 'et du pain"' "$NOTES" || fail "la note modifiée n’est pas enregistrée"
expect_keyboard_back "double-clic"

stop_brimoleta
echo "focus-return e2e (${BRIM_WM:-openbox}): ok"
