#!/usr/bin/env bash
# Runs every benchmark once and keeps the whole report in BUILD-DIR/bench.txt:
# the machine, the frame and diary figures (dummy drivers), start-up against a
# minimal SDL program (dummy drivers), then the window on a virtual X server
# (scripts/idle.sh), which ends with its table and targets, and last 90
# quorb-diary add at once, with and without the window (scripts/adds.sh).
# QUORB_BASELINE (another build's quorb-organiser) and QUORB_CLASSIC_SDL go
# to idle.sh.
# Usage: bench.sh BUILD-DIR (a build with -DQUORB_BENCH=ON)
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-bench}" && pwd)
report="$build/bench.txt"

# version PACKAGE...: the first of the packages that is installed, with its version.
version() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Package} ${Version}' "$p" 2>/dev/null && return
    done
    echo unknown
}

# The classic SDL 1.2 for the desktop measurement, unpacked from Debian's
# package into the bench build folder (never installed), unless the caller
# names one with QUORB_CLASSIC_SDL.
if [ -z "${QUORB_CLASSIC_SDL:-}" ]; then
    classic="$build/classic-sdl"
    lib="$classic/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)"
    if [ ! -e "$lib/libSDL-1.2.so.0" ]; then
        wanted=libsdl1.2debian
        ldconfig -p 2>/dev/null | grep -q 'libcaca\.so\.0' || wanted="$wanted libcaca0"
        mkdir -p "$classic/debs"
        # shellcheck disable=SC2086
        if (cd "$classic/debs" && apt-get download $wanted) >"$classic/download.log" 2>&1; then
            for deb in "$classic"/debs/*.deb; do dpkg -x "$deb" "$classic"; done
        fi
    fi
    [ ! -e "$lib/libSDL-1.2.so.0" ] || export QUORB_CLASSIC_SDL="$lib"
fi

{
    echo "Machine: $(nproc) cores, $(awk '/^MemTotal:/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) of memory," \
         "Debian $(cat /etc/debian_version 2>/dev/null || echo unknown)"
    echo "SDL 1.2: $(version libsdl1.2-compat libsdl1.2debian); SDL 2: $(version libsdl2-2.0-0);" \
         "SDL_mixer: $(version libsdl-mixer1.2); Mesa: $(version libgl1-mesa-dri); Xvfb: $(version xvfb)"
    echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    "$build/bench/frame_bench" data
    echo
    "$build/bench/startup_bench" 60 "$build/bench/libflip_probe.so" data "$build/quorb-organiser" "$build/bench/minimal_sdl"
    echo
    bash scripts/idle.sh "$build"
    echo
    bash scripts/adds.sh "$build"
    echo
    echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee "$report"
echo "bench: report kept in $report"
