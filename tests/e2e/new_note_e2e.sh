#!/usr/bin/env bash
# A person's first minutes: a new note from the global shortcut, typed and committed, then every
# note hidden with the other shortcut, then the session ends (SIGTERM) and everything is saved.
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
start_brimoleta

xdotool key --clearmodifiers ctrl+alt+n
wait_for 10 focus_is_ours || fail "l’éditeur de la nouvelle note n’a pas le clavier"
xdotool type --delay 30 "Acheter du pain"
xdotool key --clearmodifiers ctrl+Return
wait_for 10 grep -q '"_0": "Acheter du pain"' "$NOTES" || fail "la note tapée n’est pas enregistrée"
grep -q '"isHidden": false' "$NOTES" || fail "la nouvelle note devrait être visible"

xdotool key --clearmodifiers ctrl+alt+p
wait_for 10 bash -c "! grep -q '\"isHidden\": false' '$NOTES'" || fail "les notes ne sont pas masquées"
wait_for 5 no_note_visible || fail "des notes restent affichées"

stop_brimoleta
grep -q '"_0": "Acheter du pain"' "$NOTES" || fail "la note a disparu à la fermeture"
echo "new-note e2e: ok"
