# Sourced by the tests of the tree's check scripts, which set $check (the script) and $work (the
# scratch copy) and count $failures.
# expect NAME STATUS PATTERN [ROOT]: the check's exit status on ROOT (the copy unless given) and a
# line of its output.
expect() {
  local name=$1 want=$2 pattern=$3 at=${4:-$work} out status
  out=$("$check" --root "$at" 2>&1); status=$?
  if [ "$status" -ne "$want" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $status (wanted $want), output:"; echo "$out" | head -n 20
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
