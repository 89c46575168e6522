#!/usr/bin/env bash
# Runs every benchmark once and keeps the whole report in BUILD-DIR/bench.txt:
# the machine, the frame and diary figures (dummy drivers), start-up against a
# minimal SDL program (dummy drivers), then the window on a virtual X server
# (scripts/idle.sh), which ends with the table of the presentation paths.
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
    echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee "$report"
echo "bench: report kept in $report"
