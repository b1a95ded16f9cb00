#!/usr/bin/env bash
# package-test.sh BUILD_DIR WORK_DIR: makes the Debian package from the build with CPack, as
# scripts/package.sh does, into WORK_DIR and checks what dpkg and a desktop read from it: the
# files a package must carry (the programs, libdrel, the units, the entries, the copyright file
# and the changelog) and the control fields (Homepage, Depends with xdg-utils for xdg-open, the
# description within 80 columns), the units' quoted ExecStart, the metainfo's content rating,
# homepage and described release. Exit 0 when all holds.
set -euo pipefail
build=$1 work=$2
fail() { echo "package-test: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work/_CPack_Packages"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in usr/bin/quiven-utility usr/bin/quiven-status usr/bin/vorcast-service \
         usr/share/doc/quiven/copyright usr/share/doc/quiven/changelog.gz \
         usr/lib/systemd/user/vorcast-service.service usr/lib/systemd/user/vorcast-service.socket \
         usr/share/applications/com.quiven.app.quivenApp.desktop usr/share/applications/com.quiven.app.login.desktop \
         usr/share/metainfo/com.quiven.app.quivenApp.metainfo.xml usr/share/quiven/vorcast-service.info.json \
         usr/share/quiven/resources/quivenProductLicenseAgreement.html; do
  grep -qx "\./$f" <<<"$listing" || fail "$f is not in the package"
done
grep -qE '^\./usr/lib/([^/]+/)?quiven/libdrel\.so\.1$' <<<"$listing" || fail "libdrel is not in the package"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Homepage)" = "https://quiven.example/" ] || fail "Homepage is '$(field Homepage)'"
grep -qE '(^|, )xdg-utils(,|$| )' <<<"$(field Depends)" || fail "Depends lacks xdg-utils: $(field Depends)"
grep -q 'libqt6widgets6' <<<"$(field Depends)" || fail "Depends lacks what dpkg-shlibdeps found: $(field Depends)"
# The description as the control file holds it: the summary on the field's line, the rest below
# it with the blank dpkg puts before each line.
dpkg-deb -I "$deb" control >"$work/control"
long=$(sed -n '/^Description:/,/^[A-Z][A-Za-z-]*:/p' "$work/control" | sed '$d' | awk 'length > 80')
[ -z "$long" ] || fail "description lines longer than 80 columns: $long"

extract=$work/root
mkdir -p "$extract"
dpkg-deb -x "$deb" "$extract"
# The copyright file in the machine-readable form, naming the suite's licence and the fonts'.
head -1 "$extract/usr/share/doc/quiven/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  || fail "the copyright file is not in the machine-readable form"
for license in LicenseRef-proprietary Apache-2.0 bitstream-vera; do
  grep -q "^License: $license$" "$extract/usr/share/doc/quiven/copyright" || fail "the copyright file lacks $license"
done
# The changelog as Debian keeps it: gzip, and an entry of the package's version.
gzip -t "$extract/usr/share/doc/quiven/changelog.gz" || fail "changelog.gz is no gzip file"
gzip -dc "$extract/usr/share/doc/quiven/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$(field Version)" ] \
  || fail "the changelog's version is not the package's"

grep -qx 'ExecStart="/usr/bin/vorcast-service"' "$extract/usr/lib/systemd/user/vorcast-service.service" \
  || fail "the unit's ExecStart is not the quoted program: $(grep ExecStart "$extract/usr/lib/systemd/user/vorcast-service.service")"
meta=$extract/usr/share/metainfo/com.quiven.app.quivenApp.metainfo.xml
grep -q '<content_attribute id="social-info">intense</content_attribute>' "$meta" || fail "the metainfo does not rate the upload"
grep -q '<url type="homepage">https://quiven.example/</url>' "$meta" || fail "the metainfo has no homepage"
sed -n '/<release /,/<\/release>/p' "$meta" | grep -q '<description>' || fail "the metainfo's release is not described"
appstreamcli validate --no-net "$meta" >/dev/null || fail "the metainfo does not validate"
echo "package-test: $deb holds its files and fields"
