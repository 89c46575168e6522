#!/usr/bin/env bash
# `make package`: the Debian package names the SDL 1.2 and SDL_mixer runtime
# packages, holds exactly the installed files under /usr, owned by root, and
# its launcher, unpacked into a scratch folder, starts the program.
. "$(dirname "$0")/desktop_lib.sh"

pkg=$WORK/pkg
if ! "$CPACK" -G DEB --config "$QUORB_BUILD/CPackConfig.cmake" -B "$pkg" >"$WORK/cpack.log" 2>&1; then
    fail "cpack built the package"
    cat "$WORK/cpack.log"
    finish
    exit
fi
arch=$(dpkg --print-architecture)
deb=$pkg/quorb-organiser_${QUORB_VERSION}_$arch.deb
check "package file is $(basename "$deb")" test -f "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
check "package name" test "$(field Package)" = quorb-organiser
check "version" test "$(field Version)" = "$QUORB_VERSION"
check "architecture" test "$(field Architecture)" = "$arch"
check "maintainer with an address ($(field Maintainer))" grep -qE '^[^<]+ <[^>]+@[^>]+>$' <(field Maintainer)
check "description: a summary and more" test "$(field Description | wc -l)" -ge 2
# libsdl1.2debian is the classic SDL 1.2; sdl12-compat's shim provides it too.
depends=$(field Depends)
check "depends on SDL 1.2 ($depends)" grep -qF "libsdl1.2debian (>= 1.2.15) | libsdl1.2-compat-shim" <<< "$depends"
check "depends on SDL_mixer 1.2" grep -qE '(^|, )libsdl-mixer1\.2( |,|$)' <<< "$depends"
# The SDL runtime that the build used is installed here, so apt finds nothing
# else to install (a simulation: nothing is installed).
apt-get install -s "$deb" > "$WORK/apt.log" 2>&1
check "apt would install it and nothing else: $(grep -c '^Inst' "$WORK/apt.log") package(s)" \
    test "$(grep '^Inst' "$WORK/apt.log" | cut -d' ' -f2)" = quorb-organiser

dpkg-deb --contents "$deb" > "$WORK/contents.txt"
check "contents are exactly the installed files under /usr" \
    diff <(expected_files ./usr) <(awk '$1 !~ /^d/ { print $6 }' "$WORK/contents.txt" | LC_ALL=C sort)
check "everything owned by root" test -z "$(awk '$2 != "root/root"' "$WORK/contents.txt")"
check "program and launcher executable by all" \
    test "$(awk '$6 == "./usr/bin/quorb" || $6 == "./usr/bin/quorb-organiser" { print $1 }' "$WORK/contents.txt")" \
    = "$(printf -- '-rwxr-xr-x\n-rwxr-xr-x')"

# Unpacked anywhere, the launcher works from there.
dpkg-deb -x "$deb" "$WORK/x"
start_xvfb
export HOME=$WORK/home
unset XDG_DATA_HOME
mkdir -p "$WORK/run"
if start_program "$WORK/run" "$WORK/x/usr/bin/quorb"; then
    check "unpacked launcher opened the window" test -n "$WID"
    check "diary folder links the unpacked assets" \
        test "$(readlink "$HOME/.local/share/quorb-organiser/data")" = "$WORK/x/usr/share/quorb-organiser/data"
    keys Escape
    wait_exit "$PROG_PID" 10
    check "exit status 0 (got $STATUS)" test "$STATUS" = 0
else
    fail "unpacked launcher opened the window"
fi
finish
