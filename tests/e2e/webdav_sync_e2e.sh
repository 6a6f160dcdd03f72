#!/usr/bin/env bash
# Two computers of one person keep their notes in step through a real WebDAV server (lighttpd with
# mod_webdav and basic authentication on 127.0.0.1). Each computer is a full Brimoleta with its own
# XDG folders and its own session bus, where a stand-in offers the online account and says when the
# computer wakes up (which syncs at once, like the sync-now button).
# - a note made on one appears on the other once it syncs;
# - an edit on both ends with the later edit on both;
# - a deletion reaches the other;
# - the server gone in the middle of a sync gives a network failure; once it is back, nothing is lost.
set -euo pipefail

BRIMOLETA=$1
SERVICES=$2
source "$(dirname "$0")/webdav_lib.sh"

start_server
start_computer a 7
start_computer b 8
wait_for 30 test -f "$FILES/Brimoleta/zone.json" || fail "le dossier des notes n’est pas créé sur le serveur"
wait_for 30 test -f "$WORK/a/data/Brimoleta/icloud.json" || fail "l’ordinateur a ne synchronise pas"
wait_for 30 test -f "$WORK/b/data/Brimoleta/icloud.json" || fail "l’ordinateur b ne synchronise pas"

# A note made on a appears on b.
on a "$BRIMOLETA" --action new-note
wait_for 10 focus_is_on a || fail "l’éditeur de la nouvelle note n’a pas le clavier"
xdotool type --delay 30 "Acheter du pain"
xdotool key --clearmodifiers ctrl+Return
wait_for 10 has_text a "Acheter du pain" || fail "la note tapée n’est pas enregistrée"
wait_for 20 server_holds 1 || fail "la note n’arrive pas sur le serveur"
sync_until b has_text b "Acheter du pain" || fail "la note n’apparaît pas sur l’ordinateur b"

# An edit on both: the later one wins on both.
edit_note a "Version de a"
wait_for 10 has_text a "Version de a" || fail "la modification sur a n’est pas enregistrée"
sleep 1.5
edit_note b "Version de b"
wait_for 10 has_text b "Version de b" || fail "la modification sur b n’est pas enregistrée"
sync_until b server_has_text "Version de b" || fail "la modification de b n’arrive pas sur le serveur"
sync_until a has_text a "Version de b" || fail "la modification la plus récente n’arrive pas sur a"
sleep 2
has_text b "Version de b" || fail "b a perdu sa modification"

# A deletion on b reaches a (an empty note goes without a question).
edit_note b ""
w=$(panel_of b) || fail "pas de note sur b"
xdotool windowraise "$w"
xdotool mousemove --window "$w" 40 30 click 3
sleep 0.5
xdotool key --clearmodifiers Up Return
wait_for 10 lacks_text b '"id"' || fail "la note n’est pas supprimée sur b"
sync_until b server_holds 0 || fail "la suppression n’arrive pas sur le serveur"
sync_until a lacks_text a '"id"' || fail "la suppression n’arrive pas sur a"

# The server goes away during a sync: a network failure, then nothing lost once it is back.
on a "$BRIMOLETA" --action new-note
wait_for 10 focus_is_on a || fail "l’éditeur de la nouvelle note n’a pas le clavier"
stop_server
xdotool type --delay 30 "Pendant la panne"
xdotool key --clearmodifiers ctrl+Return
wait_for 10 has_text a "Pendant la panne" || fail "la note tapée pendant la panne n’est pas enregistrée"
wake a
wait_for 20 grep -q "Synchronisation : network" "$WORK/a/stderr" || fail "la panne n’est pas signalée comme une erreur réseau"
start_server
sync_until a server_holds 1 || fail "la note faite pendant la panne n’arrive pas sur le serveur"
sync_until b has_text b "Pendant la panne" || fail "la note faite pendant la panne n’arrive pas sur b"
has_text a "Pendant la panne" || fail "a a perdu la note faite pendant la panne"

quit_computers a b
grep -q "Pendant la panne" <(notes_of a) && grep -q "Pendant la panne" <(notes_of b) || fail "une note a disparu à la fermeture"
! grep -rq -D skip "$PASSWORD" "$WORK/a" "$WORK/b" || fail "le mot de passe est écrit quelque part"
echo "webdav sync e2e: ok"
