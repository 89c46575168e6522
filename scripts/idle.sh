#!/usr/bin/env bash
# The window on a desktop as a user meets it, on a virtual X server (Xvfb):
# the organiser and the minimal SDL window (bench/minimal_sdl), each on the
# default presentation (SDL 2's software renderer with the refresh sync), on
# the software renderer running free (SDL12COMPAT_SYNC_TO_VBLANK=0, the
# organiser only) and on the OpenGL path (SDL_RENDER_DRIVER=opengl, the
# default before). Left alone on its menu with a full diary, each is sampled
# for CPU time (its own and Xvfb's), frames per second (counted by
# bench/flip_probe) and resident memory; the organiser also for the time from
# a key press to the changed pixels (bench/key_latency). The settings take
# turns, round after round, and the medians are kept. Then the start-up bench
# runs on the same server: window maps, first frame. Last comes the table of
# all of it, with the default's ratios to the OpenGL path.
# Usage: idle.sh BENCH-BUILD-DIR [SECONDS [ROUNDS [STARTS]]] (defaults 5, 3, 20)
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-bench}" && pwd)
seconds=${2:-5}
rounds=${3:-3}
starts=${4:-20}
export QUORB_BIN="$build/quorb-organiser" XWIN="$build/tools/xwin/xwin" QUORB_DATA="$PWD/data"
probe="$build/bench/libflip_probe.so" minimal="$build/bench/minimal_sdl"
for f in "$probe" "$minimal" "$build/bench/key_latency" "$build/bench/startup_bench"; do
    [ -e "$f" ] || { echo "idle: $f is missing: build with -DQUORB_BENCH=ON (make bench-build)"; exit 1; }
done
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
flips() { od -An -tu8 -N8 "$1" | tr -d ' '; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A full diary, as the menu shows it at its busiest.
diary() {
    echo 99
    for i in $(seq 1 99); do
        printf '%d %d %d\n' $((10 + i % 18)) $((10 + i % 3)) $((2000 + i))
        printf 'entry %02d of the full diary\n' "$i" | cut -c1-19
        printf 'description %02d: %s\n' "$i" "a long line of text that fills the description to its ninety-nine characters" | cut -c1-99
    done
}

# The settings measured: key | program | environment | label.
settings=(
    "gl|$QUORB_BIN|SDL_RENDER_DRIVER=opengl|OpenGL path (SDL_RENDER_DRIVER=opengl), the default before"
    "free|$QUORB_BIN|SDL12COMPAT_SYNC_TO_VBLANK=0|software renderer, SDL12COMPAT_SYNC_TO_VBLANK=0"
    "sw|$QUORB_BIN||software renderer + refresh sync (the default)"
    "mgl|$minimal|SDL_RENDER_DRIVER=opengl|minimal SDL window, OpenGL path"
    "msw|$minimal||minimal SDL window, software renderer + refresh sync"
)

# measure KEY PROGRAM ENVIRONMENT: one start, sampled; appends
# "cpu xvfb-cpu fps rss-kB own-kB latency-ms" to $WORK/KEY.
measure() {
    local key=$1 program=$2 environment=$3 dir counter t0 t1 c0 c1 x0 x1 f0 f1 ms i lat="-" rss own
    dir=$(new_home "idle-$key-$RANDOM")
    diary > "$dir/data.txt"
    counter="$dir/flips"
    head -c 8 /dev/zero > "$counter"
    (
        unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION SDL12COMPAT_SYNC_TO_VBLANK QUORB_SCALE \
              SDL12COMPAT_WINDOW_SCALING GDK_SCALE
        # shellcheck disable=SC2163
        for setting in $environment; do export "$setting"; done
        export LD_PRELOAD="$probe" QUORB_FLIP_COUNTER="$counter"
        cd "$dir" && exec "$program" >"$dir/stdout.txt" 2>"$dir/stderr.txt"
    ) &
    PROG_PID=$!
    OWN_PIDS="$OWN_PIDS $PROG_PID"
    for i in $(seq 1 300); do
        [ "$(flips "$counter")" -gt 0 ] && break
        kill -0 "$PROG_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ "$(flips "$counter")" -eq 0 ]; then
        echo "idle: $key showed no frame; it said:"; cat "$dir/stdout.txt" "$dir/stderr.txt"; exit 1
    fi
    sleep 1
    t0=$(now_ms); c0=$(cpu_ticks "$PROG_PID"); x0=$(cpu_ticks "$XVFB_PID"); f0=$(flips "$counter")
    sleep "$seconds"
    t1=$(now_ms); c1=$(cpu_ticks "$PROG_PID"); x1=$(cpu_ticks "$XVFB_PID"); f1=$(flips "$counter")
    rss=$(status_kb "$PROG_PID" VmRSS)
    own=$(status_kb "$PROG_PID" RssAnon)
    ms=$((t1 - t0))
    if [ "$program" = "$QUORB_BIN" ]; then
        WID=$("$XWIN" find "Quorb Organiser" 5)
        lat=$("$build/bench/key_latency" "$WID" 30 | awk '{ print $1 }')
        lat=${lat:--}
    fi
    awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v f=$((f1 - f0)) -v hz="$hz" -v ms="$ms" -v rss="$rss" -v own="$own" -v lat="$lat" \
        'BEGIN { s = ms / 1000; printf "%.1f %.1f %.1f %d %d %s\n", 100 * c / hz / s, 100 * x / hz / s, f / s, rss, own, lat }' \
        >> "$WORK/$key"
    # SDL turns the end signal into a close request.
    kill -TERM "$PROG_PID"
    wait_exit "$PROG_PID" 10
    [ "$STATUS" = 0 ] || { echo "idle: $key ended with status $STATUS"; exit 1; }
}

# col KEY N: the median of column N over the rounds.
col() { awk -v n="$2" '{ print $n }' "$WORK/$1" | grep -v '^-$' | median; }

start_xvfb
XVFB_PID=$(echo $OWN_PIDS | awk '{ print $1 }')  # the server start_xvfb started
refresh=$(xrandr --current 2>/dev/null | awk '/\*/ { sub(/\*.*/, "", $2); print $2; exit }')
refresh=${refresh:-0}
if awk -v r="$refresh" 'BEGIN { exit !(r > 0) }'; then
    pace="the display refreshes at $refresh Hz"
else
    refresh=60
    pace="the X server reports no refresh rate, so SDL paces at 60 Hz"
fi

echo "The window on a desktop: Xvfb $(xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2 }' || true), $pace."
echo "Idle on its menu with a 99-entry diary: $rounds rounds, each setting sampled for $seconds s after 1 s, taking turns."
for r in $(seq 1 "$rounds"); do
    for row in "${settings[@]}"; do
        IFS='|' read -r key program environment label <<< "$row"
        measure "$key" "$program" "$environment"
    done
done
printf '  %-56s %8s %8s %9s %10s %10s %13s\n' "" "CPU %" "Xvfb %" "frames/s" "RSS kB" "own kB" "key to pixel"
for row in "${settings[@]}"; do
    IFS='|' read -r key program environment label <<< "$row"
    printf '  %-56s %8s %8s %9s %10s %10s %13s\n' "$label" "$(col "$key" 1)" "$(col "$key" 2)" "$(col "$key" 3)" \
        "$(col "$key" 4)" "$(col "$key" 5)" "$(col "$key" 6) ms"
done
echo

"$build/bench/startup_bench" --tsv "$WORK/startup.tsv" "$starts" "$probe" data "$QUORB_BIN" "$minimal" \
    software software-free opengl
echo

# start PATH PROGRAM COLUMN: a figure of the start-up bench.
start() { awk -F'\t' -v p="$1" -v g="$2" -v c="$3" '$1 == p && $2 == g { print $c }' "$WORK/startup.tsv"; }
maps() {
    local lo hi
    lo=$(start "$1" "$2" 8); hi=$(start "$1" "$2" 9)
    [ "$lo" = "$hi" ] && echo "$lo" || echo "$lo-$hi"
}
first_gl=$(start opengl organiser 3)
echo "The issue's table, for this build ($(date +%Y-%m-%d)); ratios to the OpenGL path within this one run:"
echo
echo "| Presentation | window maps | idle CPU | Xvfb CPU | frames/s | RSS | first frame | key to pixel |"
echo "|---|---|---|---|---|---|---|---|"
for row in "${settings[@]}"; do
    IFS='|' read -r key program environment label <<< "$row"
    case $key in gl|mgl) path=opengl ;; free) path=software-free ;; *) path=software ;; esac
    case $key in m*) who=minimal ;; *) who=organiser ;; esac
    lat=$(col "$key" 6)
    awk -v l="$label" -v m="$(maps "$path" "$who")" -v c="$(col "$key" 1)" -v x="$(col "$key" 2)" -v f="$(col "$key" 3)" \
        -v rss="$(col "$key" 4)" -v first="$(start "$path" "$who" 3)" -v gl="$first_gl" -v lat="$lat" 'BEGIN {
        printf "| %s | %s | %.1f %% | %.1f %% | %.1f | %.1f MB | %.2f x (%.0f ms) | %s |\n",
            l, m, c, x, f, rss / 1000, first / gl, first, lat == "-" ? "-" : sprintf("%.1f ms", lat) }'
