#!/usr/bin/env bash
# A middle-click in a note being written while nothing owns the primary selection, which is how a
# session starts and how the selection stays once the program that last selected text has quit:
# the application goes on, and what was typed before and after the click is saved. With text in
# the selection, the same click pastes it.
#   $2: the primary_selection helper
source "$(dirname "$0")/e2e_lib.sh"
SELECTION=$2
seed_preferences
start_brimoleta

alive() { kill -0 "$PID" 2>/dev/null; }
saved_text_is() { grep -qF "\"_0\": \"$1\"" "$NOTES"; }
# A middle-click at the right end of the editor's first line (the text ends there). The note's
# window is kept in NOTE_WINDOW.
middle_click_after_text() {
  NOTE_WINDOW=$(xdotool getwindowfocus)
  eval "$(xdotool getwindowgeometry --shell "$NOTE_WINDOW")"
  xdotool mousemove $((X + WIDTH - 12)) $((Y + 16)) click 2
}

"$SELECTION" clear || fail "la sélection primaire garde un propriétaire"
xdotool key --clearmodifiers ctrl+alt+n
wait_for 10 focus_is_ours || fail "l’éditeur de la nouvelle note n’a pas le clavier"
xdotool type --delay 30 "Avant le clic"
middle_click_after_text
xdotool type --delay 30 " et apres"
xdotool key --clearmodifiers ctrl+Return
if ! wait_for 10 saved_text_is "Avant le clic et apres"; then
  alive || { cat "$WORK/stderr" >&2; fail "l’application s’est arrêtée au clic du milieu"; }
  fail "le texte tapé autour du clic du milieu n’est pas enregistré"
fi

# Someone selects text elsewhere: in the note opened again, a middle-click pastes it.
"$SELECTION" own " colle" >"$WORK/owner" 2>&1 &
OTHER_PIDS+=($!)
wait_for 10 grep -q ready "$WORK/owner" || { cat "$WORK/owner" >&2; fail "la sélection primaire n’a pas été prise"; }
eval "$(xdotool getwindowgeometry --shell "$NOTE_WINDOW")"
xdotool mousemove $((X + 20)) $((Y + HEIGHT / 2)) click --repeat 2 --delay 80 1
wait_for 10 focus_is_ours || fail "l’éditeur ouvert d’un double-clic n’a pas le clavier"
middle_click_after_text
xdotool key --clearmodifiers ctrl+Return
wait_for 10 saved_text_is "Avant le clic et apres colle" || fail "la sélection n’a pas été collée"

stop_brimoleta
saved_text_is "Avant le clic et apres colle" || fail "la note a changé à la fermeture"
echo "middle-click e2e: ok"
