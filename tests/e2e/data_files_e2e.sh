#!/usr/bin/env bash
# What the data folder may hold instead of the files Brimoleta expects. A named pipe as notes.json
# and a folder as icloud.json: the program starts all the same (opening the pipe to read would
# wait for ever), says it could not read the notes, and leaves both as they are. A notes file of
# 200 MB: not read, set aside as a damaged file. Temporary files of killed saves: removed at
# launch when older than the launch, and nothing else is.
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
FOLDER=$(dirname "$NOTES")
mkdir -p "$FOLDER"

alert_shown() { xdotool search --onlyvisible --pid "$PID" --name '^Brimoleta$' >/dev/null 2>&1; }

# --- A named pipe and a folder.
mkfifo "$NOTES"
mkdir "$FOLDER/icloud.json"
start_brimoleta
wait_for 20 alert_shown || fail "aucune alerte ne dit que le fichier n’a pas pu être lu"
stop_brimoleta
[ -p "$NOTES" ] || fail "le tube nommé a été remplacé"
[ -d "$FOLDER/icloud.json" ] || fail "le dossier icloud.json a été remplacé"
[ "$(ls -A "$FOLDER" | sort | tr '\n' ' ')" = "icloud.json notes.json " ] || fail "le dossier contient : $(ls -A "$FOLDER")"
# The log goes to stderr where no journal listens.
logged() { [ -S /run/systemd/journal/socket ] || grep -q "$1" "$WORK/stderr"; }
logged "Lecture impossible : .*notes.json : n’est pas un fichier ordinaire mais un tube nommé" ||
  { cat "$WORK/stderr" >&2; fail "le journal ne dit pas pourquoi le fichier n’a pas été lu"; }
rm -r "$NOTES" "$FOLDER/icloud.json"

# --- A notes file far larger than any real one (sparse: it takes no room).
truncate -s 200M "$NOTES"
start_brimoleta
backup_exists() { ls "$FOLDER"/notes.json.corrompu-* >/dev/null 2>&1; }
wait_for 10 backup_exists || fail "le fichier trop grand n’est pas mis de côté"
[ "$(stat -c %s "$FOLDER"/notes.json.corrompu-*)" -eq $((200 * 1024 * 1024)) ] || fail "la copie de côté n’a pas la taille du fichier"
wait_for 10 grep -q 'Double-cliquez pour écrire' "$NOTES" || fail "la note d’exemple n’est pas écrite"
stop_brimoleta
logged "Fichier illisible : .*fichier trop volumineux" || { cat "$WORK/stderr" >&2; fail "le journal ne dit pas que le fichier est trop grand"; }
rm -f "$FOLDER"/notes.json.corrompu-*

# --- What killed saves left: removed when ours and older than the launch, nothing else.
for name in .notes.json.1a2b3c4d .icloud.json.beef .notes.json.0; do
  echo '{"version": 1, "notes": []}' >"$FOLDER/$name"
  touch -d '1 hour ago' "$FOLDER/$name"
done
for name in .notes.json.c0ffee; do  # newer than the launch
  echo '{}' >"$FOLDER/$name"
  touch -d '1 hour' "$FOLDER/$name"
done
for name in .notes.json.bak .autre.json.1a2b notes.json.corrompu-20240101-080000-1A2B3C4D; do  # not ours
  echo '{}' >"$FOLDER/$name"
  touch -d '1 hour ago' "$FOLDER/$name"
done
start_brimoleta
stop_brimoleta
[ "$(ls -A "$FOLDER" | sort | tr '\n' ' ')" = ".autre.json.1a2b .notes.json.bak .notes.json.c0ffee notes.json notes.json.corrompu-20240101-080000-1A2B3C4D " ] ||
  fail "le dossier contient : $(ls -A "$FOLDER" | tr '\n' ' ')"
echo "data-files e2e: ok"
