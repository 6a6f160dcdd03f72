#!/usr/bin/env bash
# Kills Brimoleta (SIGKILL) at random moments while it synchronises with a real WebDAV server
# (lighttpd), round after round, and counts the texts lost. A round makes a note on computer a,
# types a text into it, kills the program 0 to 1.5 s after the text reached notes.json, starts it
# again and lets it sync until the server holds the text. At the end a second computer, b, starts
# and syncs: every text typed must be in a's notes, on the server and in b's notes.
#   sync_kill_loop_e2e.sh BRIMOLETA SERVICES [ROUNDS]      (default 5; bench/sync_kill_loop.sh: 200)
# Last line: the figures of the run ("rounds 200, texts lost 0, ...").
BRIMOLETA=$1
SERVICES=$2
ROUNDS=${3:-5}
source "$(dirname "$0")/sync_e2e_lib.sh"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Waits until computer $1's notes file holds text $2, polling every 10 ms, at most $3 seconds.
wait_for_text_on_disk() {
  local end=$(($(now_ms) + $3 * 1000))
  until has_text "$1" "$2"; do
    [ "$(now_ms)" -ge "$end" ] && return 1
    sleep 0.01
  done
}
# The texts of the run missing from $1 (a computer, or "server"), read once.
missing_texts() {
  local text held out=()
  if [ "$1" = server ]; then held=$(server_texts); else held=$(notes_of "$1" || true); fi
  for text in "${TEXTS[@]}"; do
    grep -q -- "$text" <<<"$held" || out+=("$text")
  done
  echo "${out[*]:-}"
}
holds_every_text() { [ -z "$(missing_texts "$1")" ]; }

dav_server_start lighttpd "$WORK/server" alice "$PASSWORD" || fail "le serveur WebDAV ne démarre pas"
start_computer a 7
wait_for 30 test -f "$(dir_of a)/data/Brimoleta/icloud.json" || fail "l’ordinateur a ne synchronise pas"

TEXTS=()
LOST=()
unsent=0
began=$SECONDS
for round in $(seq "$ROUNDS"); do
  text="k${round}x$RANDOM"
  TEXTS+=("$text")
  on a "$BRIMOLETA" --action new-note
  wait_for 15 focus_is_on a || fail "tour $round : l’éditeur de la nouvelle note n’a pas le clavier"
  xdotool type --delay 20 "$text"
  xdotool key --clearmodifiers ctrl+Return
  wait_for_text_on_disk a "$text" 10 || fail "tour $round : le texte n’arrive pas dans notes.json"
  delay=$((RANDOM % 1501))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$(pid_of a)"
  wait "$(pid_of a)" 2>/dev/null || true
  server_has_text "$text" || unsent=$((unsent + 1))

  start_brimoleta a
  if ! sync_until a server_has_text "$text" || ! has_text a "$text"; then
    LOST+=("$text")
    echo "tour $round : « $text » perdu (arrêt $delay ms après l’enregistrement)" >&2
  fi
done
elapsed=$((SECONDS - began))

# Another computer gets every text; a and the server still hold them all.
start_computer b 8
sync_until b holds_every_text b || true
wake a
sleep 2
missing_a=$(missing_texts a)
missing_server=$(missing_texts server)
missing_b=$(missing_texts b)
[ -z "$missing_a" ] || echo "absents de a : $missing_a" >&2
[ -z "$missing_server" ] || echo "absents du serveur : $missing_server" >&2
[ -z "$missing_b" ] || echo "absents de b : $missing_b" >&2

quit_brimoleta a b
lost=$(printf '%s\n' ${LOST[@]+"${LOST[@]}"} $missing_a $missing_server $missing_b | sort -u | grep -c . || true)
echo "rounds $ROUNDS, texts lost $lost, killed before the text was sent $unsent, $elapsed s ($((elapsed * 1000 / ROUNDS)) ms a round)"
[ "$lost" -eq 0 ] || fail "$lost textes perdus"
