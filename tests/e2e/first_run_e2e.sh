#!/usr/bin/env bash
# The run command's first steps on a machine without a display (a build machine, a terminal
# without X): installing the launcher and asking the version work, and nothing aborts; starting
# Brimoleta itself says in French that it needs a display.
source "$(dirname "$0")/e2e_lib.sh"
unset DISPLAY WAYLAND_DISPLAY

# Each step runs with an empty log, so that a line about the display shows whatever step wrote it.
run_without_display() {
  local status=0
  "$BRIMOLETA" "$@" >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
  if grep -qiE 'abort|could not connect|display' "$WORK/stdout" "$WORK/stderr"; then
    cat "$WORK/stdout" "$WORK/stderr" >&2
    fail "« $* » sans affichage parle de l’affichage"
  fi
  [ "$status" -eq 0 ] || { cat "$WORK/stderr" >&2; fail "« $* » sans affichage finit avec le statut $status"; }
}

run_without_display --install-desktop-entry
[ -s "$XDG_DATA_HOME/applications/com.ovandel.brimoleta.desktop" ] || fail "le lanceur n’est pas installé"
[ -s "$XDG_DATA_HOME/icons/hicolor/256x256/apps/com.ovandel.brimoleta.png" ] || fail "l’icône n’est pas installée"

run_without_display --version
grep -q '^Brimoleta [0-9]' "$WORK/stdout" || fail "--version n’écrit pas la version : $(cat "$WORK/stdout")"

status=0
"$BRIMOLETA" >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
[ "$status" -eq 1 ] || { cat "$WORK/stderr" >&2; fail "sans affichage, le lancement finit avec le statut $status"; }
grep -q '^Aucun affichage X11' "$WORK/stderr" || { cat "$WORK/stderr" >&2; fail "sans affichage, le lancement ne le dit pas"; }
echo "first-run e2e: ok"
