#!/usr/bin/env bash
# Each top folder of src/ is one floor of the layers, given by its row in the table below. A
# library folder (a folder below src/ with a CMakeLists.txt and sources of its own) stands on the
# floor of its top folder. It may include from its own floor and the floors below, never from a
# higher one; the includes between top folders form no cycle, nor do those between library
# folders. sim/ may include only src/platform, src/maker, src/driver, src/labelengine and the record
# headers it shares with the product (listed below); tests/, bench/ and tools/ may include
# anything; src/ includes nothing from them. A failure names the file, the line and the include.
#
#   scripts/check-layers.sh [--root DIR]     exit 0: the tree keeps its layers; 1: it does not
#
# A change of floors is a change of this table, in its own commit, with the reason on its row.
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

# floor  top folder            why it stands there
FLOORS = """
0   src/platform             our stand-ins for the platform's services; they know nothing of the product
1   src/maker                the document, balanced-tree and heap libraries the driver library is written over
2   src/driver               the driver command library (C-style), over the user client's request record in src/platform
2   src/libdrel              the pass-through library, its own product over the heap library
2   src/common               small services every program shares: the process runner, notification content
3   src/json                 the typed JSON helper, which the security records are read with
3   src/security             keychain, dates, JSON values, keys, tokens, links
3   src/labelengine          the label renderer (pixmaps, fonts, text, QR), over the maker's libraries and the driver library
4   src/faults               the fault records, which the log pages carry
4   src/telemetryevents      the telemetry event records, which the cloud's watch-list frames carry
5   src/logpages             the device's log-page records
6   src/foundation           the app foundation: logger, preferences, host and driver information, ports, texts
6   src/notifications        the local notifications and their sender, over the foundation's texts
7   src/alert                the alert record and its presenter interface, which models raise
7   src/shell                the shell's registry, delegate surface and password rule, which the models reach
7   src/deviceapi            what the device layer needs of its owner: the owner interface, its errors and changes
7   src/faultwindow          the fault messages and the fault window's model
7   src/passkey              the passkey progress panel's model, which the provisioning shows progress through
7   src/handoff              the hand-over records and manager, which the device client drives
7   src/logcapture           what a diagnostic capture is, and where the driver client hands its forced captures
7   src/cloud                the cloud client: core, records, typed APIs, sign-in, firmware catalogue, web socket
8   src/account              the account records, its keychain store, the registration status and the account manager
8   src/kelvora              the organisation keys, fetched through the cloud API
8   src/faultsmanager        the faults manager, which reads the devices' registration status
8   src/eventqueue           the telemetry agent's event queue and its store, over the devices API client
9   src/device               the device client and the storage devices
10  src/driverclient         the driver client, and the registration service's interface that it calls
11  src/deviceaccount        the device's cloud identity, registration and provisioning, over the driver client
11  src/telemetry            the log service, the user's log captures and the telemetry senders, over the driver client
11  src/onboarding           the onboarding models and manager, over the provisioning, registration and update models
11  src/label                the label's model and layout service on the application's side, over the driver client
11  src/update               the update models, over the device identity
12  src/ui                   every view and the UI kit (Qt Widgets)
13  src/apps                 the programs: their main()s and the libraries only one program uses
"""

# What sim/ shares with the product besides src/platform, src/maker and src/driver: one layout on
# both sides of the wire. The label renderer too: the portable device draws its own label with the
# renderer the host previews with.
SIM_FLOORS = ("src/platform/", "src/maker/", "src/driver/", "src/labelengine/")
SIM_SHARED = {
    "src/libdrel/drel.h",              # the hidden channel's record
    "src/libdrel/drel_capsule.h",      # the capsule the device reads from it
    "src/security/Rfc3339.h",          # the mock cloud writes its dates as the client reads them
    "src/telemetryevents/DCSMVorcastEvent.h",  # the mock cloud decodes the events the client sends
    "src/telemetryevents/VorcastEventDecoder.h",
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

def top_of(path):
    return "/".join(path.split("/")[:2])

def floor_of(lib):
    return rows.get(top_of(lib))

def resolve(including_dir, name):
    for candidate in (os.path.join("src", name), name, os.path.join(including_dir, name)):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(candidate):
            return candidate
    return None

failures = []
for folder in sorted(rows):
    if folder.count("/") != 1:
        failures.append(f"{folder}: a row for a folder below a top folder: a top folder is one floor, so the row goes to its top folder")
    elif not os.path.isdir(folder):
        failures.append(f"{folder}: a row for a folder that does not exist")
unlisted = sorted({top_of(lib) for lib in libraries if floor_of(lib) is None})
for top in unlisted:
    failures.append(f"{top}: a top folder without a floor: give it a row in scripts/check-layers.sh")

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
                    failures.append(f"{where}: sim/ may include only src/platform, src/maker, src/driver, src/labelengine and the shared record headers")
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

def cycles_of(edges):
    graph = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
    state, stack, found = {}, [], []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, [])):
            if state.get(nxt) == 1:
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found

sys.setrecursionlimit(10000)
# Between top folders first (only same-floor includes can still form one), then between the
# library folders inside one top folder.
top_edges = {}
for (a, b), where in edges.items():
    if top_of(a) != top_of(b):
        top_edges.setdefault((top_of(a), top_of(b)), where)
for cycle in cycles_of(top_edges):
    steps = "; ".join(top_edges[(a, b)] for a, b in zip(cycle, cycle[1:]))
    failures.append(f"cycle between top folders: {' -> '.join(cycle)} ({steps})")
for cycle in cycles_of(edges):
    if len({top_of(lib) for lib in cycle}) == 1:
        steps = "; ".join(edges[(a, b)] for a, b in zip(cycle, cycle[1:]))
        failures.append(f"cycle: {' -> '.join(cycle)} ({steps})")

for failure in failures:
    print(f"check-layers: {failure}")
if failures:
    print(f"check-layers: {len(failures)} problem(s) in {len(rows)} top folders, {len(libraries)} library folders")
    sys.exit(1)
print(f"check-layers: {len(rows)} top folders, one floor each; {len(libraries)} library folders keep their floors, no cycle")
PY
