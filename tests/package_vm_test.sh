#!/bin/sh
# Boots a virtual PC (QEMU, this machine's kernel, a busybox initramfs)
# whose ports 0x300-0x303 record every byte, and has dpkg install there the
# package that the test Package built: tests/vm/package_init.sh runs the
# checks inside. dpkg, its helpers and the programs the maintainer scripts
# call are this machine's, copied in with their libraries; dpkg's status
# lists this machine's entries for the package's dependencies (without
# their own, whose libraries are copied in).
#   package_vm_test.sh PACKAGE_DIR INIT_SCRIPT
set -eu
dir=$1 init=$2
# Skipped on a developer's machine that lacks something; in CI (CI set)
# the test must run, and a skip fails.
skip() { echo "SKIPPED: the virtual PC needs $*"; [ -z "${CI:-}" ] || exit 1; exit 77; }
qemu=/usr/bin/qemu-system-x86_64
[ -x "$qemu" ] || skip "qemu-system-x86_64 (qemu-system-x86)"
kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[ -n "$kernel" ] || skip "a kernel in /boot (linux-image-amd64)"
[ -r "$kernel" ] || skip "read access to $kernel"
ldd /bin/busybox >/dev/null 2>&1 && skip "a static /bin/busybox (busybox-static)"
[ -x /bin/busybox ] || skip "a static /bin/busybox (busybox-static)"
deb=$(ls "$dir"/ruvo_*.deb 2>/dev/null) || skip "the package (the test Package built none)"
programs="dpkg dpkg-deb dpkg-query dpkg-split dpkg-statoverride tar ldconfig groupadd groupdel usermod
    getent setcap getcap setpriv setsid"
for program in cpio $programs; do
    command -v "$program" >/dev/null || skip "$program"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
mkdir -p "$root/bin" "$root/opt/host/bin" "$root/data" "$root/dev" "$root/proc" "$root/tmp" \
    "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" \
    "$root/var/lib/dpkg/triggers" "$root/home"
cp "$init" "$root/init"
chmod 755 "$root/init"
cp /bin/busybox "$root/bin/busybox"
cp "$deb" "$root/data/"

# A program of this machine and every library it loads, at their paths.
dpkg-deb -x "$deb" "$tmp/package"
for program in $programs; do
    path=$(command -v "$program")
    cp "$path" "$root/opt/host/bin/"
    echo "$path"
done >"$tmp/elves"
find "$tmp/package" -type f -perm -u+x >>"$tmp/elves"
while read -r elf; do
    ldd "$elf" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'
done <"$tmp/elves" | sort -u | while read -r library; do
    mkdir -p "$root${library%/*}"
    cp -L "$library" "$root$library"
done

# The dependencies as installed here, by name.
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/[(|].*//; s/ //g' >"$tmp/depends"
# shellcheck disable=SC2046
dpkg-query -s $(cat "$tmp/depends") >"$tmp/status" 2>"$tmp/query.err" ||
    skip "the package's dependencies installed: $(cat "$tmp/query.err")"
grep -v '^\(Pre-\)\{0,1\}Depends:' "$tmp/status" >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"

# Everything root's, as on an installed system, whoever runs the test.
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$tmp/initrd"
timeout 600 "$qemu" -m 256 -nographic -no-reboot -kernel "$kernel" -initrd "$tmp/initrd" \
    -append "console=ttyS0 quiet panic=-1" \
    -chardev "file,id=control,path=$tmp/port300" -device isa-debugcon,iobase=0x300,chardev=control \
    -chardev "file,id=address,mux=on,path=$tmp/port301-302" \
    -device isa-debugcon,iobase=0x301,chardev=address \
    -device isa-debugcon,iobase=0x302,chardev=address \
    -chardev "file,id=data,path=$tmp/port303" \
    -device isa-debugcon,iobase=0x303,chardev=data,readback=0xa5 >"$tmp/console" 2>&1 || true
tr -d '\r' <"$tmp/console" | sed -n 's/.*\(CHECK .*\)/\1/p' >"$tmp/checks"
fail=0
grep 'CHECK FAIL' "$tmp/checks" && fail=1
grep -qx 'CHECK done' "$tmp/checks" || { echo "the virtual PC did not finish:"; cat "$tmp/console"; exit 1; }
echo "$(grep -c 'CHECK ok' "$tmp/checks") checks passed in the virtual PC"

# Three dumps reached the ports (the member's into a file and into a
# pipe, then root's where no capability could be set); the refused runs
# touched none.
dump='04 04 04 44 64 74 75 77 77 37 17'
[ "$(od -An -v -tx1 "$tmp/port300" | xargs)" = "$dump $dump $dump" ] ||
    { echo "FAIL: control port got $(od -An -v -tx1 "$tmp/port300" | xargs)"; fail=1; }
[ "$(stat -c %s "$tmp/port301-302")" = $((3 * 65536)) ] ||
    { echo "FAIL: $(stat -c %s "$tmp/port301-302") address bytes, not three dumps'"; fail=1; }
[ ! -s "$tmp/port303" ] || { echo "FAIL: a dump wrote to the data port"; fail=1; }
[ "$fail" = 0 ] || cat "$tmp/console"
exit $fail
