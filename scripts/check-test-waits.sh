#!/usr/bin/env bash
# Tests wait on conditions, never a fixed time: a fixed sleep passes on an idle machine and fails
# beside other work. No C++ source under tests/ sleeps (std::this_thread::sleep_for or
# sleep_until, sleep, usleep, nanosleep, QThread's sleeps, QTest::qWait or qSleep) but the wait
# helper, tests/support/WaitUntil.h, which asks its condition again a step at a time. A failure
# names the file, the line and the call. (Sleeps in the shell scripts a test writes for a fake
# program are what that program does, not a wait of the test.)
#
#   scripts/check-test-waits.sh [--root DIR]     exit 0: no test sleeps; 1: some do
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--root" ] && [ -n "${2:-}" ]; then
  root=$(cd "$2" && pwd)
elif [ $# -ne 0 ]; then
  echo "usage: scripts/check-test-waits.sh [--root DIR]" >&2
  exit 2
fi

# The helpers that may sleep, a step of a wait on a condition each.
helpers=(tests/support/WaitUntil.h)

cd "$root"
pattern='(\bsleep_for|\bsleep_until|(^|[^[:alnum:]_])(::)?u?sleep|\bnanosleep|QThread::(m|u)?sleep|\bqWait|\bqSleep)[[:space:]]*\('
found=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.cc' --include='*.hpp' "$pattern" tests || true)
for helper in "${helpers[@]}"; do
  found=$(grep -v "^$helper:" <<<"$found" || true)
done
if [ -n "$found" ]; then
  while IFS= read -r line; do
    echo "check-test-waits: ${line%%:*}:$(cut -d: -f2 <<<"$line") sleeps a fixed time: $(cut -d: -f3- <<<"$line" | sed 's/^[[:space:]]*//')"
  done <<<"$found"
  echo "check-test-waits: wait on the condition instead (tests/support/WaitUntil.h)"
  exit 1
fi
echo "check-test-waits: no test sleeps a fixed time; the waits are on conditions"
