#!/usr/bin/env bash
# Losing the X server at any moment ends the program within a second with
# status 1 and one line naming the display, also with the processor busy:
# during start-up, in the main loop, and while a key is being handled (a
# Return that saves an entry). Each moment is tried RUNS times
# (QUORB_DISPLAY_LOSS_RUNS, 6 by default), each run on an X server of its own.
. "$(dirname "$0")/lib.sh"
runs=${QUORB_DISPLAY_LOSS_RUNS:-6}

# Two busy processes keep both cores loaded, as a busy desktop would.
for i in 1 2; do
    ( while :; do :; done ) &
    OWN_PIDS="$OWN_PIDS $!"
done

before='1\n3 4 2008\nDentist\nBring the card\n'
after='2\n3 4 2008\nDentist\nBring the card\n5 6 2010\nx\ny\n'

# lose_display MOMENT RUN: starts a server and the program, takes the server
# away at MOMENT, and checks how the program ended.
lose_display() {
    local moment=$1 run=$2 dir display xdo
    dir=$(new_home "$moment-$run")
    printf "$before" > "$dir/data.txt"
    start_xvfb 640x480 rare
    display=$DISPLAY
    case $moment in
        start-up)
            # Somewhere from connecting to the first frame: the delays
            # spread over the time a start takes under load.
            ( cd "$dir" && exec "$QUORB_BIN" >"$dir/stdout.txt" 2>"$dir/stderr.txt" ) &
            PROG_PID=$!
            OWN_PIDS="$OWN_PIDS $PROG_PID"
            sleep "$(printf '0.%02d' $(((run - 1) * 4 % 30)))"
            ;;
        loop)
            start_program "$dir" || { fail "$moment $run: window opened"; return; }
            sleep "0.$((run * 3 % 10))"
            ;;
        key)
            start_program "$dir" || { fail "$moment $run: window opened"; return; }
            keys Return 5 Return 6 Return 2 0 1 0 Return x Return y
            xdotool key Return 2>/dev/null &
            xdo=$!
            OWN_PIDS="$OWN_PIDS $xdo"
            sleep "0.0$((run % 10))"
            ;;
    esac
    kill "$XVFB_PID"
    wait_exit "$PROG_PID" 1
    if [ "$STATUS" = timeout ]; then
        fail "$moment $run: the program still runs a second after its display went"
        kill -KILL "$PROG_PID" 2>/dev/null
        wait "$PROG_PID" 2>/dev/null
        forget_pid "$PROG_PID"
    else
        check "$moment $run: exit status 1 (got $STATUS)" test "$STATUS" = 1
    fi
    wait "$XVFB_PID" 2>/dev/null
    forget_pid "$XVFB_PID"
    if [ "$moment" = key ]; then wait "$xdo" 2>/dev/null; forget_pid "$xdo"; fi
    local said
    said=$(tail -n 1 "$dir/stdout.txt")
    if [ "$moment" = start-up ]; then
        # Before SDL has the display, its own start-up failure says so.
        check "$moment $run: one line about the display (\"$said\")" \
            grep -qE "Lost the display $display: |^Unable to (initialize SDL|set video mode): " <<< "$said"
    else
        check "$moment $run: one line naming the display (\"$said\")" \
            grep -qF "Lost the display $display: " <<< "$said"
        check "$moment $run: data.txt holds one whole diary" \
            eval 'cmp -s "$dir/data.txt" <(printf "$before") || cmp -s "$dir/data.txt" <(printf "$after")'
    fi
}

for moment in start-up loop key; do
    for run in $(seq 1 "$runs"); do lose_display "$moment" "$run"; done
done
finish
