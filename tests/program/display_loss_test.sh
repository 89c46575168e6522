#!/usr/bin/env bash
# The program and its display: started without one it ends at once; losing
# the X server at any moment ends it with status 1 and one line naming the
# display: during start-up, in the main loop, while a key is being handled
# (a Return that saves an entry), when a library crashes over the dead
# display, and after a failed save, which is then tried once more. A crash
# with the display alive stays a crash.
#
# Each check decides on what the program did (its status, its lines, the
# diary on disk); the deadlines only catch a program that never ends, and
# hold on a loaded machine. Variables:
#   QUORB_DISPLAY_LOSS_RUNS   runs of each moment (start-up, loop, key), 3 by default
#   QUORB_DISPLAY_LOSS_CASES  which cases run, by default all of:
#                             no-display start-up loop key signal full-disk
. "$(dirname "$0")/lib.sh"
runs=${QUORB_DISPLAY_LOSS_RUNS:-3}
cases=${QUORB_DISPLAY_LOSS_CASES:-no-display start-up loop key signal full-disk}
# A program that has not ended by then hangs (QUORB_TEST_DEADLINE).
deadline=$DEADLINE
# No core files in the scratch folders from the crash cases.
ulimit -c 0

before='1\n3 4 2008\nDentist\nBring the card\n'
after='2\n3 4 2008\nDentist\nBring the card\n5 6 2010\nx\ny\n'
# The diary's entry, printed as the diary is loaded: start-up is over.
loaded='Dentist - not working'
# The keys that add 5/6/2010 "x" "y" from the menu, all but the last Return.
add_keys=(Return 5 Return 6 Return 2 0 1 0 Return x Return y)

has_line() { grep -qF -- "$2" "$1"; }
# own_line FILE TEXT: a line of FILE starts with TEXT (never glued to "lol").
own_line() { awk -v t="$2" 'index($0, t) == 1 { found = 1 } END { exit !found }' "$1"; }
holds() { cmp -s "$1" <(printf "$2"); }
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

# run_program DIR [VAR=VALUE...]: starts the program in DIR (its output in
# DIR/stdout.txt) with the variables given; sets PROG_PID.
run_program() {
    local dir=$1; shift
    ( cd "$dir" && exec env "$@" "$QUORB_BIN" >"$dir/stdout.txt" 2>"$dir/stderr.txt" ) &
    PROG_PID=$!
    OWN_PIDS="$OWN_PIDS $PROG_PID"
}

# end_program NAME: waits for the program to end (STATUS); one that hangs is
# a failure, and is killed.
end_program() {
    wait_exit "$PROG_PID" "$deadline"
    if [ "$STATUS" = timeout ]; then
        fail "$1: still runs after $deadline s"
        kill -KILL "$PROG_PID" 2>/dev/null
        wait "$PROG_PID" 2>/dev/null
        forget_pid "$PROG_PID"
    fi
}

# lose_server: takes the X server away and waits until it has gone.
lose_server() {
    kill "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null
    forget_pid "$XVFB_PID"
}

# ended_by_loss NAME DIR DISPLAY: status 1 and the line naming the display,
# a line of its own.
ended_by_loss() {
    check "$1: exit status 1 (got $STATUS)" test "$STATUS" = 1
    check "$1: a line of its own naming the display ($(tail -n 3 "$2/stdout.txt" | tr '\n' '|'))" \
        own_line "$2/stdout.txt" "Lost the display $3: "
}

# --- Without a display ------------------------------------------------------------

# folder DIR: its files with their times, and its own time, which a file made
# and removed again changes.
folder() { ls -lA --time-style=full-iso "$1"; stat -c %y "$1"; }

