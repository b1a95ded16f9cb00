#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: it asks apt only
# for what is missing, and refreshes the package lists once, only when something is.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-websockets-dev qt6-httpserver-dev qt6-svg-dev qcoro-qt6-dev
  nlohmann-json3-dev libssl-dev openssl
  libcmark-gfm-dev libcmark-gfm-extensions-dev libqrcodegen-dev
  libsqlite3-dev libfmt-dev libfuse3-dev fuse3 libplist-dev
  libfreetype-dev fonts-clear-sans fonts-dejavu-core
  xvfb dbus
  desktop-file-utils  # tests only: desktop-file-validate reads the autostart entry
  openbox xdotool x11-utils libxcb1-dev  # real-window tests: a window manager, XTest input, the server's properties; libxcb also for the kit, which asks the X server whether anything composites
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  mold lld-16
  lld  # ld.lld, which lays out quiven Status's start-up code in the order of src/apps/status/startup-order.txt
  valgrind  # scripts/status-startup-order.sh: callgrind's profile of quiven Status's launch
  libnvme-dev  # tests only: the NVMe standard's structure definitions
  appstream systemd file  # the install test: with desktop-file-validate, the validators of metainfo and units
  dpkg-dev  # scripts/package.sh: dpkg-shlibdeps works out the package's dependencies
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
