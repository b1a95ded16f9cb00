#!/usr/bin/env bash
# Checks the test programs made of several folders' test programs (the build writes them to
# test-programs.txt) for what joining them can silently break:
#  - one name with external linkage defined in two objects of one program with different sizes
#    (two classes or inline functions of one name: the linker keeps one, the one-definition rule
#    is broken and one side runs the other's code);
#  - one gtest suite in two members' sources with a fixture class of that name defined in a
#    source file of each (two fixtures of one suite).
# Usage: scripts/check-merged-programs.sh [BUILD_DIR]   (exit 1 on a finding)
# Run it on the main build: there one definition compiles to the same size in every object. Under
# clang's sanitizers at -O0 it does not (the batches of one unjoined program already differ), and
# the sanitizer build's joined programs are made of the same sources as the main build's.
set -euo pipefail
dir=${1:-build}
list="$dir/test-programs.txt"
[ -f "$list" ] || { echo "check-merged-programs: no $list" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
programs=0
while read -r program bindir members; do
  [ -n "$program" ] || continue
  programs=$((programs + 1))
  objdir="$dir/$bindir/CMakeFiles/$program.dir"
  if [ ! -d "$objdir" ]; then
    echo "$program: not built ($objdir)" >&2
    status=1
    continue
  fi
  # Weak and unique definitions with their sizes, one line per object.
  findings=$(find "$objdir" -name '*.o' -print0 | xargs -0 -n1 sh -c 'nm -S --defined-only "$0" 2>/dev/null | awk -v obj="$0" "NF >= 4 && \$3 ~ /^[WVu]\$/ { size = \$2; \$1 = \$2 = \$3 = \"\"; sub(/^ +/, \"\"); print size \"\t\" \$0 \"\t\" obj }"' \
    | sort -t$'\t' -k2,2 -k1,1 -u \
    | awk -F'\t' '{ n[$2]++; sizes[$2] = sizes[$2] " " $1 } END { for (s in n) if (n[s] > 1) print s " (sizes" sizes[s] ")" }')
  if [ -n "$findings" ]; then
    echo "$program: names defined with different sizes:"
    echo "$findings" | c++filt | sed 's/^/  /'
    status=1
  fi
  # Suites in more than one member, and where their fixture classes are defined.
  suites=$(for member in $members; do
      srcs=$(sed -n "s/^$member //p" "$dir/test-sources.txt" | tr ' ' '\n')
      for src in $srcs; do
        [ -f "$src" ] || continue
        { grep -ohE '^\s*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*[A-Za-z0-9_]+' "$src" || true; } \
          | sed -E 's/.*\(\s*//' | sed "s|\$| $member|"
      done
    done | sort -u | awk '{ m[$1] = m[$1] " " $2; n[$1]++ } END { for (s in n) if (n[s] > 1) print s m[s] }')
  while read -r suite rest; do
    [ -n "$suite" ] || continue
    defined=0
    for member in $rest; do
      srcs=$(sed -n "s/^$member //p" "$dir/test-sources.txt" | tr ' ' '\n' | grep -E '\.(cpp|cc|cxx)$' || true)
      if [ -n "$srcs" ] && grep -qE "^\s*(class|struct)\s+$suite\b[^;]*$" $srcs 2>/dev/null; then
        defined=$((defined + 1))
      fi
    done
    if [ "$defined" -gt 1 ]; then
      echo "$program: suite $suite has a fixture of its own in more than one member:$rest"
      status=1
    fi
  done <<<"$suites"
done <"$list"
echo "check-merged-programs: $programs joined programs checked"
exit $status
