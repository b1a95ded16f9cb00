#!/usr/bin/env bash
# Makes the Debian package of the suite (build/package/package/quiven_<version>_<arch>.deb): a
# release build with the developers' Debug menu off, installed under /usr as `cmake --install`
# lays it out, binaries stripped, and its dependencies worked out from the binaries by
# dpkg-shlibdeps. The release build is the project's optimised one (RelWithDebInfo: -O2 and line
# tables, assertions kept, as the checked heap and the queues rely on them); only the programs,
# libdrel, the icons and the package's documents (copyright, changelog) are built. QUIVEN_JOBS
# sets the build's parallel jobs.
#   scripts/package.sh [BUILD_DIR]        default build/package
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build/package}
./scripts/install-deps.sh
mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEN_DEBUG_MENU=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$dir/configure.log" 2>&1 \
  || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "${QUIVEN_JOBS:-$(nproc)}" --target quiven-utility quiven-status vorcast-service drel quiven-icons quiven-docs
rm -f "$dir"/package/*.deb
(cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log"; exit 1; }
deb=$(ls "$dir"/package/*.deb)
echo "package.sh: $deb"
dpkg-deb --field "$deb"
