#!/bin/sh
# Builds the Debian package from a configured build tree into OUT, and
# checks it: lintian finds no error, every entry is one of
# tests/package_files.txt, the control fields and maintainer scripts are
# there.
#   package_test.sh BUILD OUT VERSION
set -eu
build=$1 out=$2 version=$3
here=$(dirname "$0")
# Skipped on a developer's machine that lacks something; in CI (CI set)
# the test must run, and a skip fails.
skip() { echo "SKIPPED: $*"; [ -z "${CI:-}" ] || exit 1; exit 77; }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || skip "needs $tool"
done

rm -rf "$out"
mkdir -p "$out"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log"
    echo "FAIL: cpack; an install(CODE) rule that writes under CMAKE_INSTALL_FULL_* misses the" \
        "package's prefix: ruvo_install_link makes links under the install's own"
    exit 1
fi
deb=$(ls "$out"/ruvo_*.deb)
fail=0
failed() { echo "FAIL: $*"; fail=1; }

[ "$(basename "$deb")" = "ruvo_${version}_$(dpkg --print-architecture).deb" ] ||
    failed "package file is named $(basename "$deb")"

# lintian as a user would run it; errors fail, the rest is shown.
lintian --fail-on error "$deb" >"$out/lintian.log" 2>&1 || failed "lintian reports errors"
grep -v '^running with root privileges' "$out/lintian.log" || true

# The entries: "MODE OWNER PATH[ -> TARGET]" without size and date.
dpkg-deb -c "$deb" | awk '{ $3 = ""; $4 = ""; $5 = ""; print }' | tr -s ' ' >"$out/entries"
grep -v '^#' "$here/package_files.txt" >"$out/listed"
while IFS= read -r entry; do
    grep -qxF -e "$entry" "$out/listed" || grep -qxF -e "?$entry" "$out/listed" ||
        failed "not listed: $entry"
done <"$out/entries"
grep -v '^?' "$out/listed" | while IFS= read -r wanted; do
    grep -qxF -e "$wanted" "$out/entries" || echo "missing: $wanted"
done >"$out/missing"
[ -s "$out/missing" ] && failed "$(cat "$out/missing")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ruvo ] || failed "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || failed "Version: $(field Version)"
# Computed from the programs, beside what the maintainer scripts need.
for depends in 'libc6 (>= ' libcap2-bin passwd; do
    field Depends | grep -qF "$depends" || failed "Depends lacks $depends: $(field Depends)"
done
# A synopsis and an extended description, as apt show prints them.
[ "$(field Description | wc -l)" -gt 5 ] || failed "no extended description"
field Description | head -n 1 | grep -q 'MemPak' || failed "synopsis: $(field Description | head -n 1)"

mkdir "$out/control"
dpkg-deb -e "$deb" "$out/control"
for script in postinst postrm; do
    [ "$(stat -c %a "$out/control/$script")" = 755 ] || failed "$script is not 0755"
    sh -n "$out/control/$script" || failed "$script is not valid sh"
done
for script in preinst prerm config templates; do
    [ -e "$out/control/$script" ] && failed "unexpected control file $script"
done
exit $fail
