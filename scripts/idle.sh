#!/usr/bin/env bash
# The window on a desktop as a user meets it, on a virtual X server (Xvfb),
# with a full diary (99 entries): how much of the processor the program and
# the X server take, how many frames it shows a second (counted by
# bench/flip_probe), its resident memory, and the time from a key press to
# the changed pixels (bench/key_latency), in four scenes:
#   menu    left alone on its menu;
#   detail  left alone showing an entry with a 99-character description;
#   typing  a description typed at 5 keys a second;
#   flood   Right and Left pressed as fast as xdotool sends them;
#   closes  left alone on its menu while another file in the diary's folder
#           is opened for writing and closed 30,000 times a second
#           (bench/close_flood): what watching the folder costs while it is
#           busy with something else.
# The programs measured: this build, on SDL 1.2 on SDL 2 (sdl12-compat, the
# default presentation) and on the classic SDL 1.2 (Debian's libsdl1.2debian,
# unpacked in a folder named by QUORB_CLASSIC_SDL, when given); the same for
# another build of the organiser named by QUORB_BASELINE (say, the last
# release), side by side; and Lifeograph, left on its start screen, where it
# is installed. The settings take turns, round after round, and the medians
# are kept. Then the start-up bench runs on the same server (window maps,
# first frame). Last come the table and the targets.
# Usage: idle.sh BENCH-BUILD-DIR [SECONDS [ROUNDS [STARTS]]] (defaults 5, 3, 20)
# QUORB_IDLE_SCENES (say "menu closes") measures only those scenes; STARTS 0
# leaves out the start-up bench.
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-bench}" && pwd)
seconds=${2:-5}
rounds=${3:-3}
starts=${4:-20}
export QUORB_BIN="$build/quorb-organiser" XWIN="$build/tools/xwin/xwin" QUORB_DATA="$PWD/data"
probe="$build/bench/libflip_probe.so" minimal="$build/bench/minimal_sdl"
flood="$build/bench/close_flood"
floodRate=30000
scenes=${QUORB_IDLE_SCENES:-menu detail typing flood closes}
wants() { case " $scenes " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
for f in "$probe" "$minimal" "$build/bench/key_latency" "$build/bench/startup_bench" "$flood"; do
    [ -e "$f" ] || { echo "idle: $f is missing: build with -DQUORB_BENCH=ON (make bench-build)"; exit 1; }
done
baseline=${QUORB_BASELINE:-}
classic=${QUORB_CLASSIC_SDL:-}
[ -z "$classic" ] || [ -e "$classic/libSDL-1.2.so.0" ] || { echo "idle: no libSDL-1.2.so.0 in $classic"; classic=""; }
lifeograph=$(command -v lifeograph || true)
. scripts/xsession.sh

# cpu_ns PID: the time the process's threads have run so far, in
# nanoseconds (the scheduler's count: clock ticks are too coarse for an idle
# window).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
flips() { od -An -tu8 -N8 "$1" | tr -d ' '; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A full diary, as the menu shows it at its busiest; every description is
# 99 characters long.
diary() {
    echo 99
    for i in $(seq 1 99); do
        printf '%d %d %d\n' $((10 + i % 18)) $((10 + i % 3)) $((2000 + i))
        printf 'entry %02d of the full diary\n' "$i" | cut -c1-19
        printf 'description %02d: %s\n' "$i" "a long line of text that fills the description to its ninety-nine characters, and more" | cut -c1-99
    done
}

# The settings measured: key | program | SDL 1.2 folder ("" for the system's) | scene | label.
settings=()
add() { settings+=("$1|$2|$3|$4|$5"); }
for scene in menu detail typing flood closes; do
    wants "$scene" || continue
    [ -z "$baseline" ] || [ "$scene" = flood ] || add "old-$scene" "$baseline" "" "$scene" "before, $scene"
    add "new-$scene" "$QUORB_BIN" "" "$scene" "this build, $scene"
done
if [ -n "$classic" ]; then
    for scene in menu typing flood; do
        wants "$scene" || continue
        [ -z "$baseline" ] || [ "$scene" = typing ] || add "oldc-$scene" "$baseline" "$classic" "$scene" "before, classic SDL 1.2, $scene"
        add "newc-$scene" "$QUORB_BIN" "$classic" "$scene" "this build, classic SDL 1.2, $scene"
    done
fi
[ -z "$lifeograph" ] || ! wants menu || add "lifeograph" "$lifeograph" "" lifeograph "Lifeograph, its start screen"

# scene_keys SCENE: what xdotool presses to reach SCENE from the menu.
scene_keys() {
    case $1 in
        detail) echo "Right Right Return Return" ;;        # view button, entry 1, in full
        typing) echo "Return Return Return Return Return" ;;  # add, then past day, month, year, name
        *) echo "" ;;
    esac
}
# scene_input SCENE SECONDS DIR: starts the keys a scene presses (or the
# other writer it has in the diary's folder DIR) while it is sampled, in the
# background; INPUT_PID is their process, or empty.
scene_input() {
    local n
    INPUT_PID=""
    case $1 in
        typing) n=$(( $2 * 5 )); xdotool key --delay 200 $(yes a | head -n "$n") & ;;
        flood) n=$(( $2 * 400 )); xdotool key --delay 1 $(yes "Right Left" | head -n "$n") & ;;
        closes) "$flood" "$3/other.log" "$floodRate" > "$3/close_flood.txt" & ;;
        *) return 0 ;;
    esac
    INPUT_PID=$!
    OWN_PIDS="$OWN_PIDS $INPUT_PID"
}

