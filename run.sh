#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts what exists so far.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
started=()
echo "run.sh: built; started: ${started[*]:-nothing yet (no programs exist)}"
