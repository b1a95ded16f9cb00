#!/usr/bin/env bash
# The library folders of src/ are layers. Every folder below src/ with a CMakeLists.txt and
# sources of its own is a library folder; the table below gives each one a floor, through its own row or the row of the
# nearest folder above it. A library folder may include from its own floor and the floors below,
# never from a higher one, and the includes between library folders form no cycle. sim/ may
# include only src/platform, src/maker, src/driver, src/label/engine and the record headers it shares with the
# product (listed below); tests/, bench/ and tools/ may include anything; src/ includes nothing
# from them. A failure names the file, the line and the include.
#
#   scripts/check-layers.sh [--root DIR]     exit 0: the tree keeps its layers; 1: it does not
#
# A change of floors or an exception is a change of this table, in its own commit, with the
# reason on its row.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--root" ] && [ -n "${2:-}" ]; then
  root=$(cd "$2" && pwd)
elif [ $# -ne 0 ]; then
  echo "usage: scripts/check-layers.sh [--root DIR]" >&2
  exit 2
fi

command -v python3 >/dev/null 2>&1 || { echo "check-layers: python3 is needed" >&2; exit 2; }

exec python3 - "$root" <<'PY'
import os
import re
import sys

# floor  folder                      why it stands there
FLOORS = """
0   src/platform                 our stand-ins for the platform's services; they know nothing of the product
1   src/maker                    the document, tree and heap libraries the driver library is written over
2   src/driver                   the driver command library (C-style), over the user client's request record in src/platform/iokit
2   src/libdrel                  the pass-through library, its own product over the heap library
2   src/common                   small services every program shares (the process runner, notification content)
3   src/foundation/json          the typed JSON helper, which the security package's records are read with
3   src/security                 keychain, dates, JSON values, keys and tokens
3   src/label/engine             the label renderer's C-style engine (pixmaps, fonts, text, QR), over the maker's libraries and the driver library's messages and base64
4   src/faults                   the fault records, which the log pages carry
4   src/telemetry/client         the telemetry event records: the cloud's watch-list frames carry them, so they stand below the cloud
5   src/logpages                 the device's log-page records
6   src/foundation               the app foundation: logger, preferences, host and driver information, ports, texts
6   src/update/notifications     the local notifications and their sender, over the platform's notification centre and the foundation's texts; the hand-over manager, the update checks and the applications post them
7   src/common/shell             the shell's registry, delegate surface and password rule, over the foundation's texts; the models reach it
7   src/foundation/alert         the alert record and its presenter interface (over the logger), which models raise
7   src/device/api               what the device layer needs of its owner: the owner interface, the errors and changes it reports, the UserInterface it hands out
7   src/faults/messages          the fault message files and their texts
7   src/onboarding/passkey       the passkey progress panel's model, which the provisioning service shows progress through and the onboarding manager (above that service) leaves alone
7   src/faults/window            the fault window's model
7   src/handoff                  the hand-over records and manager, which the device client drives and the driver client serves
7   src/telemetry/logs/core      the log service's class and its forced captures, which the driver client starts
7   src/cloud                    the cloud client: core, records, typed API, sign-in, firmware catalogue, web socket
7   src/telemetry/client/api     the devices API client: its requests go through the cloud client core, beside the cloud's other clients
8   src/account                  the account records, its keychain store, the registration status and the account manager, which the device client holds
8   src/security/kelvora         stays in the security package it belongs to, one floor above the cloud: its manager fetches organisation keys through the cloud API
8   src/faults/manager           the faults manager, which reads the registration status of the devices
8   src/telemetry/queue          the telemetry agent's event queue and its store, over the devices API client and the cloud's records
9   src/device                   the device client and the storage devices
10  src/driverclient             the driver client, and the registration service's interface that it calls
11  src/account/identity         the device cloud identity, over the driver client
11  src/account/registration     the registration service, over the driver client
11  src/account/provisioning     the provisioning service, over the driver client and Kelvora
11  src/telemetry/logs           the user's log captures, over the driver client and the alerts
11  src/telemetry/senders        the telemetry senders and the first power-on report, over the device identity, the account manager and the driver client
11  src/onboarding               the onboarding models and manager, over the provisioning, registration and update models
11  src/label/service            the label engine's model and its layout service on the application's side (layouts, grid records, JSON files, widget sizes, the device's label resources and commands), over the renderer and the driver client
11  src/update                   the update models
12  src/ui                       every view and the UI kit (Qt Widgets)
12  src/ui/shell                 the main window, its toolbar and the main view controller, over every tab's views
12  src/ui/usage/core            the usage view's records and rules: widget-free, over the driver client, with the kit palette's colours
12  src/ui/label/core            the Label tab's model: widget-free, over the label layout service and the driver client
13  src/apps                     the programs' main()s, thin over the libraries
"""

# What sim/ shares with the product besides src/platform, src/maker and src/driver: one layout on
# both sides of the wire. The label engine too: the portable device draws its own label with the
# renderer the host previews with (it stands on floor 3, over those three alone).
SIM_FLOORS = ("src/platform/", "src/maker/", "src/driver/", "src/label/engine/")
SIM_SHARED = {
    "src/libdrel/drel.h",              # the hidden channel's record
    "src/libdrel/drel_capsule.h",      # the capsule the device reads from it
    "src/security/Rfc3339.h",          # the mock cloud writes its dates as the client reads them
    "src/telemetry/client/DCSMVorcastEvent.h",  # the mock cloud decodes the events the client sends
    "src/telemetry/client/VorcastEventDecoder.h",
}

root = sys.argv[1]
os.chdir(root)

rows = {}
for line in FLOORS.strip().splitlines():
    floor, folder, *_ = line.split(None, 2)
    rows[folder] = int(floor)

SOURCE = re.compile(r"\.(h|hh|hpp|c|cc|cpp|cxx|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')

def walk(top):
    for d, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            yield d, f

# A folder whose CMakeLists.txt only adds the folders below it holds no library of its own.
folders = {}
for d, f in walk("src"):
    folders.setdefault(d, set()).add(f)
libraries = sorted(d for d, names in folders.items()
                   if d != "src" and "CMakeLists.txt" in names and any(SOURCE.search(n) for n in names))

def library_of(path):
    best = None
    for lib in libraries:
        if path.startswith(lib + "/") and (best is None or len(lib) > len(best)):
            best = lib
    return best

def floor_of(lib):
    folder = lib
    while folder and folder != "src":
        if folder in rows:
            return rows[folder]
        folder = os.path.dirname(folder)
    return None

def resolve(including_dir, name):
    for candidate in (os.path.join("src", name), name, os.path.join(including_dir, name)):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(candidate):
            return candidate
    return None

failures = []
unlisted = sorted(lib for lib in libraries if floor_of(lib) is None)
for lib in unlisted:
    failures.append(f"{lib}: a library folder without a floor: give it (or a folder above it) a row in scripts/check-layers.sh")

edges = {}  # (from library, to library) -> first "file:line includes ..." seen
for top in ("src", "sim"):
    for d, f in walk(top):
        if not SOURCE.search(f):
            continue
        path = os.path.join(d, f)
        try:
            lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
        except OSError:
            continue
        for number, text in enumerate(lines, 1):
            m = INCLUDE.match(text)
            if not m:
                continue
            target = resolve(d, m.group(1))
            if target is None:
                continue  # a system or generated header
            where = f'{path}:{number} includes "{m.group(1)}"'
            if top == "sim":
                if target.startswith("src/") and not target.startswith(SIM_FLOORS) and target not in SIM_SHARED:
                    failures.append(f"{where}: sim/ may include only src/platform, src/maker, src/driver, src/label/engine and the shared record headers")
                continue
            if not target.startswith("src/"):
                failures.append(f"{where}: src/ includes nothing from {target.split('/')[0]}/")
                continue
            source_lib, target_lib = library_of(path), library_of(target)
            if source_lib is None or target_lib is None or source_lib == target_lib:
                continue
            fs, ft = floor_of(source_lib), floor_of(target_lib)
            if fs is None or ft is None:
                continue  # reported above
            if ft > fs:
                failures.append(f"{where}: {source_lib} (floor {fs}) reaches up to {target_lib} (floor {ft})")
            edges.setdefault((source_lib, target_lib), where)

# Cycles among library folders (only same-floor includes can still form one).
graph = {}
for a, b in edges:
    graph.setdefault(a, []).append(b)
state = {}
stack = []
cycles = []

def visit(node):
    state[node] = 1
    stack.append(node)
    for nxt in sorted(graph.get(node, [])):
        if state.get(nxt) == 1:
            cycles.append(stack[stack.index(nxt):] + [nxt])
        elif nxt not in state:
            visit(nxt)
    stack.pop()
    state[node] = 2

sys.setrecursionlimit(10000)
for node in sorted(graph):
    if node not in state:
        visit(node)
for cycle in cycles:
    steps = "; ".join(edges[(a, b)] for a, b in zip(cycle, cycle[1:]))
    failures.append(f"cycle: {' -> '.join(cycle)} ({steps})")

for failure in failures:
    print(f"check-layers: {failure}")
if failures:
    print(f"check-layers: {len(failures)} problem(s) in {len(libraries)} library folders")
    sys.exit(1)
print(f"check-layers: {len(libraries)} library folders keep their floors, no cycle")
PY