# measure KEY PROGRAM LIBDIR SCENE: one start, sampled; appends
# "cpu xvfb-cpu fps rss-kB latency-ms" to $WORK/KEY.
measure() {
    local key=$1 program=$2 libdir=$3 scene=$4 dir counter t0 t1 c0 c1 x0 x1 f0 f1 ms i lat="-" rss fps
    dir=$(new_home "idle-$key-$RANDOM")
    diary > "$dir/data.txt"
    counter="$dir/flips"
    head -c 8 /dev/zero > "$counter"
    (
        unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION SDL12COMPAT_SYNC_TO_VBLANK QUORB_SCALE \
              SDL12COMPAT_WINDOW_SCALING GDK_SCALE
        [ -z "$libdir" ] || export LD_LIBRARY_PATH="$libdir"
        if [ "$scene" = lifeograph ]; then
            export HOME="$dir"
        else
            export LD_PRELOAD="$probe" QUORB_FLIP_COUNTER="$counter"
        fi
        cd "$dir" && exec "$program" >"$dir/stdout.txt" 2>"$dir/stderr.txt"
    ) &
    PROG_PID=$!
    OWN_PIDS="$OWN_PIDS $PROG_PID"
    if [ "$scene" = lifeograph ]; then
        sleep 3
    else
        for i in $(seq 1 300); do
            [ "$(flips "$counter")" -gt 0 ] && break
            kill -0 "$PROG_PID" 2>/dev/null || break
            sleep 0.05
        done
        if [ "$(flips "$counter")" -eq 0 ]; then
            echo "idle: $key showed no frame; it said:"; cat "$dir/stdout.txt" "$dir/stderr.txt"; exit 1
        fi
        WID=$("$XWIN" find "Quorb Organiser" 5)
        xdotool windowfocus --sync "$WID" 2>/dev/null || true
        # shellcheck disable=SC2046
        [ -z "$(scene_keys "$scene")" ] || xdotool key --delay 100 $(scene_keys "$scene")
    fi
    scene_input "$scene" $((seconds + 1)) "$dir"
    sleep 1
    t0=$(now_ms); c0=$(cpu_ns "$PROG_PID"); x0=$(cpu_ns "$XVFB_PID"); f0=$(flips "$counter")
    sleep "$seconds"
    t1=$(now_ms); c1=$(cpu_ns "$PROG_PID"); x1=$(cpu_ns "$XVFB_PID"); f1=$(flips "$counter")
    rss=$(status_kb "$PROG_PID" VmRSS)
    ms=$((t1 - t0))
    if [ -n "$INPUT_PID" ]; then
        kill "$INPUT_PID" 2>/dev/null || true
        wait "$INPUT_PID" 2>/dev/null || true
        forget_pid "$INPUT_PID"
    fi
    # The rate the other writer reached, from its own last line.
    [ "$scene" != closes ] || awk '{ print $(NF - 2) }' "$dir/close_flood.txt" >> "$WORK/$key.rate"
    if [ "$scene" = menu ]; then
        lat=$("$build/bench/key_latency" "$WID" 30 | awk '{ print $1 }')
        lat=${lat:--}
    fi
    fps=$([ "$scene" = lifeograph ] && echo - || echo $((f1 - f0)))
    awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v f="$fps" -v ms="$ms" -v rss="$rss" -v lat="$lat" \
        'BEGIN { s = ms / 1000; printf "%.3f %.3f %s %d %s\n", 100 * c / 1e9 / s, 100 * x / 1e9 / s, f == "-" ? "-" : sprintf("%.1f", f / s), rss, lat }' \
        >> "$WORK/$key"
    kill -TERM "$PROG_PID"
    wait_exit "$PROG_PID" 10
    if [ "$STATUS" = timeout ]; then
        kill -KILL "$PROG_PID"; wait "$PROG_PID" 2>/dev/null || true; forget_pid "$PROG_PID"
        echo "idle: $key did not end on SIGTERM"; exit 1
    fi
}

