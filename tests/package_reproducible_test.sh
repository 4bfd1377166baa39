#!/bin/sh
# The package is the same file from two clones of one commit that lie in
# two directories of different names and depths: each is packed by
# scripts/package, as a user packs it, and the two files are compared byte
# for byte. Only the committed tree (HEAD) is seen. A difference names the
# files of the package that differ and the build paths found in them.
#   package_reproducible_test.sh SOURCE OUT
set -eu
source=$1 out=$2
# Skipped on a developer's machine that lacks something; in CI (CI set)
# the test must run, and a skip fails.
skip() { echo "SKIPPED: $*"; [ -z "${CI:-}" ] || exit 1; exit 77; }
for tool in git cmake cpack make g++ dpkg-deb dpkg-shlibdeps file readelf; do
    command -v "$tool" >/dev/null || skip "needs $tool"
done
head=$(git -C "$source" rev-parse HEAD 2>/dev/null) || skip "the source tree is no git clone"

rm -rf "$out"
mkdir -p "$out"
one=$out/one/ruvo
two=$out/a-second-place/deeper/ruvo-clone
for clone in "$one" "$two"; do
    git clone --quiet --no-checkout --no-hardlinks "$source" "$clone"
    git -C "$clone" checkout --quiet --detach "$head"
    if ! (cd "$clone" && env -u SOURCE_DATE_EPOCH scripts/package) >"$clone.log" 2>&1; then
        cat "$clone.log"
        echo "FAIL: scripts/package in $clone"
        exit 1
    fi
done
deb=$(cd "$one/build" && ls ruvo_*.deb)
if cmp "$one/build/$deb" "$two/build/$deb"; then
    rm -rf "$out"
    exit 0
fi

echo "FAIL: the two clones packed two different files"
for clone in "$one" "$two"; do
    dpkg-deb -x "$clone/build/$deb" "$clone.tree"
done
(cd "$one.tree" && find . -type f) | while read -r file; do
    cmp -s "$one.tree/$file" "$two.tree/$file" && continue
    echo "differs: ${file#.}"
    for clone in "$one" "$two"; do
        id=$(readelf -n "$clone.tree/$file" 2>/dev/null | sed -n 's/^ *Build ID: //p')
        [ -z "$id" ] || echo "  build ID $id from $clone"
    done
done
exit 1
