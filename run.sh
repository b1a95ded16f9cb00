#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts what exists: the stand-in device
# daemon with the default scenario (one Dorvex desktop enclosure and one Tessuk portable drive
# attached to this host) and the mock cloud service over TLS, with the stand-in's devices as its
# factory devices and an environment table that points every cloud environment at its HTTPS
# and WSS listeners and trusts the CA it made at start. It prints the device state and where the
# cloud listens, then starts quiven Utility against them, with its defaults, keychain, logs and
# $XDG_CONFIG_HOME under build/run (never the user's own): a real window when there is a display
# (DISPLAY or WAYLAND_DISPLAY), else an offscreen self test that draws its windows into
# build/ui-shots/run and prints where. `./run.sh stop` stops the application and both daemons.
set -euo pipefail
cd "$(dirname "$0")"

run_dir=${QUIVEN_RUN_DIR:-$PWD/build/run}
export QUIVEN_SIM_SOCKET=${QUIVEN_SIM_SOCKET:-$run_dir/sim.sock}
export QUIVEN_SIM_ROOT=${QUIVEN_SIM_ROOT:-$run_dir/sim-root}
export QUIVEN_CLOUD_SOCKET=${QUIVEN_CLOUD_SOCKET:-$run_dir/cloud.sock}
environments=$run_dir/environments.json
sim=build/sim/quiven-sim
cloud=build/sim/cloud/quiven-cloud-mock
utility=build/src/apps/utility/quiven-utility
utility_pid=$run_dir/quiven-utility.pid

if [ "${1:-}" = "stop" ]; then
  if [ -f "$utility_pid" ] && kill "$(cat "$utility_pid")" 2>/dev/null; then echo "run.sh: stopped quiven-utility"; else echo "run.sh: quiven-utility was not running"; fi
  rm -f "$utility_pid"
  if [ -x "$cloud" ] && "$cloud" stop >/dev/null 2>&1; then echo "run.sh: stopped quiven-cloud-mock"; else echo "run.sh: quiven-cloud-mock was not running"; fi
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

if "$cloud" state >/dev/null 2>&1; then
  echo "run.sh: quiven-cloud-mock already running on $QUIVEN_CLOUD_SOCKET"
else
  "$sim" state >"$run_dir/sim-state.json"
  nohup "$cloud" serve --tls --auth-port 0 --api-port 0 --socket "$QUIVEN_CLOUD_SOCKET" \
    --devices-from "$run_dir/sim-state.json" >"$run_dir/quiven-cloud-mock.out" 2>"$run_dir/quiven-cloud-mock.log" &
  for _ in $(seq 1 100); do
    [ -s "$run_dir/quiven-cloud-mock.out" ] && break
    sleep 0.1
  done
  # The first line says where it listens; the table points every environment there over TLS.
  if ! python3 - "$run_dir/quiven-cloud-mock.out" "$environments" <<'PY'
import json, sys
ready = json.loads(open(sys.argv[1]).readline())
auth = "https://127.0.0.1:%d/" % ready["auth_port"]
api = "https://127.0.0.1:%d/" % ready["api_port"]
entry = {"baseURL": api, "authURL": auth + "v1/oidc/", "authUtilURL": auth + "v1/util/",
         "clientId": "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f"}
table = {name: entry for name in ("development", "beta", "official", "internal")}
table["caFile"] = ready["ca"]
with open(sys.argv[2], "w") as out:
    json.dump(table, out, indent=2)
PY
  then
    echo "run.sh: quiven-cloud-mock did not start:"; cat "$run_dir/quiven-cloud-mock.log"; exit 1
  fi
  started+=("quiven-cloud-mock (HTTPS and WSS on 127.0.0.1, socket $QUIVEN_CLOUD_SOCKET, environments $environments)")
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
echo "run.sh: programs reach the mock cloud with QUIVEN_CLOUD_ENVIRONMENTS=$environments"

# quiven Utility against the stand-in and the mock cloud, with every folder of its own under the
# run folder. Its companions (the status application and the telemetry agent) are not built yet,
# so it says that their login items are disabled.
export QUIVEN_CLOUD_ENVIRONMENTS=$environments
export QUIVEN_DEFAULTS_DIR=$run_dir/defaults
export QUIVEN_KEYCHAIN_DIR=$run_dir/keychain
export QUIVEN_LOG_DIR=$run_dir/log
export QUIVEN_APP_SUPPORT_DIR=$run_dir/support
export XDG_CONFIG_HOME=$run_dir/config
export QUIVEN_SYSTEMCTL=/bin/true
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -f "$utility_pid" ] && kill -0 "$(cat "$utility_pid")" 2>/dev/null; then
    echo "run.sh: quiven-utility already running"
  else
    nohup "$utility" >"$run_dir/quiven-utility.log" 2>&1 &
    echo $! >"$utility_pid"
    echo "run.sh: started quiven-utility (log $run_dir/quiven-utility.log); stop everything with ./run.sh stop"
  fi
else
  shots=$PWD/build/ui-shots/run
  echo "run.sh: no display: quiven-utility runs its self test offscreen"
  if QT_QPA_PLATFORM=offscreen "$utility" -selfTest "$shots" 2>"$run_dir/quiven-utility.log" | sed 's/^selfTest: wrote /run.sh: picture /'; then
    echo "run.sh: quiven-utility's self test passed; stop the daemons with ./run.sh stop"
  else
    echo "run.sh: quiven-utility's self test failed (log $run_dir/quiven-utility.log)"; exit 1
  fi
fi
