#!/bin/sh
# Installs the build into a scratch tree and checks what lands there.
set -eu
build=$1
version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr/local >/dev/null
fail=0
for file in bin/ruvo bin/ruvo-sim bin/ruvo-pak bin/ruvo-check share/man/man1/ruvo.1 \
    share/man/man1/ruvo-sim.1 share/man/man1/ruvo-pak.1 share/man/man1/ruvo-check.1 \
    share/bash-completion/completions/ruvo-pak; do
    [ -e "$root/usr/local/$file" ] || { echo "not installed: $file"; fail=1; }
done
for program in ruvo ruvo-sim ruvo-pak ruvo-check; do
    [ -x "$root/usr/local/bin/$program" ] || { echo "not executable: $program"; fail=1; }
done
# ruvo-check is ruvo-pak under another name, and behaves as its check.
[ "$(readlink "$root/usr/local/bin/ruvo-check")" = ruvo-pak ] ||
    { echo "ruvo-check is no link to ruvo-pak"; fail=1; }
"$root/usr/local/bin/ruvo-check" --help | grep -q '^usage: ruvo-check ' ||
    { echo "ruvo-check does not answer as ruvo-check"; fail=1; }
for section in SYNOPSIS DESCRIPTION MODES "EXIT STATUS" MESSAGES FILES ENVIRONMENT EXAMPLES SECURITY; do
    grep -q "^\.SH \"*$section\"*\$" "$root/usr/local/share/man/man1/ruvo.1" ||
        { echo "ruvo(1) has no section $section"; fail=1; }
done
# The man page carries the version CMake has, like the programs.
grep -q "^\.TH RUVO 1 \"[^\"]*\" \"ruvo $version\" " "$root/usr/local/share/man/man1/ruvo.1" ||
    { echo "ruvo(1) does not carry version $version"; fail=1; }
for section in SYNOPSIS DESCRIPTION COMMANDS VERDICTS JSON "FILES WRITTEN" "EXIT STATUS" EXAMPLES; do
    grep -q "^\.SH \"*$section\"*\$" "$root/usr/local/share/man/man1/ruvo-pak.1" ||
        { echo "ruvo-pak(1) has no section $section"; fail=1; }
done
[ "$(readlink "$root/usr/local/share/bash-completion/completions/ruvo-check")" = ruvo-pak ] ||
    { echo "ruvo-check's completion is no link to ruvo-pak's"; fail=1; }
grep -q "^\.TH RUVO-PAK 1 \"[^\"]*\" \"ruvo $version\" " "$root/usr/local/share/man/man1/ruvo-pak.1" ||
    { echo "ruvo-pak(1) does not carry version $version"; fail=1; }
[ "$(readlink "$root/usr/local/share/man/man1/ruvo-check.1")" = ruvo-pak.1 ] ||
    { echo "ruvo-check(1) is no link to ruvo-pak(1)"; fail=1; }
exit $fail
