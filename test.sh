#!/usr/bin/env bash
# Installs what is missing, checks the layers, builds and runs every test: the main build, then
# one clang build that holds both the sanitizer build of the tests that handle untrusted bytes and
# the bounded fuzz runs, built while the main build's tests run. Each test program is built and
# run in one of the two (the rule is in cmake/Quiven.cmake, at QUIVEN_SUITE); the libraries are
# built in both. A compiler warning in either build fails the run, named in the output (each
# build's output stays in its build.log). The summary gives each suite's build and test seconds,
# so the trend stays visible.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh || { echo "test.sh: installing dependencies failed"; exit 1; }

# The layers first: an include that reaches up fails the run before anything is built.
if ! ./scripts/check-layers.sh; then
  echo "test.sh: the layer check failed"; exit 1
fi
# No test sleeps a fixed time: it would pass here and fail on a loaded machine.
if ! ./scripts/check-test-waits.sh; then
  echo "test.sh: a test sleeps a fixed time"; exit 1
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
summaries=()
warned=()
skipped=()
leftovers=()
status=0

# A run leaves the machine as it found it. The tests run with a home, XDG folders and a temporary
# folder of the run's own, in a short folder of /tmp (sockets are made under them, and a socket's
# path has at most 108 bytes): ctest reads QUIVEN_TEST_ROOT for the home (cmake/Quiven.cmake) and
# QUIVEN_TEST_TMP for each test program's temporary folder. After each suite, what is left in the
# temporary folders and every process still running from the build or the run's folders fail the
# run, named; at the end, so does any change to the quiven files of the real home.
run_root=$(mktemp -d /tmp/qvXXXXXX) || { echo "test.sh: no temporary folder for the run"; exit 1; }
second_pid=""
trap 'stop_building; rm -rf "$run_root"' EXIT
build_root=$(pwd -P)

# The real home's files of this system (by name; a developer's other files change beside a run
# for their own reasons), with their times and sizes. The compiler cache is left out: builds
# write there by design.
home_listing() {
  find "$HOME" \( -path "$HOME/.cache/ccache" -o -path "$HOME/.claude" -o -path "$HOME/.cargo" \
      -o -path "$HOME/.rustup" -o -path "$HOME/.pyenv" -o -path "$HOME/.npm" \) -prune \
    -o \( -ipath '*quiven*' -o -ipath '*vorcast*' \) -printf '%P %T@ %s\n' 2>/dev/null | sort
}
home_before=$(home_listing)

