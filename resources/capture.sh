#!/bin/sh
# Diagnostic capture of this host: facts about the system, the programs' log store and the
# stand-in driver's state, written as one gzip-compressed tar archive to the path given as the
# only argument. Exits 0 when the archive is complete; it is never left half-written. Keychain
# and preference files are not collected.
set -u
umask 077

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
    echo "usage: capture.sh ARCHIVE" >&2
    exit 2
fi
archive=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/quiven-capture.XXXXXX") || exit 1
partial="$archive.partial.$$"
trap 'rm -rf "$work"; rm -f "$partial"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
dir="$work/capture"
mkdir "$dir" "$dir/log" || exit 1

uname -a >"$dir/uname.txt" 2>&1
if [ -r /etc/os-release ]; then
    cp /etc/os-release "$dir/os-release.txt"
else
    echo "no /etc/os-release" >"$dir/os-release.txt"
fi
cat /proc/self/mounts >"$dir/mounts.txt" 2>&1

# The unified-log store of our programs, where they write it.
if [ -n "${QUIVEN_LOG_DIR:-}" ]; then
    store=$QUIVEN_LOG_DIR
elif [ -n "${XDG_STATE_HOME:-}" ]; then
    store=$XDG_STATE_HOME/quiven/log
else
    store=${HOME:-/nonexistent}/.local/state/quiven/log
fi
for f in "$store"/unified.1.jsonl "$store"/unified.jsonl; do
    if [ -f "$f" ]; then
        cp "$f" "$dir/log/" || echo "cannot copy $f" >&2
    fi
done

# The stand-in driver's view of devices, disks and volumes (it holds no secrets).
tool=${QUIVEN_SIM_TOOL:-quiven-sim}
if command -v "$tool" >/dev/null 2>&1; then
    "$tool" state >"$dir/sim-state.json" 2>"$dir/sim-state.err" || echo "$tool state failed" >&2
    [ -s "$dir/sim-state.err" ] || rm -f "$dir/sim-state.err"
else
    echo "$tool not found" >"$dir/sim-state.err"
fi

if ! tar -czf "$partial" -C "$work" capture; then
    echo "cannot write $archive" >&2
    exit 1
fi
mv -f "$partial" "$archive" || exit 1
echo "capture written to $archive"
exit 0
