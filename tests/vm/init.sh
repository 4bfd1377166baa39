#!/bin/busybox sh
# /init of the virtual PC: runs every case in turn, in a fixed order (the
# host reads the recorded port bytes in that order), and reports one
# RESULT line per case on the serial console.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
chmod 1777 /tmp
mkdir -p /home/user /root /usr/local/bin
chown 1000:1000 /home/user
chmod 700 /root

# case NAME FILE UID COMMAND...: runs COMMAND as UID with no terminal,
# then compares its standard output and FILE with /expect/NAME.out and
# /expect/NAME.file.
case_() {
    name=$1 file=$2 uid=$3
    shift 3
    vm-helper run "$uid" "$uid" "$@" >"/tmp/$name.out" 2>"/tmp/$name.err"
    status=$?
    out=differ
    cmp -s "/tmp/$name.out" "/expect/$name.out" && out=same
    content=absent owner=none
    if [ -e "$file" ]; then
        content=differ
        cmp -s "$file" "/expect/$name.file" && content=same
        owner=$(stat -c %u "$file")
    fi
    err=$(wc -c <"/tmp/$name.err")
    echo "RESULT $name status=$status out=$out file=$content owner=$owner err=$err"
}

case_ dump /tmp/dump.mpk 0 /bin/ruvo dp /tmp/dump.mpk
case_ upload /nothing 0 /bin/ruvo up /data/upload.bin
case_ unknown-mode /tmp/unknown.mpk 0 /bin/ruvo xx /tmp/unknown.mpk
case_ no-right /tmp/no-right.mpk 1000 /bin/ruvo dp /tmp/no-right.mpk

cp /bin/ruvo /usr/local/bin/ruvo
chmod 4755 /usr/local/bin/ruvo
case_ setuid-dump /home/user/setuid.mpk 1000 /usr/local/bin/ruvo dp /home/user/setuid.mpk
case_ setuid-root-path /root/setuid.mpk 1000 /usr/local/bin/ruvo dp /root/setuid.mpk

cp /bin/ruvo /usr/local/bin/ruvo-cap
chmod 755 /usr/local/bin/ruvo-cap
vm-helper grant /usr/local/bin/ruvo-cap || echo "RESULT grant failed"
case_ cap-dump /home/user/cap.mpk 1000 /usr/local/bin/ruvo-cap dp /home/user/cap.mpk
case_ cap-root-path /root/cap.mpk 1000 /usr/local/bin/ruvo-cap dp /root/cap.mpk

# Root without cap_sys_rawio, as in a container: refused, and told why.
vm-helper no-rawio /bin/ruvo dp /tmp/no-rawio.mpk >/tmp/root-no-rawio.out 2>/tmp/root-no-rawio.err
status=$?
out=differ
cmp -s /tmp/root-no-rawio.out /expect/root-no-rawio.out && out=same
file=absent
[ -e /tmp/no-rawio.mpk ] && file=present
echo "RESULT root-no-rawio status=$status out=$out file=$file owner=none err=$(wc -c </tmp/root-no-rawio.err)"

# Last, as it cannot be undone: root refused by the kernel itself.
mkdir -p /sys
mount -t sysfs sysfs /sys
mount -t securityfs securityfs /sys/kernel/security 2>/dev/null
if echo integrity >/sys/kernel/security/lockdown 2>/dev/null; then
    case_ root-locked-down /tmp/locked.mpk 0 /bin/ruvo dp /tmp/locked.mpk
else
    echo "RESULT no-lockdown"
fi

echo "RESULT done"
poweroff -f
