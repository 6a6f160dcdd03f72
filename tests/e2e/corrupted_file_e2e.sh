#!/usr/bin/env bash
# Starting with an unreadable notes file: it is set aside as a backup, the sample note replaces it
# on disk, and nothing of the old file is lost.
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
mkdir -p "$(dirname "$NOTES")"
printf '{"version": 1, "notes": [ {"id": "pas un identifiant"' >"$NOTES"
cp "$NOTES" "$WORK/original"
start_brimoleta

backup_exists() { ls "$(dirname "$NOTES")"/notes.json.corrompu-* >/dev/null 2>&1; }
wait_for 10 backup_exists || fail "aucune copie de secours"
backup=$(ls "$(dirname "$NOTES")"/notes.json.corrompu-*)
[[ $(basename "$backup") =~ ^notes\.json\.corrompu-[0-9]{8}-[0-9]{6}-[0-9A-F]{8}$ ]] || fail "nom de copie inattendu : $backup"
cmp -s "$backup" "$WORK/original" || fail "la copie de secours ne contient pas l’ancien fichier"
wait_for 10 grep -q 'Double-cliquez pour écrire' "$NOTES" || fail "la note d’exemple n’est pas écrite"

stop_brimoleta
echo "corrupted-file e2e: ok"
