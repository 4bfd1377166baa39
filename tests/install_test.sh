#!/bin/sh
# Installs the build into a scratch tree and checks what lands there.
set -eu
build=$1
version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr/local >/dev/null
fail=0
for file in bin/ruvo bin/ruvo-sim bin/ruvo-check share/man/man1/ruvo.1 share/man/man1/ruvo-sim.1 \
    share/man/man1/ruvo-check.1; do
    [ -e "$root/usr/local/$file" ] || { echo "not installed: $file"; fail=1; }
done
for program in ruvo ruvo-sim ruvo-check; do
    [ -x "$root/usr/local/bin/$program" ] || { echo "not executable: $program"; fail=1; }
done
for section in SYNOPSIS DESCRIPTION MODES "EXIT STATUS" MESSAGES FILES ENVIRONMENT EXAMPLES SECURITY; do
    grep -q "^\.SH \"*$section\"*\$" "$root/usr/local/share/man/man1/ruvo.1" ||
        { echo "ruvo(1) has no section $section"; fail=1; }
done
# The man page carries the version CMake has, like the programs.
grep -q "^\.TH RUVO 1 \"[^\"]*\" \"ruvo $version\" " "$root/usr/local/share/man/man1/ruvo.1" ||
    { echo "ruvo(1) does not carry version $version"; fail=1; }
exit $fail
