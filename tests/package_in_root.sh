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
dpkg-statoverride --list "$program" >/dev/null && dpkg-statoverride --remove "$program"
rm -rf /var/lib/ruvo

# What the package may make and must take back on purge, and only that:
# the group, the owner records, its record of what it made.
made_state() {
    grep '^ruvo:' /etc/group /etc/gshadow
    dpkg-statoverride --list
    find /var/lib/ruvo 2>/dev/null
}
made_state >/tmp/before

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
made_state | diff /tmp/before - >/tmp/diff || failed "the purge did not take back what the install made: $(cat /tmp/diff)"

# What the install finds decides what it makes and what it gives the
# ports to: one row a case. SETUP makes the state before the install; the
# install must leave the program with STAT ("owner:group mode") and
# CAPABILITY ("" for none) and say SAYS (no line of its own when ""); the
# purge must then leave the state as SETUP made it: the package takes back
# what it made, and nothing of the administrator's.
useradd --no-create-home --shell /bin/sh alice
reset() {
    dpkg --purge ruvo >/dev/null 2>&1
    dpkg-statoverride --list "$program" >/dev/null && dpkg-statoverride --remove "$program"
    getent group ruvo >/dev/null && groupdel ruvo
}
row() {  # row NAME SETUP STAT CAPABILITY SAYS
    name=$1 setup=$2 want_stat=$3 want_capability=$4 says=$5
    reset
    eval "$setup" || failed "$name: the setup"
    made_state >/tmp/before
    dpkg -i "$deb" >/tmp/row.log 2>&1 || { cat /tmp/row.log; failed "$name: the install"; }
    [ "$(stat -c '%U:%G %a' "$program")" = "$want_stat" ] ||
        failed "$name: $program is $(stat -c '%U:%G %a' "$program"), not $want_stat"
    [ "$(getcap "$program" | cut -d ' ' -f 2)" = "$want_capability" ] ||
        failed "$name: $program has the capabilities '$(getcap "$program")', not '$want_capability'"
    if [ -n "$says" ]; then
        grep -qF -e "$says" /tmp/row.log ||
            failed "$name: the install did not say '$says': $(grep '^ruvo:' /tmp/row.log)"
    elif grep '^ruvo:' /tmp/row.log; then
        failed "$name: the install said the above"
    fi
    dpkg --purge ruvo >/tmp/row.log 2>&1 || { cat /tmp/row.log; failed "$name: the purge"; }
    made_state | diff /tmp/before - >/tmp/diff ||
        failed "$name: the purge did not leave what was there before: $(cat /tmp/diff)"
}
give='dpkg-statoverride --update --add root ruvo 0750 /usr/bin/ruvo && setcap cap_sys_rawio+ep /usr/bin/ruvo'
row 'a fresh install' '' 'root:ruvo 750' cap_sys_rawio=ep ''
row 'a system group ruvo of no members' 'groupadd --system ruvo' 'root:ruvo 750' cap_sys_rawio=ep ''
row 'a group ruvo of users, with a member' 'groupadd --gid 2345 ruvo && usermod -a -G ruvo alice' \
    'root:root 755' '' "a group ruvo exists already that this package did not make (not a system group (gid 2345), members: alice)"
row 'a system group ruvo with a member' 'groupadd --system ruvo && usermod -a -G ruvo alice' \
    'root:root 755' '' "$give"
row "the administrator's 0700" "dpkg-statoverride --add root root 0700 $program" \
    'root:root 700' cap_sys_rawio=ep ''
row 'an override everyone may run' "dpkg-statoverride --add root root 0755 $program" \
    'root:root 755' '' "may be run by every user (mode 755): the file capability cap_sys_rawio is not set"
row 'the group users' "dpkg-statoverride --add root users 0750 $program" \
    'root:users 750' '' "may be run by every user (mode 750, group users, which holds every user)"
row 'setuid root for everyone' "dpkg-statoverride --add root root 4755 $program" \
    'root:root 4755' '' "every user runs it as root and may drive the ports"
row 'setuid root for the group' "groupadd --system ruvo && dpkg-statoverride --add root ruvo 4750 $program" \
    'root:ruvo 4750' '' "who may run it runs it as root"

# The administrator says yes as the install's message tells: the members
# get the ports, an upgrade keeps them, and the purge keeps the group and
# the administrator's owner record.
reset
groupadd --gid 2345 ruvo
usermod -a -G ruvo alice
step dpkg -i "$deb"
grep -qF -e "$give" /tmp/step.log || failed "the install did not say how to give the ports: $(cat /tmp/step.log)"
eval "$give" || failed "$give"
step dpkg -i "$deb"
grep '^ruvo:' /tmp/step.log && failed "the upgrade after the administrator's word said the above"
[ "$(getcap "$program")" = "$program cap_sys_rawio=ep" ] ||
    failed "the upgrade took the capability the administrator gave: '$(getcap "$program")'"
as alice test -x "$program" || failed "a member of the administrator's group may not run $program"
step dpkg --purge ruvo
[ "$(getent group ruvo)" = "ruvo:x:2345:alice" ] || failed "the purge took the administrator's group: $(getent group ruvo)"
[ "$(dpkg-statoverride --list "$program")" = "root ruvo 750 $program" ] ||
    failed "the purge took the administrator's owner record: $(dpkg-statoverride --list "$program")"
reset
exit $fail
