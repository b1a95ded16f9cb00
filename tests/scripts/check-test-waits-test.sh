#!/usr/bin/env bash
# check-test-waits-test.sh SOURCE_ROOT WORK_DIR: runs scripts/check-test-waits.sh on the tree and on
# scratch copies of tests/, each with one fixed sleep planted, and checks the verdict and words.
set -uo pipefail
src_root=$1 work=$2
check="$src_root/scripts/check-test-waits.sh"
failures=0

fresh() {
  rm -rf "$work" && mkdir -p "$work" && cp -r "$src_root/tests" "$work/"
}

source "$(dirname "$0")/expect-check.sh"

expect "the tree as it is" 0 "no test sleeps a fixed time" "$src_root"

plant() {
  fresh
  printf '%s\n' "$2" >>"$work/tests/$1"
}
plant foundation/HostInfoTest.cpp 'void later() { std::this_thread::sleep_for(std::chrono::seconds(1)); }'
expect "a sleep_for" 1 '^check-test-waits: tests/foundation/HostInfoTest.cpp:[0-9]+ sleeps a fixed time: void later'
plant support/XServer.h 'inline void later() { ::usleep(1000); }'
expect "a usleep in another support header" 1 '^check-test-waits: tests/support/XServer.h:[0-9]+ sleeps'
plant ui/kit/QuivenButtonTest.cpp 'void later() { QTest::qWait(500); }'
expect "a qWait" 1 'tests/ui/kit/QuivenButtonTest.cpp:[0-9]+ sleeps a fixed time'
plant realwindow/UtilityWindow.h 'inline void later() { QThread::msleep(5); }'
expect "a QThread sleep" 1 'tests/realwindow/UtilityWindow.h:[0-9]+ sleeps'
plant foundation/HostInfoTest.cpp 'void later() { ::sleep(4); }'
expect "a bare sleep" 1 'tests/foundation/HostInfoTest.cpp:[0-9]+ sleeps'
plant foundation/HostInfoTest.cpp 'const char* fake = "#!/bin/sh\nexec sleep 600\n"; bool ok() { return QTest::qWaitFor([] { return true; }); }'
expect "a fake program's sleep and a wait on a condition" 0 "no test sleeps a fixed time"

rm -rf "$work"
[ "$failures" -eq 0 ]
