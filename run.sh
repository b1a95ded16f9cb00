#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts what a user runs: the stand-in device
# daemon with the default scenario (one Dorvex desktop enclosure and one Tessuk portable drive
# attached to this host) and the mock cloud service over TLS, with the stand-in's devices as its
# factory devices, its signing keys and issued tokens kept in the run folder (so that a later run
# is accepted with the tokens an earlier one stored), and an environment table that points every
# cloud environment at its HTTPS and WSS listeners and trusts the CA it made at start; it prints
# the device state and where the cloud listens. Then quiven Utility, which registers quiven Status
# as its login item and the telemetry agent vorcast-service as its launch agent and starts both,
# as the desktop session would (the agent as a background program here: the user's service
# manager reads no unit of the run folder).
# Companions registered by an earlier run start first, as at a login. Every program keeps its
# defaults, keychain, logs, sockets and $XDG_CONFIG_HOME under the run folder (build/run, or
# $QUIVEN_RUN_DIR), never the user's own; the disk tool of the format scripts and the system
# profiler are the stand-in's. quiven Utility opens a real window when there is a display
# (DISPLAY or WAYLAND_DISPLAY) or a chosen Qt platform (QT_QPA_PLATFORM, offscreen included), else
# it runs its offscreen self test, which draws its windows into build/ui-shots/run.
# `./run.sh stop` stops all five. QUIVEN_BUILD_DIR names another build folder; with
# QUIVEN_RUN_SKIP_BUILD=1 nothing is installed or built (the road test runs a built tree).
set -euo pipefail
cd "$(dirname "$0")"

build=${QUIVEN_BUILD_DIR:-$PWD/build}
run_dir=${QUIVEN_RUN_DIR:-$build/run}
export QUIVEN_SIM_SOCKET=${QUIVEN_SIM_SOCKET:-$run_dir/sim.sock}
export QUIVEN_SIM_ROOT=${QUIVEN_SIM_ROOT:-$run_dir/sim-root}
export QUIVEN_CLOUD_SOCKET=${QUIVEN_CLOUD_SOCKET:-$run_dir/cloud.sock}
# The log store of every program, the daemons' and their control commands' included.
export QUIVEN_LOG_DIR=$run_dir/log
environments=$run_dir/environments.json
sim=$build/sim/quiven-sim
cloud=$build/sim/cloud/quiven-cloud-mock
bin=$build/bin
utility_pid=$run_dir/quiven-utility.pid
programs=(quiven-utility quiven-status vorcast-service)

# The processes of this run folder's programs: by their executable and the defaults folder in
# their environment, so that another run folder's programs (or the user's own) are never touched.
run_pids() {
  local p name
  for p in /proc/[0-9]*; do
    for name in "$@"; do
      if [ "$p/exe" -ef "$bin/$name" ] && grep -qzxF "QUIVEN_DEFAULTS_DIR=$run_dir/defaults" "$p/environ" 2>/dev/null; then
        echo "${p#/proc/}"
      fi
    done
  done
}

if [ "${1:-}" = "stop" ]; then
  for name in "${programs[@]}"; do
    pids=$(run_pids "$name")
    if [ -z "$pids" ]; then echo "run.sh: $name was not running"; continue; fi
    kill $pids 2>/dev/null || true
    echo "run.sh: stopped $name"
  done
  for _ in $(seq 1 50); do
    [ -z "$(run_pids "${programs[@]}")" ] && break
    sleep 0.1
  done
  pids=$(run_pids "${programs[@]}")
  if [ -n "$pids" ]; then kill -KILL $pids 2>/dev/null || true; echo "run.sh: killed what did not stop: $pids"; fi
  rm -f "$utility_pid"
  if [ -x "$cloud" ] && "$cloud" stop >/dev/null 2>&1; then echo "run.sh: stopped quiven-cloud-mock"; else echo "run.sh: quiven-cloud-mock was not running"; fi
  if [ -x "$sim" ] && "$sim" stop >/dev/null 2>&1; then echo "run.sh: stopped quiven-sim"; else echo "run.sh: quiven-sim was not running"; fi
  exit 0
fi

if [ "${QUIVEN_RUN_SKIP_BUILD:-0}" != 1 ]; then
  ./scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
mkdir -p "$run_dir"
chmod 700 "$run_dir"

# Every program's own folders, all under the run folder, the runtime folder (the agent's socket)
# too: the display's and the session bus's sockets, which are named relative to the user's
# runtime folder, are pinned to their full paths first.
runtime=$run_dir/runtime
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "$XDG_RUNTIME_DIR" != "$runtime" ]; then
  if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ]; then
    export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
  fi
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  fi
fi
mkdir -p "$runtime"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
export QUIVEN_CLOUD_ENVIRONMENTS=$environments
export QUIVEN_DEFAULTS_DIR=$run_dir/defaults
export QUIVEN_KEYCHAIN_DIR=$run_dir/keychain
export QUIVEN_APP_SUPPORT_DIR=$run_dir/support
export XDG_CONFIG_HOME=$run_dir/config
# The user's service manager reads no unit of the run folder (and one of the same name that an
# installed package brings is not this build's): the agent starts as a background program.
export QUIVEN_SYSTEMCTL=${QUIVEN_SYSTEMCTL:-$(command -v false)}
# The format and icon scripts' disk tool and the host's system profiler: the stand-in's.
export QUIVEN_DISK_TOOL=$sim
export QUIVEN_SYSTEM_PROFILER=$build/sim/quiven-system-profiler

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
  nohup "$cloud" serve --tls --auth-port 0 --api-port 0 --socket "$QUIVEN_CLOUD_SOCKET" --state-dir "$run_dir/cloud-state" \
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

# A login starts what an earlier run registered (and the user left enabled); quiven Utility then
# finds both enabled and leaves them be.
start_companion() {  # <program> <registration file>
  local name=$1 entry=$2
  [ -f "$entry" ] || return 0
  if grep -qE '^(Hidden=true|X-GNOME-Autostart-enabled=false)' "$entry"; then return 0; fi
  if [ -n "$(run_pids "$name")" ]; then echo "run.sh: $name already running"; return 0; fi
  nohup "$bin/$name" >>"$run_dir/$name.log" 2>&1 &
  echo "run.sh: started $name, registered by an earlier run (log $run_dir/$name.log)"
}
start_companion vorcast-service "$XDG_CONFIG_HOME/systemd/user/com.quiven.VorcastService.agent.service"
start_companion quiven-status "$XDG_CONFIG_HOME/autostart/com.quiven.app.login.desktop"

utility=$bin/quiven-utility
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  if [ -n "$(run_pids quiven-utility)" ]; then
    echo "run.sh: quiven-utility already running"
  else
    nohup "$utility" >"$run_dir/quiven-utility.log" 2>&1 &
    echo $! >"$utility_pid"
    echo "run.sh: started quiven-utility (log $run_dir/quiven-utility.log); it starts quiven Status and"
    echo "run.sh: vorcast-service (logs in $QUIVEN_LOG_DIR); stop everything with ./run.sh stop"
  fi
else
  shots=$build/ui-shots/run
  echo "run.sh: no display: quiven-utility runs its self test offscreen"
  if QT_QPA_PLATFORM=offscreen "$utility" -selfTest "$shots" 2>"$run_dir/quiven-utility.log" | sed 's/^selfTest: wrote /run.sh: picture /'; then
    echo "run.sh: quiven-utility's self test passed; quiven Status and vorcast-service go on; stop all with ./run.sh stop"
  else
    echo "run.sh: quiven-utility's self test failed (log $run_dir/quiven-utility.log)"; exit 1
  fi
fi
