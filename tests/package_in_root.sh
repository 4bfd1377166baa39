#!/bin/sh
# Run as root inside the scratch root that package_install_test.sh makes:
# installs the package as a user would, checks what the install made,
# runs the programs as a user, then removes and purges the package. The
# real-port program is never run here: with its capability, that would be
# on the host's ports.
#   package_in_root.sh DEB
set -u
deb=$1
program=/usr/bin/ruvo
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C
fail=0
failed() { echo "FAIL: $*"; fail=1; }
step() { "$@" >/tmp/step.log 2>&1 || { cat /tmp/step.log; failed "$*"; }; }

# This scratch root is a copy of the machine: start with no package and
# no group, whatever the machine has.
dpkg --purge ruvo >/dev/null 2>&1
getent group ruvo >/dev/null && groupdel ruvo

installed() {
    gid=$(getent group ruvo | cut -d: -f3)
    first_gid=$(awk '$1 == "FIRST_GID" { print $2 }' /etc/login.defs 2>/dev/null)
    [ -n "$gid" ] && [ "$gid" -lt "${first_gid:-1000}" ] || failed "no system group ruvo ($gid)"
    [ "$(stat -c '%U:%G %a' "$program")" = "root:ruvo 750" ] ||
        failed "$program is $(stat -c '%U:%G %a' "$program")"
    [ "$(getcap "$program")" = "$program cap_sys_rawio=ep" ] ||
        failed "$program has the capabilities '$(getcap "$program")'"
    [ "$(dpkg-statoverride --list "$program")" = "root ruvo 750 $program" ] ||
        failed "statoverride: $(dpkg-statoverride --list "$program")"
    dpkg -L ruvo | while read -r path; do
        if [ -f "$path" ] && { [ -u "$path" ] || [ -g "$path" ]; }; then
            echo "FAIL: setuid or setgid: $path"
        fi
        if [ "$path" != "$program" ] && [ -f "$path" ] && [ -n "$(getcap "$path")" ]; then
            echo "FAIL: a capability on $path"
        fi
    done | grep . && fail=1
}

step apt-get install -y -q -o Dpkg::Use-Pty=0 "$deb"
[ "$(dpkg-query -W -f '${Status}' ruvo)" = "install ok installed" ] || failed "not installed"
installed
dpkg -L ruvo >/tmp/files

# A reinstall unpacks the program anew, without its capability.
step dpkg -i "$deb"
installed

useradd --create-home --shell /bin/sh outsider
useradd --create-home --shell /bin/sh --groups ruvo member
as() {
    user=$1
    shift
    setpriv --reuid "$user" --regid "$user" --init-groups -- "$@"
}
# Whether each may run it, by access(2) only: run, it would hold the
# capability on this machine. The virtual PC runs it.
as member test -x "$program" || failed "a member of ruvo may not run $program"
as outsider test -x "$program" && failed "a user outside ruvo may run $program"

# The virtual device as a user, with no terminal, and the installed checker.
cd /home/outsider
as outsider setsid --wait ruvo-sim dp pak.mpk </dev/null >/tmp/sim.out 2>/tmp/sim.err ||
    failed "ruvo-sim dp: $(cat /tmp/sim.err)"
tail -n 1 /tmp/sim.out | grep -qx 'Dumping MemPak\.*Completed\.' || failed "ruvo-sim said: $(tail -n 1 /tmp/sim.out)"
[ "$(stat -c '%U %s' pak.mpk)" = "outsider 32768" ] || failed "dump: $(stat -c '%U %s' pak.mpk)"
checker=
[ -x /usr/bin/ruvo-check ] && checker=ruvo-check
[ -x /usr/bin/ruvo-pak ] && checker="ruvo-pak check"
if [ -n "$checker" ]; then
    # shellcheck disable=SC2086
    as outsider $checker pak.mpk >/tmp/check.out 2>&1 || failed "$checker: $(cat /tmp/check.out)"
    head -c 32768 /dev/zero | tr '\000' '\377' >blank.mpk
    # shellcheck disable=SC2086
    as outsider $checker blank.mpk >/dev/null 2>&1 && failed "$checker calls a pak of 0xFF bytes sound"
else
    echo "note: the package holds no image checker"
fi
zcat /usr/share/man/man1/ruvo-sim.1.gz | grep -q '^\.TH RUVO 1' || failed "man page ruvo-sim(1)"

# Removing leaves only the group and the owner record, until the purge.
step apt-get remove -y -q -o Dpkg::Use-Pty=0 ruvo
while read -r path; do
    [ -d "$path" ] || [ ! -e "$path" ] || failed "left after removal: $path"
done </tmp/files
[ -e /usr/share/doc/ruvo ] && failed "left after removal: /usr/share/doc/ruvo"
getent group ruvo >/dev/null || failed "removal took the group"
step apt-get purge -y -q -o Dpkg::Use-Pty=0 ruvo
getent group ruvo >/dev/null && failed "purge left the group"
[ -n "$(dpkg-statoverride --list "$program")" ] && failed "purge left the statoverride"
dpkg-query -W -f '${Status}' ruvo 2>/dev/null | grep -q installed && failed "purge left the package"

# An administrator's own owner and mode, set before the install, stay.
dpkg-statoverride --add root root 0700 "$program"
step dpkg -i "$deb"
[ "$(stat -c '%U:%G %a' "$program")" = "root:root 700" ] ||
    failed "the administrator's override gave way: $(stat -c '%U:%G %a' "$program")"
[ "$(getcap "$program")" = "$program cap_sys_rawio=ep" ] ||
    failed "no capability with the administrator's override"
step dpkg --purge ruvo

# An override that lets every user run the program gets no capability.
dpkg-statoverride --add root root 0755 "$program"
step dpkg -i "$deb"
[ "$(stat -c '%U:%G %a' "$program")" = "root:root 755" ] ||
    failed "the administrator's override gave way: $(stat -c '%U:%G %a' "$program")"
[ -z "$(getcap "$program")" ] || failed "a program everyone may run got the capability"
step dpkg --purge ruvo
exit $fail
