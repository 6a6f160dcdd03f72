#!/usr/bin/env bash
# Writing Chinese in a note with ibus and its pinyin engine, as a person would: "shui" and a space
# commit 水, then "nihao" stays underlined as 你好 while the engine composes it. Whichever way
# the edit ends (Ctrl+Return, the done button, a click in another application's window), the note
# keeps 水你好. While the user types, ibus is told where the note's caret is, so that its candidate
# window opens there.
source "$(dirname "$0")/e2e_lib.sh"
export HOME=$WORK/home XDG_CACHE_HOME=$WORK/cache
mkdir -p "$HOME" "$XDG_CACHE_HOME"
seed_preferences

# A session bus of the test's own, and ibus on it, without its panel: nothing draws the candidate
# window, the engine composes all the same.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$WORK/bus.address" 4>"$WORK/bus.pid"
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(cat "$WORK/bus.address")
OTHER_PIDS+=("$(cat "$WORK/bus.pid")")
ibus-daemon --panel=disable --emoji-extension=disable >"$WORK/ibus.log" 2>&1 &
IBUS_PID=$!
# Asked to quit, ibus stops its engine and helpers before it ends.
stop_ibus() {
  ibus exit >/dev/null 2>&1 || kill "$IBUS_PID" 2>/dev/null || true
  wait_for 10 bash -c "! kill -0 $IBUS_PID 2>/dev/null" || kill -KILL "$IBUS_PID" 2>/dev/null || true
}
trap 'stop_ibus; cleanup' EXIT
# Setting the engine fails while no input context has the focus, but it is set all the same.
pinyin_engine_set() {
  ibus engine libpinyin >/dev/null 2>&1 || true
  [ "$(ibus engine)" = libpinyin ]
}
wait_for 20 pinyin_engine_set || { cat "$WORK/ibus.log" >&2; fail "ibus ne prend pas le moteur libpinyin"; }
# What the application asks of ibus, read off its bus.
dbus-monitor --address "$(ibus address)" "member='SetCursorLocation'" >"$WORK/ibus-calls" 2>&1 &
OTHER_PIDS+=($!)

# xev stands for another application, whose window a click can go to.
xev -name "autre application" >/dev/null 2>&1 &
OTHER_PIDS+=($!)
wait_for 10 xdotool search --name "^autre application$" || fail "la fenêtre de l’autre application n’apparaît pas"
OTHER=$(xdotool search --name "^autre application$" | head -1)

export QT_IM_MODULE=ibus
start_brimoleta

saved_count() { grep -c "\"_0\": \"$1\"" "$NOTES" || true; }
saved_count_is() { [ "$(saved_count "$1")" -eq "$2" ]; }
# A new note's editor, "水" committed and "你好" being composed.
compose_in_new_note() {
  xdotool key --clearmodifiers ctrl+alt+n
  wait_for 10 focus_is_ours || fail "$1 : l’éditeur de la nouvelle note n’a pas le clavier"
  NOTE_WINDOW=$(xdotool getwindowfocus)
  xdotool type --delay 60 "shui"
  xdotool key space
  xdotool type --delay 60 "nihao"
}
expect_saved() {
  wait_for 10 saved_count_is "水你好" "$2" || fail "$1 : le texte en cours de composition est perdu ($(grep '"_0"' "$NOTES" | tr -d ' ' | tr '\n' ' '))"
}

# Ctrl+Return. Meanwhile ibus learns where the caret is: a real rectangle, inside the note.
compose_in_new_note "Ctrl+Entrée"
caret_reported() { grep -q SetCursorLocation "$WORK/ibus-calls"; }
wait_for 10 caret_reported || fail "ibus n’apprend jamais où est le curseur"
# The last call's arguments: x, y, width and height, in the display's pixels.
read -r cx cy cw ch <<<"$(grep int32 "$WORK/ibus-calls" | tail -4 | awk '{print $2}' | tr '\n' ' ')"
eval "$(xdotool getwindowgeometry --shell "$NOTE_WINDOW")"
[ "$cw" -gt 0 ] && [ "$ch" -gt 0 ] || fail "le curseur signalé à ibus est vide : $cx $cy $cw $ch"
[ "$cx" -ge "$X" ] && [ "$cx" -lt $((X + WIDTH)) ] && [ "$cy" -ge "$Y" ] && [ "$cy" -lt $((Y + HEIGHT)) ] ||
  fail "le curseur signalé à ibus ($cx, $cy) n’est pas dans la note ($X, $Y, $WIDTH x $HEIGHT)"
xdotool key --clearmodifiers ctrl+Return
expect_saved "Ctrl+Entrée" 1

# The done button, at the bottom right of the editor.
compose_in_new_note "bouton Valider"
eval "$(xdotool getwindowgeometry --shell "$NOTE_WINDOW")"
xdotool mousemove $((X + WIDTH - 30)) $((Y + HEIGHT - 16)) click 1
expect_saved "bouton Valider" 2

# A click in another application's window: the keyboard goes there and the edit ends.
compose_in_new_note "clic ailleurs"
eval "$(xdotool getwindowgeometry --shell "$OTHER")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
expect_saved "clic ailleurs" 3

# Nothing of that composition comes back in the next note.
xdotool key --clearmodifiers ctrl+alt+n
wait_for 10 focus_is_ours || fail "l’éditeur de la dernière note n’a pas le clavier"
xdotool type --delay 60 "shui"
xdotool key space
xdotool key --clearmodifiers ctrl+Return
wait_for 10 saved_count_is "水" 1 || fail "la dernière note n’est pas « 水 » ($(grep '"_0"' "$NOTES" | tr -d ' ' | tr '\n' ' '))"

stop_brimoleta
saved_count_is "水你好" 3 || fail "des notes ont changé à la fermeture"
echo "input-method e2e: ok"
