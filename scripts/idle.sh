#!/usr/bin/env bash
# Idle cost of the real window: CPU time and resident memory of the program
# left alone on its menu, on a virtual X server (Xvfb), with the flips held to
# the vertical blank (the program's default) and without it
# (SDL12COMPAT_SYNC_TO_VBLANK=0). Resident memory counts shared libraries
# (SDL 2 brings in OpenGL, Mesa and LLVM here); "own" is the process's
# private part. Usage: idle.sh BUILD-DIR [SECONDS]
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
seconds=${2:-5}
export QUORB_BIN="$build/quorb-organiser" XWIN="$build/tools/xwin/xwin" QUORB_DATA="$PWD/data"
. scripts/xsession.sh

hz=$(getconf CLK_TCK)

# cpu_ticks PID: user + system time of the process so far, in clock ticks.
cpu_ticks() {
    local rest
    rest=$(sed 's/.*) //' "/proc/$1/stat")  # past the command name
    set -- $rest
    echo $(( ${12} + ${13} ))
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

# A full diary, as the menu shows it at its busiest.
diary() {
    echo 99
    for i in $(seq 1 99); do
        printf '%d %d %d\n' $((10 + i % 18)) $((10 + i % 3)) $((2000 + i))
        printf 'entry %02d of the full diary\n' "$i" | cut -c1-19
        printf 'description %02d: %s\n' "$i" "a long line of text that fills the description to its ninety-nine characters" | cut -c1-99
    done
}

# measure LABEL: starts the program, lets it settle, then samples it.
measure() {
    local label=$1 dir t0 t1 c0 c1 x0 x1 ms
    dir=$(new_home "idle-$RANDOM")
    diary > "$dir/data.txt"
    start_program "$dir"
    sleep 1
    t0=$(now_ms); c0=$(cpu_ticks "$PROG_PID"); x0=$(cpu_ticks "$XVFB_PID")
    sleep "$seconds"
    t1=$(now_ms); c1=$(cpu_ticks "$PROG_PID"); x1=$(cpu_ticks "$XVFB_PID")
    ms=$((t1 - t0))
    PCT=$(awk -v c=$((c1 - c0)) -v hz="$hz" -v ms="$ms" 'BEGIN { printf "%.1f", 100 * c / hz / (ms / 1000) }')
    local xpct rss own
    xpct=$(awk -v c=$((x1 - x0)) -v hz="$hz" -v ms="$ms" 'BEGIN { printf "%.1f", 100 * c / hz / (ms / 1000) }')
    rss=$(status_kb "$PROG_PID" VmRSS)
    own=$(status_kb "$PROG_PID" RssAnon)
    printf '  %-34s %8s %% %12s %% %10s kB %10s kB\n' "$label" "$PCT" "$xpct" "$rss" "$own"
    keys Escape
    wait_exit "$PROG_PID" 10
}

start_xvfb
XVFB_PID=$(echo $OWN_PIDS | awk '{ print $1 }')  # the server start_xvfb started

echo "Idle window on its menu under Xvfb, sampled over ${seconds} s after 1 s (99-entry diary):"
printf '  %-34s %10s %14s %13s %13s\n' "" "CPU, 1 core" "Xvfb's CPU" "resident" "own"
unset SDL12COMPAT_SYNC_TO_VBLANK
measure "default (flips wait for vblank)"
default_pct=$PCT
export SDL12COMPAT_SYNC_TO_VBLANK=0
measure "SDL12COMPAT_SYNC_TO_VBLANK=0"
unset SDL12COMPAT_SYNC_TO_VBLANK
verdict=$(awk -v p="$default_pct" 'BEGIN { print (p <= 20 ? "met" : "MISSED") }')
echo "  default: ${default_pct} % of one core (target at most 20 %: $verdict)"
