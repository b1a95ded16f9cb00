#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts what exists: the stand-in device
# daemon with the default scenario (one Dorvex desktop enclosure and one Tessuk portable drive
# attached to this host). It prints the device state and leaves the daemon running;
# `./run.sh stop` stops it.
set -euo pipefail
cd "$(dirname "$0")"

run_dir=${QUIVEN_RUN_DIR:-$PWD/build/run}
export QUIVEN_SIM_SOCKET=${QUIVEN_SIM_SOCKET:-$run_dir/sim.sock}
export QUIVEN_SIM_ROOT=${QUIVEN_SIM_ROOT:-$run_dir/sim-root}
sim=build/sim/quiven-sim

if [ "${1:-}" = "stop" ]; then
  if [ -x "$sim" ] && "$sim" stop >/dev/null 2>&1; then echo "run.sh: stopped quiven-sim"; else echo "run.sh: quiven-sim was not running"; fi
  exit 0
fi

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

mkdir -p "$run_dir"
chmod 700 "$run_dir"
started=()
if "$sim" state >/dev/null 2>&1; then
  echo "run.sh: quiven-sim already running on $QUIVEN_SIM_SOCKET"
else
  nohup "$sim" serve --root "$QUIVEN_SIM_ROOT" --scenario sim/scenarios/default.json \
    >"$run_dir/quiven-sim.log" 2>&1 &
  for _ in $(seq 1 100); do
    grep -q "listening on" "$run_dir/quiven-sim.log" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q "listening on" "$run_dir/quiven-sim.log"; then
    echo "run.sh: quiven-sim did not start:"; cat "$run_dir/quiven-sim.log"; exit 1
  fi
  started+=("quiven-sim (stand-in driver and device, socket $QUIVEN_SIM_SOCKET, log $run_dir/quiven-sim.log)")
fi

echo "run.sh: device state:"
"$sim" state | python3 -c '
import json, sys
s = json.load(sys.stdin)
for d in s["devices"]:
    print("  %s %s %s: %d Thunderbolt ports (%d connected), %d SSDs, %d containers" % (
        d["platform"], d["name"], d["fguid"], d["portCount"], len(d["ports"]), d["ssds"], len(d["namespaces"])))
print("  %d hosts, %d disks, %d volumes" % (len(s["hosts"]), len(s["disks"]), len(s["volumes"])))
' 2>/dev/null || "$sim" state
for s in "${started[@]}"; do echo "run.sh: started $s"; done
echo "run.sh: the applications are not built yet; stop the daemon with ./run.sh stop"
