#!/usr/bin/env bash
# The settings window, used with the pointer as a person would. It opens from the tray icon's menu;
# on the notes tab, a click on a palette colour repaints the note on the desktop and lands in
# notes.json; on the general tab, a shortcut recorded for "new note" creates a note when pressed.
# Positions inside the window are those of its fixed layout, from its top-left corner.
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
write_one_note 7C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F "Une note à repeindre" leading 14 1 240 120 700
# BRIM_E2E_SHOTS=folder keeps screenshots of each step there.
SHOTS=${BRIM_E2E_SHOTS:-}

# The absolute rectangle of window $1: X Y WIDTH HEIGHT.
rect_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
    END {print x, y, w, h}'
}
# The colour of the screen's pixel at $1 $2, as "R G B".
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -nE 's/^[0-9]+,[0-9]+: *\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p'; }
# The colours of a column of $3 pixels from $1 $2 downwards, one per line.
column() { import -window root -crop "1x$3+$1+$2" -depth 8 txt:- | sed -nE 's/^[0-9]+,[0-9]+: *\(([0-9]+,[0-9]+,[0-9]+).*/\1/p'; }
near() {  # colour "$1" within 12 of "$2", each "R G B"
  local a=($1) b=($2) i
  for i in 0 1 2; do [ $(( (${a[$i]} - ${b[$i]}) * (${a[$i]} - ${b[$i]}) )) -le 144 ] || return 1; done
}
# The largest visible window of ours whose title is $1.
window_named() {
  local w best="" area=0
  for w in $(xdotool search --onlyvisible --pid "$PID" --name "^$1\$" 2>/dev/null); do
    read -r x y width height < <(rect_of "$w")
    [ $((width * height)) -gt "$area" ] && { area=$((width * height)); best=$w; }
  done
  echo "$best"
}
settings_up() { [ -n "$(window_named 'Réglages de Brimoleta')" ]; }
# The tray icon: our window that sits in the tray's strip at the top of the screen.
tray_icon() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
    read -r x y width height < <(rect_of "$w")
    [ "$y" -lt 30 ] && [ "$width" -le 64 ] && { echo "$w"; return 0; }
  done
  return 1
}
# The menu: an override-redirect window of ours, taller than a line.
menu_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Override Redirect State: yes' || continue
    read -r x y width height < <(rect_of "$w")
    [ "$height" -gt 60 ] && { echo "$w"; return 0; }
  done
  return 1
}

# Another application has the keyboard before the settings open.
xev -name "autre application" >/dev/null 2>&1 &
OTHER_PIDS+=($!)
wait_for 10 xdotool search --name "^autre application$" || fail "la fenêtre de l’autre application n’apparaît pas"
other=$(xdotool search --name "^autre application$" | head -1)

start_brimoleta
xdotool windowactivate --sync "$other" 2>/dev/null || true
wait_for 10 focus_is "$other" || fail "l’autre application n’a pas le clavier"
note=$(visible_note_panels | sed -n 1p)
read -r NX NY NW NH < <(rect_of "$note")
wait_for 10 tray_icon || fail "l’icône de la zone de notification n’apparaît pas"
read -r TX TY TW TH < <(rect_of "$(tray_icon)")

# The tray menu, with the pointer; its last two items are the settings and quitting.
xdotool mousemove $((TX + TW / 2)) $((TY + TH / 2)) click 1
wait_for 10 menu_window || fail "le menu de l’icône ne s’ouvre pas"
menu=$(menu_window)
read -r MX MY MW MH < <(rect_of "$menu")
# The item under the pointer is highlighted: rest on the last item and find where its highlight
# begins; the settings item lies just above.
before=$(column $((MX + 6)) "$MY" "$MH")
xdotool mousemove $((MX + MW / 2)) $((MY + MH - 6))
sleep 0.5
after=$(column $((MX + 6)) "$MY" "$MH")
top=$(diff <(echo "$before") <(echo "$after") | grep -m1 -oE '^[0-9]+' || true)
[ -n "$top" ] || fail "l’élément sous le pointeur n’est pas mis en évidence"
[ -n "$SHOTS" ] && import -window root "$SHOTS/e2e-menu.png"
xdotool mousemove $((MX + MW / 2)) $((MY + top - 1 - 8)) click 1
wait_for 10 settings_up || fail "les réglages ne s’ouvrent pas depuis le menu"
settings=$(window_named 'Réglages de Brimoleta')
sleep 1
read -r SX SY SW SH < <(rect_of "$settings")
[ "$SW" -eq 780 ] && [ "$SH" -eq 702 ] || fail "la fenêtre des réglages mesure ${SW}x${SH}"
[ -n "$SHOTS" ] && import -window root "$SHOTS/e2e-general.png"

