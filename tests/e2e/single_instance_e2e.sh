#!/usr/bin/env bash
# Twenty launches at the same moment, several times over: exactly one instance keeps running, every
# other launch hands its request to it and ends, and every request reaches it (each asks for a new
# note, and all of them are in the notes file once the survivor has quit).
# Each round starts with the socket file of a crashed instance in place, and $2 (a library loaded
# into every launch) makes removing a socket file slow, so that an instance that removes it while
# another one starts listening shows up as two instances or a lost request.
SLOW_REMOVAL=${2:-}
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
LAUNCHES=20
ROUNDS=${ROUNDS:-5}

still_running() {
  local n=0 p
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done
  echo "$n"
}
only_one_left() { [ "$(still_running)" -eq 1 ]; }
notes_in_file() { grep -c '"createdAt"' "$NOTES" 2>/dev/null || echo 0; }

for round in $(seq "$ROUNDS"); do
  rm -rf "$XDG_DATA_HOME/Brimoleta"
  : >"$XDG_RUNTIME_DIR/com.ovandel.brimoleta-$(id -u).sock"
  pids=()
  for i in $(seq "$LAUNCHES"); do
    LD_PRELOAD=$SLOW_REMOVAL "$BRIMOLETA" --action new-note >"$WORK/out-$i" 2>"$WORK/err-$i" &
    pids+=($!)
  done
  wait_for 60 only_one_left || { cat "$WORK"/err-* >&2; fail "tour $round : $(still_running) instances en cours au lieu d’une"; }

  survivor=""
  for p in "${pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then
      survivor=$p
    else
      status=0
      wait "$p" || status=$?
      [ "$status" -eq 0 ] || { cat "$WORK"/err-* >&2; fail "tour $round : un lancement a fini avec le statut $status"; }
    fi
  done
  PID=$survivor
  # The first note is the sample note; each launch added one.
  wait_for 20 bash -c "[ \$(grep -c '\"createdAt\"' '$NOTES' 2>/dev/null || echo 0) -eq $((LAUNCHES + 1)) ]" \
    || fail "tour $round : $(notes_in_file) notes au lieu de $((LAUNCHES + 1))"
  stop_brimoleta
  [ "$(notes_in_file)" -eq $((LAUNCHES + 1)) ] || fail "tour $round : $(notes_in_file) notes après la fermeture"
done
echo "single-instance e2e: ok ($ROUNDS tours de $LAUNCHES lancements)"
