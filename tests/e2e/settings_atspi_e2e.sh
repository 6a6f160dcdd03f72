#!/usr/bin/env bash
# The settings and About windows as a screen reader finds them through AT-SPI: the program runs
# with accessibility on, on a session bus of its own where at-spi2-core's bus launcher gives the
# accessibility bus, and settings_atspi.py (python3-pyatspi) reads the tree and asserts the roles,
# names, descriptions, states and actions of a table of controls: the windows, the tab picker,
# the list of notes and its rows, the pop-up buttons, sliders, switches, recorders and their clear
# buttons, the About link, and a note's editor.
if [ -z "${BRIM_INSIDE_BUS:-}" ]; then
  export BRIM_INSIDE_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/e2e_lib.sh"
seed_preferences
write_notes \
  "$(note_json 5E6F7A8B-0000-4000-8000-000000000001 '{"text": {"_0": "Première note\nune seconde ligne"}}' '{"topLeft": {}}' false 0.95)" \
  "$(note_json 5E6F7A8B-0000-4000-8000-000000000002 \
      '{"checklist": {"_0": [{"id": "5E6F7A8B-0000-4000-8000-0000000000A1", "text": "Courses", "isDone": false}]}}' \
      '{"bottomLeft": {}}' false)" \
  "$(note_json 5E6F7A8B-0000-4000-8000-000000000003 '{"text": {"_0": "Cachée"}}' '{"bottomRight": {}}' true)"
# pyatspi is the distribution's, for its own Python.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
OTHER_PIDS+=($!)
a11y_bus_up() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null; }
wait_for 15 a11y_bus_up || fail "le bus d’accessibilité ne démarre pas"

# French percentages, as a French user reads them; accessibility on without a screen reader.
export LANG=fr_FR.UTF-8 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_brimoleta
"$BRIMOLETA" --action settings
for step in general notes editor; do
  "$PYTHON" "$(dirname "$0")/settings_atspi.py" "$step" || { cat "$WORK/stderr" >&2; fail "l’arbre d’accessibilité ($step)"; }
done
"$BRIMOLETA" --action about
"$PYTHON" "$(dirname "$0")/settings_atspi.py" about || fail "l’arbre d’accessibilité (about)"
stop_brimoleta
echo "settings AT-SPI e2e: ok"
