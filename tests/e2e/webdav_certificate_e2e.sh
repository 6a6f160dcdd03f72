#!/usr/bin/env bash
# A computer whose account is on an https server (lighttpd with mod_openssl, published as
# davs://.../remote.php/webdav/ as the daemon does) that shows a certificate it must refuse, one
# after the other: expired, issued for another host name, issued by an authority the system does
# not trust. The system's store holds the authority of the first two (sync_e2e_lib.sh).
# - each is refused with a French log line that says why, and the synchronisation fails;
# - the server never gets a request (its access log), so never the password, and no folder is made;
# - no retry loop: a note typed meanwhile makes one more attempt, and nothing more comes by itself;
# - once the server shows a valid certificate, the next sync goes through with the note.
#   webdav_certificate_e2e.sh BRIMOLETA SERVICES
BRIMOLETA=$1
SERVICES=$2
export DAV_TLS=expired
source "$(dirname "$0")/sync_e2e_lib.sh"

dav_server_start lighttpd "$WORK/server" alice "$PASSWORD" || fail "le serveur https ne démarre pas"
DIR=$(dir_of a)
start_computer a 7

refusals() { grep -c "Connexion chiffrée au serveur 127.0.0.1:$DAV_PORT refusée" "$DIR/stderr" || true; }
# Counted again at each try of wait_for (a count taken once, before the wait, never grows).
refusals_over() { [ "$(refusals)" -gt "$1" ]; }
requests_to_files() { grep -c " /remote.php/webdav/" "$DAV_ACCESS_LOG" 2>/dev/null || true; }
# The server is stopped before its access log is read: lighttpd writes it in batches.
nothing_reached_the_server() {
  dav_server_stop
  [ "$(requests_to_files)" -eq 0 ] || fail "une requête est parvenue au serveur malgré son certificat : $(cat "$DAV_ACCESS_LOG")"
  [ ! -e "$DAV_FILES/Brimoleta" ] || fail "le dossier des notes a été créé malgré le certificat"
}

# At launch: refused, with the reason and the failure of the synchronisation.
wait_for 30 grep -q "refusée : son certificat a expiré le 1 février 2020\. Rien n'est envoyé" "$DIR/stderr" ||
  fail "le certificat expiré n’est pas refusé avec sa raison"
wait_for 10 grep -q 'Synchronisation : le serveur a refusé la demande' "$DIR/stderr" ||
  fail "l’échec n’est pas signalé"

# A note typed meanwhile is kept, and tries once more; then nothing comes by itself.
# The launch's own attempts are over once the count stays put for a while.
refusals_settle() { local count; count=$(refusals); sleep 3; [ "$(refusals)" -eq "$count" ]; }
wait_for 60 refusals_settle || fail "les tentatives du lancement ne cessent pas"
before=$(refusals)
# Plain letters: xdotool types an accent by remapping a spare key for a moment, which a busy
# program can read with the old map.
type_new_note a "Gardee malgre le certificat"
wait_for 60 refusals_over "$before" || fail "la note tapée ne tente pas de synchroniser ($before tentatives avant elle)"
sleep 5
settled=$(refusals)
sleep 20
[ "$(refusals)" -eq "$settled" ] || fail "les tentatives continuent d’elles-mêmes ($settled, puis $(refusals))"
nothing_reached_the_server

# The other certificates it must refuse, each on the next sync (a wake).
refuse() {
  local before
  before=$(refusals)
  DAV_TLS=$1 dav_server_start lighttpd "$WORK/server" alice "$PASSWORD" || fail "le serveur https ne redémarre pas"
  wake a
  wait_for 60 refusals_over "$before" || fail "pas de synchronisation au réveil ($1)"
  grep "refusée" "$DIR/stderr" | tail -1 | grep -qF "$2" || fail "le certificat ($1) n’est pas refusé avec sa raison : $(grep refusée "$DIR/stderr" | tail -1)"
  nothing_reached_the_server
}
refuse other-host "refusée : son certificat est établi pour files.example.org, pas pour 127.0.0.1."
refuse unknown-authority "refusée : son certificat, émis par « Another authority », n'est pas signé par une autorité de confiance de ce système."

# The server renews its certificate: the next sync goes through, with the note typed meanwhile.
DAV_TLS=trusted dav_server_start lighttpd "$WORK/server" alice "$PASSWORD" || fail "le serveur https ne redémarre pas"
wake a
wait_for 30 server_has_text "Gardee malgre le certificat" || fail "la note n’arrive pas une fois le certificat valable"
quit_brimoleta a
has_text a "Gardee malgre le certificat" || fail "la note a disparu"
password_is_nowhere || fail "le mot de passe est écrit quelque part"
echo "webdav certificate e2e: ok"
