#!/bin/sh
# Installs the package that the test Package built into a scratch root
# and runs tests/package_in_root.sh there. The scratch root is a
# copy-on-write view of this system: an overlay over / whose changes go to
# a tmpfs, in a mount namespace of its own, so that nothing reaches the
# real system. Needs root.
#   package_install_test.sh PACKAGE_DIR
set -eu
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
# Skipped on a developer's machine that lacks something; in CI (CI set)
# the test must run, and a skip fails.
skip() { echo "SKIPPED: $*"; [ -z "${CI:-}" ] || exit 1; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "a scratch root needs root"
for tool in unshare mount chroot apt-get setpriv getcap; do
    command -v "$tool" >/dev/null || skip "needs $tool"
done
deb=$(ls "$dir"/ruvo_*.deb 2>/dev/null) || skip "the test Package built no package"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck disable=SC2016
unshare --mount --propagation private sh -eu -c '
    scratch=$1 deb=$2 script=$3
    root=$scratch/root
    if ! { mount -t tmpfs scratch "$scratch" &&
        mkdir "$scratch/upper" "$scratch/work" "$root" &&
        mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" \
            "$root"; }; then
        echo "SKIPPED: no overlay scratch root here"
        [ -z "${CI:-}" ] || exit 1
        exit 77
    fi
    # A system whose /usr or /var is a file system of its own is not seen whole.
    if [ ! -x "$root/bin/sh" ] || [ ! -e "$root/var/lib/dpkg/status" ]; then
        echo "SKIPPED: the root file system holds no whole system to copy"
        [ -z "${CI:-}" ] || exit 1
        exit 77
    fi
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount -t tmpfs tmp "$root/tmp"
    cp "$deb" "$script" "$root/tmp/"
    exec chroot "$root" /bin/sh /tmp/package_in_root.sh "/tmp/${deb##*/}"
' sh "$scratch" "$deb" "$here/package_in_root.sh"
