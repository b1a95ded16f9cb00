#!/usr/bin/env bash
# install-test.sh BUILD_DIR SOURCE_DIR SIM_EXE WORK_DIR: installs the build into WORK_DIR/prefix
# and checks what a desktop and a software centre read from it, then runs the installed quiven
# Utility's self test against a daemon of its own. Exit 0 when all holds.
set -euo pipefail
build=$1 source=$2 sim=$3 work=$4
fail() { echo "install-test: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

app=com.quiven.app.quivenApp
for f in bin/quiven-utility bin/quiven-status bin/vorcast-service \
         share/quiven/vorcast-service.info.json share/quiven/resources/format.sh share/quiven/resources/icon.sh \
         share/quiven/resources/desktop/com.quiven.app.login.desktop \
         share/applications/$app.desktop share/applications/com.quiven.app.login.desktop \
         share/metainfo/$app.metainfo.xml share/icons/hicolor/scalable/apps/$app.svg \
         share/doc/quiven/copyright share/doc/quiven/changelog.gz \
         lib/systemd/user/vorcast-service.service lib/systemd/user/vorcast-service.socket; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256 512; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app.png
  [ -s "$png" ] || fail "no ${size}x${size} icon"
  kind=$(file -b "$png")
  grep -q "PNG image data, $size x $size" <<<"$kind" || fail "$png: $kind"
done

# Both applications load libdrel at start, from the prefix; the agent does not need it. The
# listing is read whole before it is searched: a search that stops at its first match would
# leave ldd writing into a closed pipe, which fails the pipeline now and then.
for program in quiven-utility quiven-status; do
  libs=$(ldd "$prefix/bin/$program")
  grep -q "libdrel.so.1 => $prefix/" <<<"$libs" || fail "$program does not load libdrel from the prefix: $(grep drel <<<"$libs")"
done

# The desktop's validators.
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/install-deps.sh)"
while IFS= read -r entry; do
  desktop-file-validate "$entry" || fail "$entry does not validate"
done < <(find "$prefix" -name '*.desktop')
appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" || fail "the metainfo does not validate"
# The runtime folders are short ones of their own: the agent's socket path below them must fit a
# socket address (108 bytes) wherever the build lies.
runtimes=$(mktemp -d /tmp/qv-install-XXXXXX)
trap 'rm -rf "$runtimes"' EXIT
mkdir -m 700 "$runtimes/verify" "$runtimes/run"
XDG_RUNTIME_DIR=$runtimes/verify systemd-analyze --user verify "$prefix"/lib/systemd/user/* || fail "a unit does not verify"
grep -qx "ExecStart=\"$prefix/bin/vorcast-service\"" "$prefix/lib/systemd/user/vorcast-service.service" \
  || fail "the unit does not start the installed agent"

# A prefix with a blank and a percent sign: the unit still names the one program, which
# systemd-analyze finds.
odd="$work/odd prefix%1"
DESTDIR= cmake --install "$build" --prefix "$odd" >"$work/install-odd.log" \
  || { cat "$work/install-odd.log"; fail "cmake --install into a prefix with a blank failed"; }
grep -qx "ExecStart=\"$work/odd prefix%%1/bin/vorcast-service\"" "$odd/lib/systemd/user/vorcast-service.service" \
  || fail "the unit's ExecStart for a prefix with a blank: $(grep ExecStart "$odd/lib/systemd/user/vorcast-service.service")"
XDG_RUNTIME_DIR=$runtimes/verify systemd-analyze --user verify "$odd/lib/systemd/user/vorcast-service.service" \
  || fail "the unit of a prefix with a blank does not verify"
rm -rf "$odd"

# The installed quiven Utility's self test, against a daemon of its own, with the companions
# found but stood in for (nothing of the installation keeps running), and the source tree's
# resources hidden from it where a mount namespace can be had.
run=$work/run
mkdir -p "$run/bin"
for companion in quiven-status vorcast-service; do
  printf '#!/bin/sh\nexit 0\n' >"$run/bin/$companion"
  chmod 700 "$run/bin/$companion"
done
export QUIVEN_SIM_SOCKET=$run/sim.sock QUIVEN_SIM_ROOT=$run/root QUIVEN_LOG_DIR=$run/log \
  QUIVEN_DEFAULTS_DIR=$run/defaults QUIVEN_KEYCHAIN_DIR=$run/keychain QUIVEN_APP_SUPPORT_DIR=$run/support \
  XDG_CONFIG_HOME=$run/config XDG_RUNTIME_DIR=$runtimes/run QUIVEN_SYSTEMCTL=/bin/true \
  QUIVEN_STATUS_EXECUTABLE=$run/bin/quiven-status QUIVEN_VORCAST_EXECUTABLE=$run/bin/vorcast-service \
  QUIVEN_DISK_TOOL=$sim QT_QPA_PLATFORM=offscreen
unset QUIVEN_RESOURCES
"$sim" serve --root "$run/root" >"$run/sim.log" 2>&1 &
daemon=$!
trap 'kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true; rm -rf "$runtimes"' EXIT
for _ in $(seq 1 100); do
  grep -q "listening on" "$run/sim.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "listening on" "$run/sim.log" || fail "the daemon did not start: $(cat "$run/sim.log")"

selftest=("$prefix/bin/quiven-utility" -selfTest "$run/shots")
if unshare -m true 2>/dev/null; then hide=(unshare -m); elif unshare -rm true 2>/dev/null; then hide=(unshare -rm); else hide=(); fi
if [ ${#hide[@]} -gt 0 ]; then
  "${hide[@]}" bash -c 'mount -t tmpfs none "$1/resources" && shift && exec "$@"' _ "$source" "${selftest[@]}" \
    >"$run/selftest.out" 2>"$run/selftest.err" || fail "the installed self test failed: $(tail -20 "$run/selftest.err")"
else
  echo "install-test: no mount namespace here: the source tree's resources stay visible to the self test"
  "${selftest[@]}" >"$run/selftest.out" 2>"$run/selftest.err" || fail "the installed self test failed: $(tail -20 "$run/selftest.err")"
fi
grep -q "selfTest: wrote $run/shots/main-usage.png" "$run/selftest.out" || fail "no main window picture: $(cat "$run/selftest.out")"
if grep -rq "Login Items are disabled." "$run/selftest.out" "$run/selftest.err" "$run/log"; then fail "the companions were not found"; fi
[ -f "$run/config/autostart/com.quiven.app.login.desktop" ] || fail "the login item was not registered"
grep -q "^Name=quiven Status$" "$run/config/autostart/com.quiven.app.login.desktop" || fail "the login item's entry lacks the template's name"
desktop-file-validate "$run/config/autostart/com.quiven.app.login.desktop" || fail "the registered entry does not validate"
echo "install-test: installed into $prefix; its self test passed"
