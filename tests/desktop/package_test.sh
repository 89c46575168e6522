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
# SDL 1.2 on SDL 2 first (its refresh sync keeps the idle window cheap), the
# classic library only as the alternative; the C library read off the
# program rather than written by hand.
depends=$(field Depends)
check "depends first on the sdl12-compat shim, classic SDL 1.2 as the alternative ($depends)" \
    grep -qE '^libsdl1\.2-compat-shim \| libsdl1\.2debian( |,)' <<< "$depends"
check "depends on SDL_mixer 1.2" grep -qE '(^|, )libsdl-mixer1\.2( |,|$)' <<< "$depends"
check "depends on the C library" grep -qE '(^|, )libc6 \(>= [0-9.]+\)' <<< "$depends"
check "depends on the C++ library" grep -qE '(^|, )libstdc\+\+6( |,|$)' <<< "$depends"
check "depends on libical, read off quorb-diary" grep -qE '(^|, )libical3( |,|$)' <<< "$depends"
check "depends on libdbus, read off quorb-diary" grep -qE '(^|, )libdbus-1-3( |,|$)' <<< "$depends"

# What Debian's tools say of the package, where they are installed
# (scripts/setup.sh installs them): no error and no warning.
if command -v lintian >/dev/null; then
    lintian --no-tag-display-limit "$deb" > "$WORK/lintian.txt" 2>&1
    check "lintian: no error or warning$(grep -E '^[EW]: ' "$WORK/lintian.txt" | sed 's/^/\n  /')" \
        test -z "$(grep -E '^[EW]: ' "$WORK/lintian.txt")"
else
    echo "lintian is not installed: the package is not linted"
fi
if command -v appstreamcli >/dev/null; then
    dpkg-deb -x "$deb" "$WORK/meta"
    metainfo=$(ls "$WORK"/meta/usr/share/metainfo/*.metainfo.xml)
    # Without network: the screenshots' addresses are not fetched.
    appstreamcli validate --no-net --pedantic "$metainfo" > "$WORK/appstream.txt" 2>&1
    check "appstreamcli: metainfo valid, no warning$(grep -E '^[EW]: ' "$WORK/appstream.txt" | sed 's/^/\n  /')" \
        test -z "$(grep -E '^[EW]: ' "$WORK/appstream.txt")" -a "$(tail -n 1 "$WORK/appstream.txt" | grep -c successful)" = 1
    check "metainfo names the menu entry" \
        grep -qF '<launchable type="desktop-id">quorb-organiser.desktop</launchable>' "$metainfo"
else
    echo "appstreamcli is not installed: the metainfo is not validated"
fi

# The SDL runtime that the build used is installed here, so apt finds nothing
# else to install (a simulation: nothing is installed).
apt-get install -s "$deb" > "$WORK/apt.log" 2>&1
check "apt would install it and nothing else: $(grep -c '^Inst' "$WORK/apt.log") package(s)" \
    test "$(grep '^Inst' "$WORK/apt.log" | cut -d' ' -f2)" = quorb-organiser

dpkg-deb --contents "$deb" > "$WORK/contents.txt"
check "contents are exactly the installed files under /usr" \
    diff <(expected_files ./usr) <(awk '$1 !~ /^d/ { print $6 }' "$WORK/contents.txt" | LC_ALL=C sort)
check "everything owned by root" test -z "$(awk '$2 != "root/root"' "$WORK/contents.txt")"
check "programs and launcher executable by all" \
    test "$(awk '$1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// { print $1 }' "$WORK/contents.txt")" \
    = "$(printf -- '-rwxr-xr-x\n-rwxr-xr-x\n-rwxr-xr-x')"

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
    wait_exit "$PROG_PID" "$DEADLINE"
    check "exit status 0 (got $STATUS)" test "$STATUS" = 0
else
    fail "unpacked launcher opened the window"
fi

# The launcher passes the diary's commands on to quorb-diary, which needs no
# display and links no SDL.
out=$(env -u DISPLAY "$WORK/x/usr/bin/quorb" add 7/3/2026 Café 2>&1)
check "quorb add runs the unpacked quorb-diary ($out)" \
    test "$out" = "Added 7/3/2026 Café to $HOME/.local/share/quorb-organiser/data.txt: entry 1 of 1"
check "quorb --diary FOLDER list lists that folder" \
    test "$("$WORK/x/usr/bin/quorb" --diary "$HOME/.local/share/quorb-organiser" list)" = "$(printf '7/3/2026\tCafé\t')"
no_sdl() { ! readelf -d "$WORK/x/usr/bin/quorb-diary" | grep -q 'NEEDED.*libSDL'; }
check "quorb-diary links no SDL" no_sdl
finish