# leftover_processes <folder...>: the processes still running whose program or working folder
# is in one of the folders, one "pid program" line each; those of the build running beside the
# tests (in $building) are not left over.
building=""
leftover_processes() {
  local pid exe cwd folder
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$pid" = "$$" ] && continue
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null)
    if [ -n "$building" ]; then
      case "$exe/" in "$building"/*) continue ;; esac
      case "$cwd/" in "$building"/*) continue ;; esac
    fi
    for folder in "$@"; do
      case "$exe/" in "$folder"/*) echo "$pid $exe"; continue 2 ;; esac
      case "$cwd/" in "$folder"/*) echo "$pid $exe (in $cwd)"; continue 2 ;; esac
    done
  done
}

# stop_building: stops the build running beside the tests, where the run ends before it.
stop_building() {
  [ -n "$building" ] || return 0
  local folder=$building pid
  building=""
  kill -TERM "$second_pid" 2>/dev/null
  for pid in $(leftover_processes "$folder" | cut -d' ' -f1); do kill -TERM "$pid" 2>/dev/null; done
}

# configure_and_build <build-dir> <show> <cmake args...>: a suite's configure and build. The
# build's output is kept in <build-dir>/build.log, and with show set to 1 it goes to the terminal
# too; a compiler warning in it fails the run. The compiler cache replays the warnings of the
# objects it serves, so a warm build shows them as a cold one does. With show set to 0 the suite is
# built beside another suite's tests, at the lowest priority (see below). Returns 2 if the
# configure failed, 1 if the build did.
configure_and_build() {
  local dir=$1 show=$2; shift 2
  local run=()
  [ "$show" = 1 ] || run=(nice -n 19)
  mkdir -p "$dir"
  "${run[@]}" cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || return 2
  if [ "$show" = 1 ]; then
    cmake --build "$dir" -j "$jobs" 2>&1 | tee "$dir/build.log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  else
    "${run[@]}" cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1 || return 1
  fi
}

# built <name> <build-dir> <status> <shown>: reports a suite's build (its failure, the warnings it
# printed); succeeds if the suite's tests can run. A build whose output was not shown shows what
# it printed but its progress lines when it failed.
built() {
  local name=$1 dir=$2 rc=$3 shown=$4
  if [ "$rc" -eq 2 ]; then
    cat "$dir/configure.log"; echo "test.sh: $name: configure failed"; status=1; return 1
  fi
  if [ "$rc" -ne 0 ]; then
    [ "$shown" = 1 ] || grep -vE '^\[[0-9]+/[0-9]+\] ' "$dir/build.log"
    echo "test.sh: $name: build failed"; status=1; return 1
  fi
  local warnings
  warnings=$(grep -E ': warning: ' "$dir/build.log" | sort -u)
  if [ -n "$warnings" ]; then
    echo "test.sh: $name: the build printed $(wc -l <<<"$warnings") warning(s) (all in $dir/build.log):"
    sed 's/^/  /' <<<"$warnings"
    warned+=("$name")
    status=1
  fi
}

# run_tests <name> <build-dir> <build seconds>: runs a built suite's tests, then checks what they
# left behind.
run_tests() {
  local name=$1 dir=$2 build_seconds=$3
  local t1 t2 line
  t1=$(date +%s)
  echo "== $name: ctest"
  local log="$dir/ctest.log" junit="$build_root/$dir/ctest-junit.xml"
  local runner=()
  if command -v dbus-run-session >/dev/null 2>&1; then runner=(dbus-run-session --); fi
  # The suite's own home and folders; the session bus's daemon gets them too.
  # One letter a suite: each byte of these paths is one less for a socket path below them.
  local root="$run_root/${name:0:1}"
  mkdir -p "$root/home/.config" "$root/home/.local/share" "$root/home/.local/state" "$root/home/.cache" \
    "$root/run" "$root/t"
  chmod 700 "$root/run"
  rm -f "$junit"
  # The JUnit file keeps each test's output (a skip's reason is in it), in full.
  env QUIVEN_TEST_ROOT="$root" QUIVEN_TEST_TMP="$root/t" TMPDIR="$root/t" HOME="$root/home" \
    XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share" \
    XDG_STATE_HOME="$root/home/.local/state" XDG_CACHE_HOME="$root/home/.cache" XDG_RUNTIME_DIR="$root/run" \
    "${runner[@]}" ctest --test-dir "$dir" -j "$jobs" --timeout 600 \
    --output-junit "$junit" --test-output-size-passed 1048576 --test-output-size-failed 1048576 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  t2=$(date +%s)
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    summaries+=("$name: $line (build $build_seconds s, tests $((t2 - t1)) s)")
  fi
  if [ "$rc" -ne 0 ]; then status=1; fi

  # Every skipped test with its reason; a reason the machine does not decide fails the run.
  if [ -f "$junit" ]; then
    local skips
    skips=$(python3 scripts/test-skips.py "$junit" tests/skip-reasons.txt)
    if [ $? -ne 0 ]; then
      echo "test.sh: $name: a test skipped for a reason that is not the machine's (tests/skip-reasons.txt)"
      status=1
    fi
    while IFS= read -r line; do
      [ -n "$line" ] && skipped+=("$name: $line")
    done <<<"$skips"
  else
    echo "test.sh: $name: ctest wrote no JUnit file ($junit)"; status=1
  fi

  # What the tests left in their temporary folders, by test program.
  local folder label entries
  for folder in "$root/t" "$root/t"/*/; do
    folder=${folder%/}
    [ -d "$folder" ] || continue
    if [ "$folder" = "$root/t" ]; then
      label="(a test without a folder of its own)"
      entries=$(find "$folder" -mindepth 1 -maxdepth 1 -regextype posix-extended ! -regex '.*/[0-9a-f]{8}' -printf '%f\n' | sort)
    else
      label=$(cat "$root/t.index/${folder##*/}" 2>/dev/null || echo "${folder##*/}")
      entries=$(find "$folder" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
    fi
    if [ -n "$entries" ]; then
      leftovers+=("$name: $label left $(wc -l <<<"$entries") entries in its temporary folder: $(head -n 5 <<<"$entries" | tr '\n' ' ')")
      status=1
    fi
  done

  # No process of the suite outlives it: named, failed and stopped.
  local procs pid
  procs=$(leftover_processes "$build_root/$dir" "$root")
  if [ -n "$procs" ]; then
    while IFS= read -r line; do leftovers+=("$name: a process outlived its test: $line"); done <<<"$procs"
    status=1
    for pid in $(cut -d' ' -f1 <<<"$procs"); do kill -TERM "$pid" 2>/dev/null; done
    sleep 2
    for pid in $(cut -d' ' -f1 <<<"$procs"); do kill -KILL "$pid" 2>/dev/null; done
  fi
}