# col KEY N: the median of column N over the rounds ("-" when not measured).
col() {
    [ -f "$WORK/$1" ] || { echo -; return; }
    awk -v n="$2" '{ print $n }' "$WORK/$1" | grep -v '^-$' | median
}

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
echo "A 99-entry diary; $rounds rounds, each setting sampled for $seconds s after 1 s, taking turns."
[ -n "$baseline" ] || echo "No build to compare with: set QUORB_BASELINE to another build's quorb-organiser."
[ -n "$classic" ] || echo "The classic SDL 1.2 is not measured: set QUORB_CLASSIC_SDL to the folder of its libSDL-1.2.so.0."
[ -n "$lifeograph" ] || echo "Lifeograph is not installed: not measured."
for r in $(seq 1 "$rounds"); do
    for row in "${settings[@]}"; do
        IFS='|' read -r key program libdir scene label <<< "$row"
        measure "$key" "$program" "$libdir" "$scene"
    done
done
echo
if [ "$starts" -gt 0 ]; then
    "$build/bench/startup_bench" --tsv "$WORK/startup.tsv" "$starts" "$probe" data "$QUORB_BIN" "$minimal" \
        software opengl
    echo
fi

echo "The table ($(date +%Y-%m-%d)); CPU as a share of one core, medians of the rounds:"
echo
echo "| Program, scene | CPU | Xvfb CPU | both | frames/s | RSS | key to pixel |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for row in "${settings[@]}"; do
    IFS='|' read -r key program libdir scene label <<< "$row"
    awk -v l="$label" -v c="$(col "$key" 1)" -v x="$(col "$key" 2)" -v f="$(col "$key" 3)" -v rss="$(col "$key" 4)" \
        -v lat="$(col "$key" 5)" 'BEGIN {
        printf "| %s | %.2f %% | %.2f %% | %.2f %% | %s | %.1f MB | %s |\n",
            l, c, x, c + x, f, rss / 1000, lat == "-" ? "-" : sprintf("%.1f ms", lat) }'
done
echo

# both KEY: the program's and the X server's CPU together.
both() { awk -v c="$(col "$1" 1)" -v x="$(col "$1" 2)" 'BEGIN { print c + x }'; }
echo "Targets:"
if wants closes; then
    awk -v n="$(both new-closes)" -v r="$(median < "$WORK/new-closes.rate")" -v want="$floodRate" 'BEGIN {
        printf "  busy folder: CPU with the X server\047s %.2f %% while another file is closed %.0f times a second (asked %d; target under 2 %%: %s)\n",
            n, r, want, n < 2 ? "met" : "MISSED" }'
    [ -z "$baseline" ] || awk -v o="$(both old-closes)" 'BEGIN { printf "  busy folder, the build before: %.2f %%\n", o }'
fi
if [ -n "$baseline" ]; then
    for scene in menu detail typing; do
        wants "$scene" || continue
        awk -v s="$scene" -v n="$(both "new-$scene")" -v o="$(both "old-$scene")" 'BEGIN {
            r = o > 0 ? n / o : 0
            printf "  %s: CPU with the X server\047s %.2f %% against %.2f %% before, %.3f x (target at most 0.1 x: %s)\n",
                s, n, o, r, r <= 0.1 ? "met" : "MISSED" }'
    done
    ! wants menu || awk -v n="$(col new-menu 5)" -v o="$(col old-menu 5)" 'BEGIN {
        if (n == "-" || o == "-") print "  key to pixel: not measured (bench/key_latency needs libXtst.so.6)"
        else printf "  key to pixel %.1f ms against %.1f ms before (target no worse, 10 %% for noise: %s)\n", n, o, n <= o * 1.1 ? "met" : "MISSED" }'
else
    echo "  against the build before: not measured (QUORB_BASELINE)"
fi
if [ -n "$classic" ]; then
    for scene in menu typing flood; do
        wants "$scene" || continue
        awk -v s="$scene" -v f="$(col "newc-$scene" 3)" -v hz="$refresh" 'BEGIN {
            printf "  classic SDL 1.2, %s: %.1f frames/s against a refresh of %s Hz (target within it: %s)\n",
                s, f, hz, f <= hz ? "met" : "MISSED" }'
    done
else
    echo "  classic SDL 1.2: not measured (QUORB_CLASSIC_SDL)"
fi
if [ -z "$lifeograph" ]; then
    echo "  against Lifeograph: not measured, it is not installed"
elif wants menu; then
    awk -v n="$(both new-menu)" -v l="$(both lifeograph)" 'BEGIN {
        printf "  idle CPU %.2f %% against Lifeograph\047s %.2f %% (target below it: %s)\n", n, l, n < l ? "met" : "MISSED" }'
fi