# The notes tab, then the pink colour for the selected (only) note.
xdotool mousemove $((SX + 684)) $((SY + 37)) click 1
sleep 1.5
[ -n "$SHOTS" ] && import -window root "$SHOTS/e2e-notes.png"
xdotool mousemove $((SX + 592)) $((SY + 503)) click 1
pink_saved() { tr -d ' \n' <"$NOTES" | grep -q '"background":{"alpha":1,"blue":0.78'; }
wait_for 10 pink_saved || fail "notes.json n’a pas la couleur choisie"
note_is_pink() { near "$(pixel $((NX + 10)) $((NY + NH - 4)))" "255 179 199"; }
wait_for 10 note_is_pink || fail "la note sur le bureau n’a pas pris la couleur : $(pixel $((NX + 10)) $((NY + NH - 4)))"

# The general tab, scrolled to its end, where the shortcuts are.
xdotool mousemove $((SX + 562)) $((SY + 37)) click 1
sleep 1.5
xdotool mousemove $((SX + 390)) $((SY + 400))
for _ in $(seq 20); do xdotool click 5; sleep 0.05; done
sleep 1
[ -n "$SHOTS" ] && import -window root "$SHOTS/e2e-general-end.png"

# A click on the new-note shortcut records; Ctrl+Alt+M is the new shortcut, stored at once.
xdotool mousemove $((SX + 651)) $((SY + 485)) click 1
sleep 0.5
[ -n "$SHOTS" ] && import -window root "$SHOTS/e2e-recording.png"
xdotool key --clearmodifiers ctrl+alt+m
conf=$XDG_CONFIG_HOME/brimoleta/brimoleta.conf
new_shortcut_stored() { grep -q '^settings.hotKey.newNote=' "$conf" && ! grep -q '^settings.hotKey.newNote=$' "$conf"; }
wait_for 10 new_shortcut_stored || fail "le nouveau raccourci n’est pas enregistré : $(grep hotKey "$conf")"
sleep 0.5
[ -n "$SHOTS" ] && import -window root "$SHOTS/e2e-recorded.png"
# The shortcut works anywhere: a new note opens, and it is saved with the first.
xdotool key --clearmodifiers ctrl+alt+m
two_notes() { [ "$(grep -c '"createdAt"' "$NOTES")" -eq 2 ]; }
wait_for 10 two_notes || fail "le nouveau raccourci ne crée pas de note"
# The old one no longer does.
xdotool key --clearmodifiers Escape
xdotool key --clearmodifiers ctrl+alt+n
sleep 1.5
two_notes || fail "l’ancien raccourci crée encore une note"

# Ctrl+W closes the settings, and the keyboard goes back to the other application.
xdotool windowactivate --sync "$settings" 2>/dev/null || true
wait_for 10 focus_is "$settings" || fail "les réglages n’ont pas le clavier"
xdotool key --clearmodifiers ctrl+w
wait_for 10 bash -c "! xwininfo -id $settings | grep -q IsViewable" || fail "Ctrl+W ne ferme pas les réglages"
wait_for 10 focus_is "$other" || fail "le clavier ne revient pas à l’autre application : $(xdotool getwindowfocus getwindowname)"

# The About window moves when its background is dragged, and Ctrl+W closes it too.
"$BRIMOLETA" --action about
about_up() { [ -n "$(window_named 'À propos de Brimoleta')" ]; }
wait_for 10 about_up || fail "la fenêtre « À propos » ne s’ouvre pas"
about=$(window_named 'À propos de Brimoleta')
sleep 1
read -r AX AY AW AH < <(rect_of "$about")
[ "$AW" -eq 360 ] && [ "$AH" -eq 332 ] || fail "la fenêtre « À propos » mesure ${AW}x${AH}"
xdotool mousemove $((AX + 30)) $((AY + 200)) mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((AX + 30 + step * 20)) $((AY + 200 + step * 10)); sleep 0.1; done
xdotool mouseup 1
moved() { read -r x y _ < <(rect_of "$about"); [ "$x" -gt "$AX" ] && [ "$y" -gt "$AY" ]; }
wait_for 5 moved || fail "la fenêtre « À propos » ne suit pas le pointeur"
xdotool windowactivate --sync "$about" 2>/dev/null || true
wait_for 10 focus_is "$about" || fail "« À propos » n’a pas le clavier"
xdotool key --clearmodifiers ctrl+w
wait_for 10 bash -c "! xwininfo -id $about | grep -q IsViewable" || fail "Ctrl+W ne ferme pas « À propos »"

echo "settings-window e2e: ok"
stop_brimoleta
