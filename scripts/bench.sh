#!/usr/bin/env bash
# Runs every benchmark once and keeps the whole report in BUILD-DIR/bench.txt:
# the machine, the frame and diary figures (dummy drivers), start-up against a
# minimal SDL program (dummy drivers) and the idle window under Xvfb.
# Usage: bench.sh BUILD-DIR (a build with -DQUORB_BENCH=ON)
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-bench}" && pwd)
report="$build/bench.txt"

{
    echo "Machine: $(nproc) cores, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
    echo "SDL 1.2: $(dpkg-query -W -f='${Package} ${Version}' libsdl1.2-compat 2>/dev/null ||
                   dpkg-query -W -f='${Package} ${Version}' libsdl1.2debian 2>/dev/null || echo unknown)"
    echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    "$build/bench/frame_bench" data
    echo
    "$build/bench/startup_bench" 60 "$build/bench/libfirst_flip.so" data "$build/quorb-organiser" "$build/bench/minimal_sdl"
    echo
    bash scripts/idle.sh "$build"
} 2>&1 | tee "$report"
echo "bench: report kept in $report"
