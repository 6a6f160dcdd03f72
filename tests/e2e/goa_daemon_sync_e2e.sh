#!/usr/bin/env bash
# Synchronisation through the real online-accounts daemon, as a person with a Nextcloud account in
# GNOME Online Accounts has it. On a private session bus: gnome-keyring, unlocked, holding the
# account's password where goa-daemon keeps it, and goa-daemon (3.46) reading an ownCloud account
# from accounts.conf that points at a WebDAV server on 127.0.0.1 (lighttpd, at a Nextcloud's files
# address). The daemon publishes the files address as dav://127.0.0.1:PORT/remote.php/webdav/.
# - Brimoleta finds the account, asks the daemon for the password, makes the notes folder;
# - a note typed on the computer reaches the server, and one put there by another computer
#   reaches the notes;
# - the password is written nowhere.
#   goa_daemon_sync_e2e.sh BRIMOLETA
BRIMOLETA=$1
source "$(dirname "$0")/sync_e2e_lib.sh"

GOA_DAEMON=/usr/libexec/goa-daemon
[ -x "$GOA_DAEMON" ] || fail "goa-daemon n’est pas installé (scripts/setup installe gnome-online-accounts)"
command -v gnome-keyring-daemon >/dev/null || fail "gnome-keyring n’est pas installé"

dav_server_start lighttpd "$WORK/server" alice "$PASSWORD" || fail "le serveur WebDAV ne démarre pas"

ACCOUNT=account_1797000000_0
prepare_computer a
DIR=$(dir_of a)
mkdir -p "$DIR/config/goa-1.0"
cat >"$DIR/config/goa-1.0/accounts.conf" <<CONF
[Account $ACCOUNT]
Provider=owncloud
Identity=alice
PresentationIdentity=alice@127.0.0.1:$DAV_PORT
Uri=$DAV_BASE
AcceptSslErrors=false
CalendarEnabled=false
ContactsEnabled=false
FilesEnabled=true
CONF

# The keyring, unlocked with its own password, and the account's password in it as goa-daemon
# stores it (its schema, the identity "<provider>:gen<N>:<account>", a printed GVariant).
printf 'keyring password' >"$DIR/keyring.password"
start_on a "$DIR/keyring.password" "$DIR/keyring.out" "$DIR/keyring.out" gnome-keyring-daemon --unlock --components=secrets --foreground
wait_for 10 \
  wait_for 10 on a dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets ||
  fail "le trousseau ne démarre pas"
printf "{'password': <'%s'>}" "$PASSWORD" |
  on a secret-tool store --label="GOA owncloud credentials for identity $ACCOUNT" goa-identity "owncloud:gen0:$ACCOUNT" ||
  fail "le mot de passe n’entre pas dans le trousseau"

start_on a /dev/null "$DIR/services.out" "$DIR/services.out" "$GOA_DAEMON" --replace
daemon_answers() {
  on a dbus-send --session --print-reply --dest=org.gnome.OnlineAccounts "/org/gnome/OnlineAccounts/Accounts/$ACCOUNT" \
    org.gnome.OnlineAccounts.PasswordBased.GetPassword string:password | grep -qF "$PASSWORD"
}
wait_for 20 daemon_answers || fail "goa-daemon ne donne pas le mot de passe du compte"
on a dbus-send --session --print-reply --dest=org.gnome.OnlineAccounts /org/gnome/OnlineAccounts \
  org.freedesktop.DBus.ObjectManager.GetManagedObjects | grep -q "dav://127.0.0.1:$DAV_PORT/remote.php/webdav/" ||
  fail "goa-daemon ne publie pas l’adresse dav:// attendue"

start_brimoleta a
wait_for 30 test -f "$DAV_FILES/Brimoleta/zone.json" || fail "le dossier des notes n’est pas créé sur le serveur"
wait_for 30 test -f "$DIR/data/Brimoleta/icloud.json" || fail "l’ordinateur ne synchronise pas"

type_new_note a "Par le compte en ligne"
wait_for 30 server_has_text "Par le compte en ligne" || fail "la note n’arrive pas sur le serveur"

# Another computer's note, written on the server as Brimoleta writes it (the typed note under
# another id and text), arrives at the next launch.
OTHER=0A1B2C3D-0000-4000-8000-0000000000AA
TYPED=$(notes_of a | sed -n 's/.*"id": "\([0-9A-F-]\{36\}\)".*/\1/p' | head -1)
[ -n "$TYPED" ] || fail "la note tapée n’a pas d’identifiant"
PAYLOAD=$(notes_of a | awk '/"notes": \[/ {inside=1; next} /^    \]/ {inside=0} inside' |
  sed "s/$TYPED/$OTHER/; s/Par le compte en ligne/Venue d’ailleurs/" | base64 -w0)
printf '{"modifiedAt":{"date":"2026-01-02T03:04:05.000Z"},"payload":{"bytes":"%s"},"v":{"integer":"1"}}' "$PAYLOAD" \
  >"$DAV_FILES/Brimoleta/$OTHER.json.new"
[ "$(id -u)" -eq 0 ] && chown --reference="$DAV_FILES/Brimoleta" "$DAV_FILES/Brimoleta/$OTHER.json.new"
mv "$DAV_FILES/Brimoleta/$OTHER.json.new" "$DAV_FILES/Brimoleta/$OTHER.json"
quit_brimoleta a
start_brimoleta a
wait_for 30 has_text a "Venue d" || fail "la note d’un autre ordinateur n’arrive pas"
has_text a "Par le compte en ligne" || fail "la note tapée a disparu"
quit_brimoleta a

grep -q "compte\|Synchronisation" "$DIR/stderr" && grep -n "Synchronisation" "$DIR/stderr" >&2 || true
password_is_nowhere || fail "le mot de passe est écrit quelque part"
echo "goa-daemon sync e2e: ok"
