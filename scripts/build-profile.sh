#!/usr/bin/env bash
# Reads a build folder's .ninja_log and prints what the build cost: the seconds spent compiling
# and linking (summed over the steps, so processor-bound seconds rather than wall time) and the
# slowest steps. Usage: scripts/build-profile.sh [BUILD_DIR] [COUNT]   (defaults: build, 20)
set -euo pipefail
dir=${1:-build}
count=${2:-20}
log="$dir/.ninja_log"
[ -f "$log" ] || { echo "build-profile: no $log" >&2; exit 1; }

steps=$(mktemp)
trap 'rm -f "$steps"' EXIT

# A step that writes several outputs appears once per output with the same times and hash, and a
# target built again later appears again: keep each target's last entry, then each step once.
awk '
  /^#/ { next }
  NF >= 5 { start[$4] = $1; end[$4] = $2; hash[$4] = $5 }
  END {
    for (t in start) {
      key = start[t] "/" end[t] "/" hash[t]
      if (key in seen) continue
      seen[key] = 1
      if (t ~ /\.(o|obj|gch|pch)$/) kind = "compile"
      else if (t ~ /\.(a|so)(\.[0-9.]+)?$/ || t !~ /\.[A-Za-z]+$/) kind = "link"
      else kind = "other"
      printf "%d\t%s\t%s\n", end[t] - start[t], kind, t
    }
  }' "$log" | sort -rn >"$steps"

awk -F'\t' '
  { ms[$2] += $1; n[$2]++; all += $1 }
  END {
    printf "compile: %8.1f s in %d steps\n", ms["compile"] / 1000, n["compile"]
    printf "link:    %8.1f s in %d steps\n", ms["link"] / 1000, n["link"]
    if (n["other"]) printf "other:   %8.1f s in %d steps\n", ms["other"] / 1000, n["other"]
    printf "total:   %8.1f s\n", all / 1000
  }' "$steps"
echo "slowest $count steps:"
head -n "$count" "$steps" | awk -F'\t' '{ printf "  %7.1f s  %-7s %s\n", $1 / 1000, $2, $3 }'