done
echo
awk -v maps="$(maps software organiser)" -v rss="$(col sw 4)" -v rssgl="$(col gl 4)" \
    -v cpu="$(col sw 1)" -v x="$(col sw 2)" -v cpugl="$(col gl 1)" -v xgl="$(col gl 2)" \
    -v first="$(start software organiser 3)" -v firstgl="$first_gl" -v fps="$(col sw 3)" -v hz="$refresh" \
    -v lat="$(col sw 6)" -v latgl="$(col gl 6)" 'function v(ok) { return ok ? "met" : "MISSED" } BEGIN {
    print "Targets, the default against the OpenGL path:"
    printf "  window maps at start-up: %s (target 1: %s)\n", maps, v(maps == "1")
    printf "  RSS %.2f x (target at most 0.25 x: %s)\n", rss / rssgl, v(rss / rssgl <= 0.25)
    printf "  idle CPU, Xvfb%s included, %.2f x (target at most 0.5 x: %s)\n", "\047s", (cpu + x) / (cpugl + xgl), v((cpu + x) / (cpugl + xgl) <= 0.5)
    printf "  first frame %.2f x (target at most 0.6 x: %s)\n", first / firstgl, v(first / firstgl <= 0.6)
    printf "  %.1f frames/s against a refresh of %s Hz (target within it, 10 %% for the timer%s rounding: %s)\n", fps, hz, "\047s", v(fps <= hz * 1.1)
    if (lat == "-" || latgl == "-")
        print "  key to pixel: not measured (bench/key_latency needs the XTest library, libXtst.so.6)"
    else
        printf "  key to pixel %.1f ms against %.1f ms (target no worse, within 10 %% for noise: %s)\n", lat, latgl, v(lat <= latgl * 1.1)
}'
