#!/bin/sh
# Installs the package that the test Package built into a scratch root
# and runs tests/package_in_root.sh there. The scratch root is a
# copy-on-write view of this system: an overlay over / whose changes go to
# a tmpfs, in a mount namespace of its own, so that nothing reaches the
# real system. Needs root; exit status 77 skips.
#   package_install_test.sh PACKAGE_DIR
set -eu
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: a scratch root needs root"; exit 77; }
for tool in unshare chroot apt-get setpriv getcap; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: needs $tool"; exit 77; }
done
deb=$(ls "$dir"/ruvo_*.deb 2>/dev/null) || { echo "SKIPPED: the test Package built no package"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck disable=SC2016
exec unshare --mount --propagation private sh -eu -c '
    scratch=$1 deb=$2 script=$3
    root=$scratch/root
    if ! { mount -t tmpfs scratch "$scratch" &&
        mkdir "$scratch/upper" "$scratch/work" "$root" &&
        mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" \
            "$root"; }; then
        echo "SKIPPED: no overlay scratch root here"
        exit 77
    fi
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount -t tmpfs tmp "$root/tmp"
    cp "$deb" "$script" "$root/tmp/"
    exec chroot "$root" /bin/sh /tmp/package_in_root.sh "/tmp/${deb##*/}"
' sh "$scratch" "$deb" "$here/package_in_root.sh"
