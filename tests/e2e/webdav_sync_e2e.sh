#!/usr/bin/env bash
# Two computers of one person keep their notes in step through a real WebDAV server, on 127.0.0.1
# at a Nextcloud's files address: lighttpd, Apache 2 with mod_dav_fs or SabreDAV (the KIND).
# Each computer is a full Brimoleta with its own XDG folders and session bus, where a stand-in
# publishes the online account as goa-daemon does (dav://.../remote.php/webdav/) and says when the
# computer wakes up (which syncs at once, like the sync-now button).
# - a note made on one appears on the other once it syncs;
# - an edit on both ends with the later edit on both;
# - a deletion reaches the other;
# - the server gone in the middle of a sync gives a network failure; once it is back, nothing is lost.
# With "https", the server (lighttpd or Apache) answers over TLS only, with a certificate of a
# throw-away authority that each computer's system store holds; the account is then published as
# davs://.../remote.php/webdav/, as the daemon does for an https server.
#   webdav_sync_e2e.sh BRIMOLETA SERVICES KIND [https]
BRIMOLETA=$1
SERVICES=$2
KIND=$3
[ "${4:-}" = https ] && export DAV_TLS=trusted
source "$(dirname "$0")/sync_e2e_lib.sh"

dav_server_start "$KIND" "$WORK/server" alice "$PASSWORD" || fail "le serveur $KIND ne démarre pas"

start_computer a 7
start_computer b 8
wait_for 30 test -f "$DAV_FILES/Brimoleta/zone.json" || fail "le dossier des notes n’est pas créé sur le serveur"
wait_for 30 test -f "$(dir_of a)/data/Brimoleta/icloud.json" || fail "l’ordinateur a ne synchronise pas"
wait_for 30 test -f "$(dir_of b)/data/Brimoleta/icloud.json" || fail "l’ordinateur b ne synchronise pas"

# A note made on a appears on b.
type_new_note a "Acheter du pain"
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
shown=$(windows_of b)
xdotool mousemove --window "$w" 40 30 click 3
wait_for 10 shows_new_window b "$shown" || fail "le menu de la note ne s’ouvre pas sur b"
xdotool key --clearmodifiers Up Return
wait_for 10 lacks_text b '"id"' || fail "la note n’est pas supprimée sur b"
sync_until b server_holds 0 || fail "la suppression n’arrive pas sur le serveur"
sync_until a lacks_text a '"id"' || fail "la suppression n’arrive pas sur a"

# The server goes away during a sync: a network failure, then nothing lost once it is back.
on a "$BRIMOLETA" --action new-note
wait_for 10 focus_is_on a || fail "l’éditeur de la nouvelle note n’a pas le clavier"
dav_server_stop
xdotool type --delay 30 "Pendant la panne"
xdotool key --clearmodifiers ctrl+Return
wait_for 10 has_text a "Pendant la panne" || fail "la note tapée pendant la panne n’est pas enregistrée"
wake a
wait_for 20 grep -q "Synchronisation : pas de connexion au serveur" "$(dir_of a)/stderr" || fail "la panne n’est pas signalée comme une erreur réseau"
dav_server_start "$KIND" "$WORK/server" alice "$PASSWORD" || fail "le serveur $KIND ne redémarre pas"
sync_until a server_holds 1 || fail "la note faite pendant la panne n’arrive pas sur le serveur"
sync_until b has_text b "Pendant la panne" || fail "la note faite pendant la panne n’arrive pas sur b"
has_text a "Pendant la panne" || fail "a a perdu la note faite pendant la panne"

quit_brimoleta a b
has_text a "Pendant la panne" && has_text b "Pendant la panne" || fail "une note a disparu à la fermeture"
password_is_nowhere || fail "le mot de passe est écrit quelque part"
! grep -q "Connexion chiffrée" "$(dir_of a)/stderr" "$(dir_of b)/stderr" || fail "une connexion chiffrée a été refusée"
echo "webdav sync e2e ($KIND${DAV_TLS:+, https}): ok"