# The second suite: the clang build, or without clang a g++ sanitizer build.
if command -v clang++-16 >/dev/null 2>&1; then
  # Without precompiled headers where the compiler cache serves the build: clang writes the
  # folder of the clone that made one into it, so no object built on it would serve a clone in
  # another folder from the cache. With no cache (none installed, or CCACHE_DISABLE set) there
  # is nothing to serve, and the headers are precompiled, which takes a quarter off the build.
  # With the Debug menu, and so the test hooks, as the main build: its tests drive them too (the
  # peer check's trusted test programs above all); it makes no program of the package.
  check_pch=OFF
  if ! command -v ccache >/dev/null 2>&1; then check_pch=ON; fi
  # ccache reads 0, false, disable and no, in any case, as unset.
  if [ -n "${CCACHE_DISABLE+set}" ]; then
    case "${CCACHE_DISABLE,,}" in 0 | false | disable | no) ;; *) check_pch=ON ;; esac
  fi
  second=(check build/check -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEN_SANITIZE=ON -DQUIVEN_FUZZ=ON
    -DQUIVEN_PCH=$check_pch -DQUIVEN_DEBUG_MENU=ON -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
else
  echo "test.sh: clang++-16 not found, fuzz runs skipped (their seeds are replayed in the sanitizer build)"
  second=(sanitize build/asan -DCMAKE_BUILD_TYPE=Debug -DQUIVEN_SANITIZE=ON)
fi
second_name=${second[0]} second_dir=${second[1]}
second_args=("${second[@]:2}")

echo "== main: configure and build (build)"
t0=$(date +%s)
configure_and_build build 1 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEN_SUITE=main
rc=$?
main_seconds=$(($(date +%s) - t0))
if built main build "$rc" 1; then
  # The second suite is built while the main suite's tests run. Most of those tests wait on
  # sockets, timers and windows, and on two processors they left a third of the processor time
  # idle. The build runs at the lowest priority, so it takes mostly what the tests leave (on two
  # processors the tests still took a tenth longer beside it, and the whole run some 2 min less).
  echo "== $second_name: configure and build ($second_dir), beside the main tests (its output in $second_dir/build.log)"
  building="$build_root/$second_dir"
  t0=$(date +%s)
  (
    configure_and_build "$second_dir" 0 "${second_args[@]}"
    echo "$? $(($(date +%s) - t0))" >"$run_root/second-build"
  ) &
  second_pid=$!
  run_tests main build "$main_seconds"
  wait "$second_pid"
  building=""
  rc=1 second_seconds=$(($(date +%s) - t0))
  [ -f "$run_root/second-build" ] && read -r rc second_seconds <"$run_root/second-build"
  echo "== $second_name: built (status $rc, $second_seconds s)"
  built "$second_name" "$second_dir" "$rc" 0 && run_tests "$second_name" "$second_dir" "$second_seconds"
else
  echo "== $second_name: configure and build ($second_dir)"
  t0=$(date +%s)
  configure_and_build "$second_dir" 1 "${second_args[@]}"
  rc=$?
  second_seconds=$(($(date +%s) - t0))
  built "$second_name" "$second_dir" "$rc" 1 && run_tests "$second_name" "$second_dir" "$second_seconds"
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
echo "${#skipped[@]} skipped (each a test that did not run):"
for s in "${skipped[@]}"; do echo "  $s"; done

# The real home as before the run.
home_after=$(home_listing)
if [ "$home_before" != "$home_after" ]; then
  echo "test.sh: the run changed the real home's files ($HOME):"
  diff <(echo "$home_before") <(echo "$home_after") | grep -E '^[<>]' | sed -e 's/^</  before:/' -e 's/^>/  after: /'
  status=1
fi
if [ ${#leftovers[@]} -gt 0 ]; then
  echo "left behind by the tests:"
  for s in "${leftovers[@]}"; do echo "  $s"; done
fi
exit $status
