#!/usr/bin/env bash
# Installs what is missing, checks the layers, builds and runs every test: the main build, then
# one clang build that holds both the sanitizer build of the tests that handle untrusted bytes and
# the bounded fuzz runs. Each test program is built and run in one of the two (the rule is in
# cmake/Quiven.cmake, at QUIVEN_SUITE); the libraries are built in both. A compiler warning in
# either build fails the run, named in the output (each build's output stays in its build.log).
# The summary gives each suite's build and test seconds, so the trend stays visible.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh || { echo "test.sh: installing dependencies failed"; exit 1; }

# The layers first: an include that reaches up fails the run before anything is built.
if ! ./scripts/check-layers.sh; then
  echo "test.sh: the layer check failed"; exit 1
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
summaries=()
warned=()
status=0

# run_suite <name> <build-dir> <cmake args...>
run_suite() {
  local name=$1 dir=$2; shift 2
  local t0 t1 t2 line
  echo "== $name: configure and build ($dir)"
  mkdir -p "$dir"
  t0=$(date +%s)
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"; echo "test.sh: $name: configure failed"; status=1; return
  fi
  # The build's output is kept: a compiler warning in it fails the run. The compiler cache replays
  # the warnings of the objects it serves, so a warm build shows them as a cold one does.
  cmake --build "$dir" -j "$jobs" 2>&1 | tee "$dir/build.log"
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then
    echo "test.sh: $name: build failed"; status=1; return
  fi
  local warnings
  warnings=$(grep -E ': warning: ' "$dir/build.log" | sort -u)
  if [ -n "$warnings" ]; then
    echo "test.sh: $name: the build printed $(wc -l <<<"$warnings") warning(s) (all in $dir/build.log):"
    sed 's/^/  /' <<<"$warnings"
    warned+=("$name")
    status=1
  fi
  t1=$(date +%s)
  echo "== $name: ctest"
  local log="$dir/ctest.log"
  local runner=()
  if command -v dbus-run-session >/dev/null 2>&1; then runner=(dbus-run-session --); fi
  "${runner[@]}" ctest --test-dir "$dir" -j "$jobs" --timeout 600 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  t2=$(date +%s)
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    summaries+=("$name: $line (build $((t1 - t0)) s, tests $((t2 - t1)) s)")
  fi
  if [ "$rc" -ne 0 ]; then status=1; fi
}

run_suite main build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEN_SUITE=main
if command -v clang++-16 >/dev/null 2>&1; then
  # Without precompiled headers: clang writes the folder of the clone that made one into it, so
  # no object built on it would serve a clone in another folder from the compiler cache.
  run_suite check build/check -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEN_SANITIZE=ON -DQUIVEN_FUZZ=ON \
    -DQUIVEN_PCH=OFF -DQUIVEN_DEBUG_MENU=OFF -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
else
  echo "test.sh: clang++-16 not found, fuzz runs skipped (their seeds are replayed in the sanitizer build)"
  run_suite sanitize build/asan -DCMAKE_BUILD_TYPE=Debug -DQUIVEN_SANITIZE=ON
fi

echo
echo "== summary"
passed=0; failed=0
for s in "${summaries[@]}"; do
  echo "  $s"
  f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$s")
  t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$s")
  failed=$((failed + f)); passed=$((passed + t - f))
done
echo "$passed passed, $failed failed"
if [ ${#warned[@]} -gt 0 ]; then echo "compiler warnings in: ${warned[*]} (see each suite's build.log)"; fi
exit $status