# no_display NAME OUTCOME VAR=VALUE...: the program without DISPLAY,
# WAYLAND_DISPLAY and SDL_VIDEODRIVER but for the ones given. OUTCOME ends:
# status 1, the one line, and nothing in its folder touched; runs: it
# starts (a driver the user chose is respected).
no_display() {
    local name=$1 outcome=$2 dir out listing; shift 2
    dir=$(new_home "no-display-$name")
    out=$dir.out
    printf "$before" > "$dir/data.txt"
    listing=$(folder "$dir")
    ( cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" "$QUORB_BIN" >"$out" 2>&1 ) &
    PROG_PID=$!
    OWN_PIDS="$OWN_PIDS $PROG_PID"
    if [ "$outcome" = ends ]; then
        end_program "no display, $name"
        check "no display, $name: exit status 1 (got $STATUS)" test "$STATUS" = 1
        check "no display, $name: the one line ($(head -c 200 "$out"))" \
            test "$(cat "$out")" = "No display: set DISPLAY or WAYLAND_DISPLAY to run Quorb Organiser"
        check "no display, $name: no file made or touched, data.txt.lock included" \
            test "$(folder "$dir")" = "$listing"
    else
        check "no display, $name: starts" wait_for "$out" "$loaded" "$deadline"
        kill "$PROG_PID" 2>/dev/null
        wait_exit "$PROG_PID" "$deadline"
    fi
}

case " $cases " in *" no-display "*)
    no_display "nothing set" ends
    no_display "all three empty" ends DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER=
    no_display "SDL_VIDEODRIVER=dummy" runs SDL_VIDEODRIVER=dummy
esac

# --- The display lost at a moment -------------------------------------------------

# Start-up takes longer on a loaded machine: one start is timed, and the
# start-up runs take the display away at moments spread over that time.
startup_ms=0
time_startup() {
    local dir t0
    dir=$(new_home "start-up-timed")
    printf "$before" > "$dir/data.txt"
    start_xvfb 640x480 rare
    t0=$(now_ms)
    run_program "$dir"
    wait_for "$dir/stdout.txt" "$loaded" "$deadline" || { fail "start-up: a timed start finished"; }
    startup_ms=$(($(now_ms) - t0))
    echo "start-up took $startup_ms ms"
    lose_server
    end_program "start-up timed"
}

# stage DIR: how far start-up had come, from what the program printed.
stage() {
    if has_line "$1/stdout.txt" "$loaded"; then echo "after start-up"
    elif has_line "$1/stdout.txt" loading; then echo "loading its pictures"
    else echo "before its window"; fi
}

# lose_display MOMENT RUN: starts a server and the program, takes the server
# away at MOMENT, and checks how the program ended.
lose_display() {
    local moment=$1 run=$2 dir display xdo="" name at
    dir=$(new_home "$moment-$run")
    printf "$before" > "$dir/data.txt"
    start_xvfb 640x480 rare
    display=$DISPLAY
    case $moment in
        start-up)
            run_program "$dir"
            at=$((startup_ms * (run - 1) / runs))
            sleep "$((at / 1000)).$(printf '%03d' $((at % 1000)))"
            ;;
        loop)
            start_program "$dir" || { fail "$moment $run: window opened"; lose_server; end_program "$moment $run"; return; }
            sleep "0.$((run * 3 % 10))"
            ;;
        key)
            start_program "$dir" || { fail "$moment $run: window opened"; lose_server; end_program "$moment $run"; return; }
            press "${add_keys[@]}" || { fail "$moment $run: the keys were handled"; }
            xdotool key Return 2>/dev/null &
            xdo=$!
            OWN_PIDS="$OWN_PIDS $xdo"
            sleep "0.0$((run % 10))"
            ;;
    esac
    name="$moment $run ($(stage "$dir"))"
    lose_server
    if [ -n "$xdo" ]; then wait "$xdo" 2>/dev/null; forget_pid "$xdo"; fi
    end_program "$name"
    [ "$STATUS" = timeout ] && return
    if [ "$moment" = start-up ] && ! has_line "$dir/stdout.txt" "Lost the display"; then
        # A server gone before the program reached it: SDL says it cannot start.
        check "$name: exit status 1 (got $STATUS)" test "$STATUS" = 1
        check "$name: SDL's line about the display ($(tail -n 1 "$dir/stdout.txt"))" \
            grep -qE "^Unable to (initialize SDL|set video mode): " "$dir/stdout.txt"
    else
        ended_by_loss "$name" "$dir" "$display"
    fi
    if [ "$moment" = key ]; then
        check "$name: data.txt holds one whole diary" \
            eval 'holds "$dir/data.txt" "$before" || holds "$dir/data.txt" "$after"'
    else
        check "$name: data.txt untouched" holds "$dir/data.txt" "$before"
    fi
}

