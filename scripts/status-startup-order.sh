#!/usr/bin/env bash
# Writes the start-up order of quiven Status's code (src/apps/status/startup-order.txt): the
# functions of bin/quiven-status that a signed-in launch runs, taken from the memory bench's own
# launch (status_rss_bench, one round) run under callgrind, one symbol a line. The program's link
# lays these functions side by side at the start of its code, so that the pages a launch touches
# (and the neighbours the kernel maps with each fault) hold little else: quiven Status stays
# resident all session long. Run it again, and commit the list, when what the launch runs has
# changed much; a function missing from the list only lies elsewhere, and a name the program no
# longer has is skipped by the link.
#   scripts/status-startup-order.sh [BUILD_DIR]     default build (with status_rss_bench built)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
out=src/apps/status/startup-order.txt
command -v valgrind >/dev/null || { echo "status-startup-order: needs valgrind" >&2; exit 1; }
[ -x "$dir/bench/status_rss_bench" ] || { echo "status-startup-order: build status_rss_bench in $dir first" >&2; exit 1; }
# The tray needs a session bus; a shell without one gets a bus of its own for the run.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QUIVEN_BENCH_STATUS_WRAPPER="valgrind --tool=callgrind --demangle=no --callgrind-out-file=$work/callgrind.%p" \
  "$dir/bench/status_rss_bench" --benchmark_min_time=0 >"$work/bench.log" 2>&1 \
  || { cat "$work/bench.log" >&2; exit 1; }

# Callgrind writes each object and function name once, with a number that later lines use alone
# (ob/cob share one table, fn/cfn another). The functions are kept in the order the profile
# first names them, those of the program itself only; a recursion level's suffix ('2) is not part
# of the symbol.
python3 - "$work" "$out" <<'PY'
import glob, os, re, sys

work, out = sys.argv[1:3]
entry = re.compile(r"^(ob|cob|fn|cfn)=\((\d+)\)(?: (.*))?$")
symbol = re.compile(r"^[A-Za-z_.$][\w.$@]*$")
names, seen = [], set()
for path in sorted(glob.glob(os.path.join(work, "callgrind.*"))):
    objects, functions, current = {}, {}, None
    with open(path, errors="replace") as f:
        for line in f:
            m = entry.match(line.rstrip("\n"))
            if not m:
                continue
            kind, key, name = m.groups()
            table = objects if kind in ("ob", "cob") else functions
            if name is not None:
                table[key] = name
            if kind == "ob":
                current = objects.get(key)
            elif kind == "fn" and current and os.path.basename(current) == "quiven-status":
                fn = re.sub(r"'\d+$", "", functions.get(key, ""))
                if symbol.match(fn) and fn not in seen:
                    seen.add(fn)
                    names.append(fn)
if not names:
    sys.exit("status-startup-order: the profile names no function of quiven-status")
with open(out, "w") as f:
    f.write("".join(n + "\n" for n in names))
print(f"status-startup-order: {len(names)} functions -> {out}")
PY
