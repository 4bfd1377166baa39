#!/bin/busybox sh
# /init of the virtual PC for the Debian package: dpkg installs it with its
# maintainer scripts (dpkg, groupadd, setcap and the rest are this
# machine's own programs, copied in with their libraries), then members
# and others run the installed /usr/bin/ruvo on the recording ports.
# Prints "CHECK ok NAME" or "CHECK FAIL NAME: WHY" lines, then "CHECK done".
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
chmod 1777 /tmp
export PATH=/opt/host/bin:/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C
# This shell runs its own applets before any program of the same name.
dpkg() { /opt/host/bin/dpkg "$@"; }
setpriv() { /opt/host/bin/setpriv "$@"; }
program=/usr/bin/ruvo
cat >/etc/passwd <<'END'
root:x:0:0:root:/root:/bin/sh
member:x:1000:1000:member:/home/member:/bin/sh
outsider:x:1001:1001:outsider:/home/outsider:/bin/sh
END
cat >/etc/group <<'END'
root:x:0:
member:x:1000:
outsider:x:1001:
END
printf 'passwd: files\ngroup: files\n' >/etc/nsswitch.conf
printf 'SYS_GID_MIN 100\nSYS_GID_MAX 999\nGID_MIN 1000\nGID_MAX 60000\n' >/etc/login.defs
for user in member outsider; do
    mkdir -p "/home/$user"
    chown "$user:$user" "/home/$user"
done
mkdir -p /root
chmod 700 /root
deb=$(ls /data/ruvo_*.deb)

check() {  # check NAME COMMAND...: the command must succeed
    name=$1
    shift
    if "$@" >/tmp/check.out 2>&1; then
        echo "CHECK ok $name"
    else
        echo "CHECK FAIL $name: $(tr '\n' ' ' </tmp/check.out)"
    fi
}
same() { [ "$1" = "$2" ] || { echo "got '$1', want '$2'"; return 1; }; }
# as USER COMMAND...: runs COMMAND as USER with the groups of a fresh
# login and no terminal, and keeps its output in /tmp/as.out and
# /tmp/as.err and its status in /tmp/as.status.
as() {
    user=$1
    shift
    setpriv --reuid "$user" --regid "$user" --init-groups -- setsid --wait "$@" \
        </dev/null >/tmp/as.out 2>/tmp/as.err
    echo $? >/tmp/as.status
}
ran() {  # ran STATUS LINE: it ended with STATUS, its output with LINE
    same "$(cat /tmp/as.status)" "$1" && same "$(tail -c $((${#2} + 1)) /tmp/as.out)" "$2" &&
        same "$(cat /tmp/as.err)" ""
}
refused() {  # the tool's own refusal: no right to the ports
    same "$(cat /tmp/as.status)" 1 && grep -qF "$refusal" /tmp/as.out && same "$(cat /tmp/as.err)" ""
}
dumped() {  # dumped FILE OWNER: FILE holds what the recording device reads back
    same "$(stat -c %U "$1")" "$2" && cmp "$1" /tmp/readback
}
head -c 32768 /dev/zero | tr '\000' '\245' >/tmp/readback
completed='Dumping MemPak...............................Completed.'
refusal='Error: cant access I/O ports 0x300-0x303: Operation not permitted ('  # then advice

check install dpkg -i "$deb"
check group getent group ruvo
check owner-and-mode same "$(stat -c '%U:%G %a' "$program")" "root:ruvo 750"
check capability same "$(getcap "$program")" "$program cap_sys_rawio=ep"
check add-member usermod -a -G ruvo member

as member "$program" dp /home/member/pak.mpk
check member-dump ran 0 "$completed"
check member-file dumped /home/member/pak.mpk member
# The privileges are gone before the file is opened: a dump into a pipe
# waits in that open until a reader comes.
mkfifo /home/member/pipe.mpk
chown member:member /home/member/pipe.mpk
as member "$program" dp /home/member/pipe.mpk &
for _ in $(seq 100); do
    pid=$(pidof ruvo)
    [ -n "$pid" ] && grep -q '^State:.S' "/proc/$pid/status" && break
    sleep 0.1
done
check dropped-capabilities same \
    "$(grep -E '^Cap(Inh|Prm|Eff|Amb):' "/proc/$pid/status" | cut -f 2 | sort -u)" 0000000000000000
check dropped-to-member same "$(grep -E '^[UG]id:' "/proc/$pid/status" | cut -f 2- | xargs)" \
    "1000 1000 1000 1000 1000 1000 1000 1000"
cat /home/member/pipe.mpk >/tmp/pipe.bytes
wait
check pipe-dump ran 0 "$completed"
check pipe-bytes cmp /tmp/pipe.bytes /tmp/readback

as outsider "$program" dp /home/outsider/pak.mpk
check outsider-refused same "$(cat /tmp/as.status) $(cat /tmp/as.out)" "126 "
check outsider-told grep -q "failed to execute $program: Permission denied" /tmp/as.err
check outsider-no-file [ ! -e /home/outsider/pak.mpk ]

check remove dpkg -r ruvo
check removed [ ! -e "$program" ]
check group-kept getent group ruvo
check purge dpkg --purge ruvo
check group-purged [ -z "$(getent group ruvo)" ]
check statoverride-purged [ -z "$(dpkg-statoverride --list "$program")" ]

# A file system that keeps no extended attributes: no capability, never
# setuid, and root still dumps.
mkdir -p /usr/bin
mount -t ramfs ramfs /usr/bin
dpkg -i "$deb" >/tmp/install.out 2>&1
check install-without-xattrs same "$?" 0
check says-so grep -q "cannot be set on $program" /tmp/install.out
check no-capability same "$(getcap "$program")" ""
check still-not-setuid same "$(stat -c '%U:%G %a' "$program")" "root:ruvo 750"
usermod -a -G ruvo member
as root "$program" dp /root/pak.mpk
check root-dump ran 0 "$completed"
check root-file dumped /root/pak.mpk root
as member "$program" dp /home/member/refused.mpk
check member-refused refused
check member-no-file [ ! -e /home/member/refused.mpk ]
check purge-without-xattrs dpkg --purge ruvo

echo "CHECK done"
poweroff -f