for moment in start-up loop key; do
    case " $cases " in *" $moment "*)
        [ "$moment" != start-up ] || time_startup
        for run in $(seq 1 "$runs"); do lose_display "$moment" "$run"; done
    esac
done

# --- A fatal signal ---------------------------------------------------------------

# crash SIGNAL DISPLAY-STATE: the program gets SIGNAL with its display alive
# (it must die of the signal, as any crash) or gone (the program is stopped,
# the server taken away, then the signal sent: a library crashing over the
# dead display, which ends as the display's loss).
crash() {
    local sig=$1 display_state=$2 dir display name="SIG$1, display $2"
    dir=$(new_home "crash-$sig-$display_state")
    printf "$before" > "$dir/data.txt"
    start_xvfb 640x480 rare
    display=$DISPLAY
    start_program "$dir" || { fail "$name: window opened"; lose_server; end_program "$name"; return; }
    if [ "$display_state" = alive ]; then
        kill -"$sig" "$PROG_PID"
        end_program "$name"
        lose_server
        check "$name: died of the signal (status $STATUS)" test "$STATUS" = $((128 + $(kill -l "$sig")))
        check "$name: no line about the display" eval '! has_line "$dir/stdout.txt" "Lost the display"'
    else
        kill -STOP "$PROG_PID"
        local i
        for i in $(seq 1 $((deadline * 20))); do
            [ "$(awk '{ print $3 }' "/proc/$PROG_PID/stat" 2>/dev/null)" = T ] && break
            sleep 0.05
        done
        lose_server
        kill -"$sig" "$PROG_PID"
        kill -CONT "$PROG_PID"
        end_program "$name"
        ended_by_loss "$name" "$dir" "$display"
    fi
}

case " $cases " in *" signal "*)
    for sig in SEGV ABRT; do
        crash "$sig" alive
        crash "$sig" gone
    done
esac

# --- A failed save, then the display lost -----------------------------------------

# The diary on a small file system that is full when the entry is saved;
# room is made again, then the server taken away: the ending tries the
# save once more, and the entry is on disk.
full_disk() {
    local mnt=$WORK/full-disk out=$WORK/full-disk.out display name="full disk, then the display lost"
    if [ "$(id -u)" != 0 ]; then echo "skipped: $name: not root, so no small file system to fill"; return; fi
    mkdir -p "$mnt"
    if ! mount -t tmpfs -o size=4m tmpfs "$mnt" 2>/dev/null; then
        echo "skipped: $name: no tmpfs can be mounted here"
        return
    fi
    MOUNTED=$mnt
    cp -r "$QUORB_DATA" "$mnt/data"
    printf "$before" > "$mnt/data.txt"
    start_xvfb 640x480 rare
    display=$DISPLAY
    # Standard output lives off the full file system.
    if start_program "$mnt" "$QUORB_BIN" "$out"; then
        dd if=/dev/zero of="$mnt/filler" bs=4k 2>/dev/null
        press "${add_keys[@]}" Return
        check "$name: the save failed" wait_for "$out" "Cannot save data.txt" "$deadline"
        rm "$mnt/filler"
        lose_server
        end_program "$name"
        cp "$out" "$mnt/stdout.txt"
        ended_by_loss "$name" "$mnt" "$display"
        check "$name: the entry is on disk" holds "$mnt/data.txt" "$after"
    else
        fail "$name: window opened"
        lose_server
        end_program "$name"
    fi
    umount "$mnt" && MOUNTED=""
}
MOUNTED=""
trap '[ -z "$MOUNTED" ] || umount "$MOUNTED"; xsession_cleanup' EXIT

case " $cases " in *" full-disk "*) full_disk; esac
finish
