#!/usr/bin/env bash
# A note never covers the application's own windows. On the first launch a note lies in the middle
# of the screen, over another application's window, where the question about opening at login
# comes up: the question shows whole above the note (which still covers the other application) and
# carries the application's icon; once the question is answered, the note shows there again.
source "$(dirname "$0")/e2e_lib.sh"
# A first launch (no launched-before flag), without update checks.
printf '[General]\nBrimoletaNoUpdates=true\n' >"$XDG_CONFIG_HOME/brimoleta/brimoleta.conf"
lines=$(printf 'Une note posée au milieu de l’écran\\n%.0s' $(seq 12))
write_one_note 5B0E5C8E-3F6A-4C1D-9E57-2A1D6E0C4B11 "$lines" center 20 0.95 480 600 250

# The rectangle of window $1: X Y WIDTH HEIGHT.
geometry_of() { eval "$(xdotool getwindowgeometry --shell "$1")"; echo "$X $Y $WIDTH $HEIGHT"; }
# The colour of the screen's pixel at $1 $2, as "R G B".
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- | grep -oE '\([0-9]+,[0-9]+,[0-9]+' | tr -d '(' | tr ',' ' '; }
# Whether the card's colour shows in the middle of the rectangle $1 $2 $3 $4.
card_shows_in() {
  import -window root -crop "40x20+$(($1 + $3 / 2 - 20))+$(($2 + $4 / 2 - 10))" -depth 8 txt:- |
    grep -oE '\([0-9]+,[0-9]+,[0-9]+' | tr -d '(' |
    awk -F, -v card="$CARD" 'BEGIN { split(card, c, " ") } function d(a, b) { return a > b ? a - b : b - a }
      d($1, c[1]) <= 16 && d($2, c[2]) <= 16 && d($3, c[3]) <= 16 { n++ } END { exit n > 0 ? 0 : 1 }'
}
card_hidden_in() { ! card_shows_in "$@"; }
# The application's visible dialog.
dialog() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG && echo "$w"
  done
  return 0
}
question_up() { [ -n "$(dialog)" ]; }

xev -name "autre application" >/dev/null 2>&1 &
OTHER_PIDS+=($!)
wait_for 10 xdotool search --name "^autre application$" || fail "la fenêtre de l’autre application n’apparaît pas"
other=$(xdotool search --name "^autre application$" | head -1)
xdotool windowmove "$other" 600 250 || true  # under the note, beside the question (i3 fills the screen)

start_brimoleta
note=$(visible_note_panels | sed -n 1p)
read -r X Y WIDTH HEIGHT < <(geometry_of "$note")
# The card's colour, from the bottom margin of the note, where no text is.
CARD=$(pixel $((X + 20)) $((Y + HEIGHT - 4)))

wait_for 20 question_up || fail "la question de l’ouverture à la connexion n’apparaît pas"
question=$(dialog | sed -n 1p)
read -r -a question_area < <(geometry_of "$question")
wait_for 10 card_hidden_in "${question_area[@]}" || fail "la note cache la question"
# Its top left corner, over the other application's window.
card_shows_in "$X" "$Y" 80 40 || fail "la note ne couvre plus l’autre application"
has_icon() { xprop -id "$question" _NET_WM_ICON | grep -q 'Icon ('; }
wait_for 5 has_icon || fail "la question n’a pas l’icône de Brimoleta : $(xprop -id "$question" _NET_WM_ICON WM_CLASS _NET_WM_WINDOW_TYPE 2>&1 | cut -c1-200)"

wait_for 10 focus_is_ours || fail "la question n’a pas le clavier"
xdotool key Escape
wait_for 10 card_shows_in "${question_area[@]}" || fail "la note ne revient pas là où était la question"
wait_for 10 grep -q 'settings.hasLaunchedBefore=true' "$XDG_CONFIG_HOME/brimoleta/brimoleta.conf" ||
  fail "le premier lancement n’est pas noté"

stop_brimoleta
echo "own-windows e2e: ok"
