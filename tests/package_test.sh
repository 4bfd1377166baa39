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
# Packed as scripts/package packs it: umask 022, its own time stamps.
umask 022
if ! env -u SOURCE_DATE_EPOCH cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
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

# Reproducible: packed again a second later, the package is the same
# bytes. Every time stamp in it is the commit's (or, without git, the
# changelog entry's); the compressed files carry no name and no time.
source=$(cd "$here/.." && pwd)
if epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null) && [ -n "$epoch" ]; then
    from="the commit's time"
else
    epoch=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$source/packaging/changelog.in")" +%s)
    from="the changelog's date"
fi
sleep 1
if ! env -u SOURCE_DATE_EPOCH cpack --config "$build/CPackConfig.cmake" \
    -B "$out/again" >"$out/cpack-again.log" 2>&1; then
    cat "$out/cpack-again.log"
    failed "cpack, the second time"
fi
cmp "$deb" "$out/again/$(basename "$deb")" || failed "the package packed twice differs"
stamp=$(TZ=UTC0 date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for part in --fsys-tarfile --ctrl-tarfile; do
    dpkg-deb "$part" "$deb" | TZ=UTC0 tar -tv --full-time | awk -v stamp="$stamp" \
        '$4 " " $5 != stamp { print "FAIL: not of '"$from"' (" stamp "): " $0 }'
done | grep . && fail=1
mkdir "$out/tree"
dpkg-deb -x "$deb" "$out/tree"
find "$out/tree" -type f -name '*.gz' | while read -r gz; do
    # The gzip header: flags at byte 3 (0x08, a file name) and the time in bytes 4-7.
    header=$(od -An -v -tx1 -j 3 -N 5 "$gz" | tr -d ' \n')
    [ "$header" = 0000000000 ] ||
        echo "FAIL: ${gz#"$out/tree"} carries a name or a time (gzip header $header)"
done | grep . && fail=1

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
