#!/usr/bin/env bash
# What a launch costs that only hands a request to the running instance: for each build, an
# instance runs on the virtual desktop (Xvfb + openbox + trayer) with one note, and
# `PROGRAM --action toggle-all` is launched RUNS times (interleaved with the other builds); each
# launch's CPU (user + system, from wait4, to the microsecond) and wall time until it has ended
# (the instance has carried the request out). /bin/true, started the same way, is the floor of
# any process on this machine. Prints medians as a Markdown table.
#   bench/hand_off_cost.sh [runs] [name=program ...]    (default: 30 runs, build/src/app/main/brimoleta)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${BRIM_INSIDE_XVFB:-}" ]; then exec scripts/with-desktop "$0" "$@"; fi
RUNS=${1:-30}
shift || true
PROGRAMS=("$@")
[ ${#PROGRAMS[@]} -gt 0 ] || PROGRAMS=("brimoleta=$(pwd)/build/src/app/main/brimoleta")

homes=()
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for h in "${homes[@]}"; do rm -rf "$h"; done
}
trap cleanup EXIT

# One running instance per build, each with its own folders.
specs=()
for entry in "${PROGRAMS[@]}"; do
  name=${entry%%=*} program=${entry#*=}
  home=$(mktemp -d)
  homes+=("$home")
  mkdir -p "$home/data" "$home/config/brimoleta" "$home/run"
  chmod 700 "$home/run"
  printf '[General]\nsettings.hasLaunchedBefore=true\nBrimoletaNoUpdates=true\n' >"$home/config/brimoleta/brimoleta.conf"
  XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run "$program" >/dev/null 2>&1 &
  pids+=($!)
  specs+=("$name=$program=$home")
done
sleep 5

python3 - "$RUNS" "${specs[@]}" <<'PY'
import os, statistics, subprocess, sys, time
runs = int(sys.argv[1])
entries = [s.split("=", 2) for s in sys.argv[2:]] + [["/bin/true", "/bin/true", None]]
def launch(program, home):
    env = dict(os.environ)
    argv = [program]
    if home:
        env.update(XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config", XDG_RUNTIME_DIR=f"{home}/run")
        argv += ["--action", "toggle-all"]
    start = time.monotonic()
    child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.monotonic() - start) * 1000
    err = child.stderr.read().decode()
    if os.waitstatus_to_exitcode(status) != 0 or err:
        print(f"{program}: status {status}, {err.strip()}", file=sys.stderr)
    return (usage.ru_utime + usage.ru_stime) * 1000, wall
results = {name: [] for name, _, _ in entries}
for i in range(runs):
    order = entries if i % 2 == 0 else list(reversed(entries))
    for name, program, home in order:
        results[name].append(launch(program, home))
print("| program | launches | CPU per launch, median (ms) | min–max (ms) | wall until done, median (ms) |")
print("|---|---|---|---|---|")
for name, values in results.items():
    cpu = [c for c, _ in values]
    wall = [w for _, w in values]
    print(f"| {name} | {len(values)} | {statistics.median(cpu):.1f} | {min(cpu):.1f}–{max(cpu):.1f} | {statistics.median(wall):.1f} |")
PY
