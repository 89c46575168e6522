#!/usr/bin/env bash
# Many writers at once: COUNT `quorb-diary add` started together into an
# empty diary, first with no window, then with the window open on the
# folder (on a virtual X server). Each adds an entry of its own, so every
# add that says it added and whose entry the diary does not hold at the end
# is a lost write. For each round: the wall time from the start signal to
# the last add's end, how many said "Added" (status 0), and how many of
# their entries data.txt holds once they have all ended (with the window,
# also once the window has ended, as it may save what it took in).
# Usage: adds.sh BUILD-DIR [COUNT [ROUNDS]] (defaults 90, 3)
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-bench}" && pwd)
count=${2:-90}
rounds=${3:-3}
export QUORB_BIN="$build/quorb-organiser" XWIN="$build/tools/xwin/xwin" QUORB_DATA="$PWD/data"
cli="$build/quorb-diary"
for f in "$cli" "$QUORB_BIN" "$XWIN"; do
    [ -e "$f" ] || { echo "adds: $f is missing: build first (make bench-build)"; exit 1; }
done
. scripts/xsession.sh

now_ns() { date +%s%N; }

# kept DIR: how many of the adds' entries DIR/data.txt holds.
kept() {
    "$cli" --diary "$1" list 2>/dev/null | awk -F'\t' '$2 ~ /^add [0-9]+$/ { seen[$2] = 1 } END { print length(seen) }'
}

# run_adds DIR: starts COUNT adds in DIR, each waiting for one start
# signal (this shell's lock on a file, let go), then gives it and waits for
# them all; prints "wall-s reported".
run_adds() {
    local dir=$1 out="$1/adds" i pids="" t0 t1 reported=0
    mkdir -p "$out"
    exec 9>"$out/go"
    flock 9
    for i in $(seq 1 "$count"); do
        (
            exec 9>&-  # the lock is this shell's alone
            flock -s "$out/go" true
            "$cli" --diary "$dir" add "$(( (i - 1) % 28 + 1 ))/$(( (i - 1) / 28 % 12 + 1 ))/2027" \
                "$(printf 'add %02d' "$i")" "one of $count at once" >"$out/$i.txt" 2>&1
            echo $? >"$out/$i.rc"
        ) &
        pids="$pids $!"
    done
    OWN_PIDS="$OWN_PIDS $pids"
    sleep 0.5  # every add is waiting for the signal
    t0=$(now_ns)
    exec 9>&-
    for i in $pids; do wait "$i" 2>/dev/null || true; forget_pid "$i"; done
    t1=$(now_ns)
    for i in $(seq 1 "$count"); do
        [ "$(cat "$out/$i.rc" 2>/dev/null)" = 0 ] && grep -q '^Added ' "$out/$i.txt" && reported=$((reported + 1))
    done
    awk -v ns=$((t1 - t0)) -v r="$reported" 'BEGIN { printf "%.2f %d\n", ns / 1e9, r }'
}

start_xvfb
echo "$count quorb-diary add at once into an empty diary; $rounds rounds of each."
echo
echo "| Setting | Round | Wall time | Said \"Added\" | Kept when the adds ended | Kept after the window ended |"
echo "|---|---:|---:|---:|---:|---:|"
for r in $(seq 1 "$rounds"); do
    dir=$(new_home "adds-alone-$r")
    read -r wall reported < <(run_adds "$dir")
    echo "| no window | $r | $wall s | $reported | $(kept "$dir") | - |"

    dir=$(new_home "adds-window-$r")
    start_program "$dir" >/dev/null || { echo "adds: the window did not open"; exit 1; }
    read -r wall reported < <(run_adds "$dir")
    now=$(kept "$dir")
    # Lets the window take in the last change before it is closed.
    sleep 2
    keys Escape
    wait_exit "$PROG_PID" 10
    if [ "$STATUS" = timeout ]; then kill -KILL "$PROG_PID"; wait "$PROG_PID" 2>/dev/null || true; fi
    forget_pid "$PROG_PID"
    echo "| window open | $r | $wall s | $reported | $now | $(kept "$dir") |"
done
