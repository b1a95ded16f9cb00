#!/usr/bin/env bash
# check-layers-test.sh SOURCE_ROOT WORK_DIR: runs scripts/check-layers.sh on scratch copies of
# src/ and sim/, each with one fault planted, and checks the verdict and the words of each.
set -uo pipefail
src_root=$1 work=$2
check="$src_root/scripts/check-layers.sh"
failures=0

fresh() {
  rm -rf "$work" && mkdir -p "$work" && cp -r "$src_root/src" "$src_root/sim" "$work/"
}

source "$(dirname "$0")/expect-check.sh"

fresh
expect "the tree as it is" 0 "top folders, one floor each; [0-9]+ library folders keep their floors, no cycle"

fresh
echo '#include "driverclient/DriverClient.h"' >>"$work/src/device/DeviceClient.cpp"
expect "an include that reaches up" 1 \
  '^check-layers: src/device/DeviceClient.cpp:[0-9]+ includes "driverclient/DriverClient.h": src/device \(floor [0-9]+\) reaches up to src/driverclient'

fresh
echo '#include "ui/kit/core/ViewModel.h"' >>"$work/src/platform/dispatch/Dispatch.cpp"
expect "the ground floor reaching the views" 1 'src/platform/dispatch/Dispatch.cpp:[0-9]+ includes "ui/kit/core/ViewModel.h"'

fresh
# Two top folders on one floor that include each other.
echo '#include "handoff/HandoffType.h"' >>"$work/src/faultwindow/messages/FaultMessage.cpp"
echo '#include "faultwindow/messages/FaultMessage.h"' >>"$work/src/handoff/HandoffType.cpp"
expect "a cycle on one floor" 1 '^check-layers: cycle between top folders: src/handoff -> src/faultwindow -> src/handoff \(src/handoff/HandoffType.cpp:[0-9]+ includes "faultwindow/messages/FaultMessage.h"'

fresh
# Two library folders of one top folder that include each other.
echo '#include "faultwindow/model/FaultViewModel.h"' >>"$work/src/faultwindow/messages/FaultMessage.cpp"
expect "a cycle inside a top folder" 1 '^check-layers: cycle: src/faultwindow/model -> src/faultwindow/messages -> src/faultwindow/model'

fresh
# A row for a folder below a top folder would put two floors in one top folder.
sed 's#^7   src/cloud  #7   src/cloud  \n9   src/cloud/core  x#' "$check" >"$work/check-layers.sh" && chmod +x "$work/check-layers.sh"
check_saved=$check; check="$work/check-layers.sh"
expect "a row below a top folder" 1 '^check-layers: src/cloud/core: a row for a folder below a top folder'
check=$check_saved

fresh
mkdir -p "$work/src/newthing" && echo 'int x;' >"$work/src/newthing/a.cpp" && touch "$work/src/newthing/CMakeLists.txt"
mkdir -p "$work/src/apps/tool" && echo 'int main() {}' >"$work/src/apps/tool/main.cpp" && touch "$work/src/apps/tool/CMakeLists.txt"
expect "a top folder without a floor" 1 '^check-layers: src/newthing: a top folder without a floor'

fresh
echo '#include "device/DeviceClient.h"' >>"$work/sim/server/Control.cpp"
expect "sim/ reaching above the driver" 1 'sim/server/Control.cpp:[0-9]+ includes "device/DeviceClient.h": sim/ may include only'

fresh
mkdir -p "$work/tests/support" && echo '#pragma once' >"$work/tests/support/Helper.h"
echo '#include "tests/support/Helper.h"' >>"$work/src/device/DeviceClient.cpp"
expect "src/ reaching into tests/" 1 'src/device/DeviceClient.cpp:[0-9]+ includes "tests/support/Helper.h": src/ includes nothing from tests/'

rm -rf "$work"
if [ "$failures" -ne 0 ]; then echo "$failures case(s) failed"; exit 1; fi
echo "all cases passed"
