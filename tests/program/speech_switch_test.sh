#!/usr/bin/env bash
# When the window speaks, and what it does when Speech Dispatcher fails it:
# on through --speak, QUORB_SPEAK=1 and the screen reader's property on a
# private session bus (also turned on while the window runs), off through
# --no-speak and QUORB_SPEAK=0 whatever else is set; no Speech Dispatcher at
# all; a service killed, and one stopped with SIGSTOP while the window keeps
# drawing, also before the window opens; and not a pixel changed by speech.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/speech_lib.sh"
start_xvfb
start_speechd speechd || { fail "Speech Dispatcher started"; finish; exit 1; }
GREETING="Quorb Organiser, 1 entry. Add."

said() { grep -qxF "$1" "$SPOKEN"; }
program_said() { grep -qF "$1" "$SAYS"; }
# home NAME: a folder with a diary of one entry and a still mascot, so that
# two runs draw the same pictures.
home() {
    local dir
    dir=$(new_home "$1")
    sed -i 's/^FILES: .*/FILES: 1/' "$dir/data/quorb/info"
    printf '1\n3 4 2008\nDentist\nBring the card\n' > "$dir/data.txt"
    echo "$dir"
}
quit() {
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "$1: Escape ends it, status 0 (got $STATUS)" test "$STATUS" = 0
}

# run NAME ENV ARGS speaks|silent: one start with the switches given.
run() {
    local name=$1 env=$2 args=$3 expect=$4
    : > "$SPOKEN"
    start_program "$(home "$name")" "$(wrapper "$name" "$env" "$args")" || { fail "$name: window opened"; return; }
    if [ "$expect" = speaks ]; then
        check "$name: the greeting is said" eventually said "$GREETING"
        check "$name: the program says it speaks" eventually program_said "$SPEAKING"
        keys Right
        check "$name: a key is said" eventually said "Remove"
    else
        # A key handled proves the window runs; a speaking program would
        # have greeted before it.
        check "$name: a key is handled" press Return
        check "$name: the program does not say it speaks" eval '! program_said "$SPEAKING"'
    fi
    quit "$name"
    [ "$expect" = speaks ] || check "$name: nothing was said" test ! -s "$SPOKEN"
}

# The switches without a screen reader (no session bus).
while IFS='|' read -r name env args expect; do
    run "$name" "$env" "$args" "$expect"
done <<'TABLE'
option|| --speak|speaks
variable|QUORB_SPEAK=1||speaks
off by default||--no-speak|silent
nothing asked, no screen reader|||silent
--no-speak wins over the variable|QUORB_SPEAK=1|--no-speak|silent
the variable's 0 wins over --speak|QUORB_SPEAK=0|--speak|silent
TABLE

# The screen reader's switch, on a private session bus with a stand-in for
# the accessibility bus's launcher.
dbus-daemon --session --nofork --print-address=5 5>"$WORK/bus" 2>"$WORK/bus.log" &
OWN_PIDS="$OWN_PIDS $!"
if eventually test -s "$WORK/bus"; then
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus")
    mkfifo "$WORK/a11y"
    "$A11Y_STATUS" 0 < "$WORK/a11y" > "$WORK/a11y.out" 2>&1 &
    OWN_PIDS="$OWN_PIDS $!"
    exec 7>"$WORK/a11y"
    check "the stand-in owns org.a11y.Bus" wait_line "$WORK/a11y.out" ready

    : > "$SPOKEN"
    start_program "$(home reader-later)" || fail "reader turned on later: window opened"
    check "screen reader off: a key is handled" press Return
    check "screen reader off: the program does not speak" eval '! program_said "$SPEAKING"'
    echo 1 >&7
    check "screen reader turned on: the program speaks" eventually program_said "$SPEAKING"
    keys 5
    check "screen reader turned on: a typed key is said" eventually said "5"
    quit "reader turned on later"
    check "screen reader off: nothing was said before it" test "$(head -n 1 "$SPOKEN")" = 5

    run "screen reader on at start" "" "" speaks
    run "--no-speak wins over the screen reader" "" --no-speak silent
    exec 7>&-
    unset DBUS_SESSION_BUS_ADDRESS
else
    fail "a private session bus: $(cat "$WORK/bus.log")"
fi

# No Speech Dispatcher at all: one line, and the window goes on.
: > "$SPOKEN"
SPEECHD_ADDRESS=unix_socket:$WORK/none start_program "$(home missing)" "$(wrapper missing "" --speak)" ||
    fail "no Speech Dispatcher: window opened"
check "no Speech Dispatcher: one line says so" eventually program_said \
    "Speech Dispatcher cannot be reached, so the window stays silent: "
check "no Speech Dispatcher: a key is handled" press Return
quit "no Speech Dispatcher"

# A service killed while the window runs.
start_program "$(home killed)" "$(wrapper killed "" --speak)" || fail "killed: window opened"
check "killed: the greeting is said" eventually said "$GREETING"
kill "$SPD_PID"
wait "$SPD_PID" 2>/dev/null
forget_pid "$SPD_PID"
keys Right
check "killed: one line says speech is off" eventually program_said "Speech Dispatcher closed the connection: speech is off"
check "killed: a key is handled" press Return
quit "killed"
check "killed: said once" test "$(grep -c 'speech is off' "$SAYS")" = 1

# A service that stops answering: the window keeps drawing while the speech
# thread waits for it, then drops it.
start_speechd stopped || fail "a second Speech Dispatcher started"
start_program "$(home stopped)" "$(wrapper stopped "" --speak)" || fail "stopped: window opened"
check "stopped: the greeting is said" eventually said "$GREETING"
kill -STOP "$SPD_PID"
check "stopped: Return is handled" press Return
check "stopped: the typing prompts are drawn" eventually \
    eval '[ "$("$XWIN" count "$WID" 10 100 120 48 255 255 0 40)" -gt 20 ]'
check "stopped: drawn while the speech thread still waits" eval '! program_said "did not answer"'
check "stopped: one line says speech is off" eventually program_said \
    "Speech Dispatcher did not answer within 3 seconds: speech is off"
kill -CONT "$SPD_PID"
quit "stopped"

# Stopped before the window opens: the connection's first answers never
# come; the next word given up after the bound, with the same one line.
start_speechd stopped-early || fail "a third Speech Dispatcher started"
kill -STOP "$SPD_PID"
start_program "$(home stopped-early)" "$(wrapper stopped-early "" --speak)" || fail "stopped early: window opened"
# Each look presses a key, a word to say, until one finds the bound passed.
key_then_said() { keys Right; program_said "$1"; }
check "stopped early: one line says speech is off" eventually key_then_said \
    "Speech Dispatcher did not answer within 3 seconds: speech is off"
check "stopped early: said once" test "$(grep -c "did not answer" "$SAYS")" = 1
# Ending while the speech thread is still held: the window does not wait for it.
quit "stopped-early"
kill -CONT "$SPD_PID"

# The pictures with speech on are those with speech off, step by step.
# shot_step FILE PREVIOUS: the window, once two looks agree and differ from
# the previous step's.
shot_step() { within "$DEADLINE" settled "$@"; }
settled() {
    "$XWIN" shot "$WID" "$WORK/a.png" && "$XWIN" shot "$WID" "$WORK/b.png" && cmp -s "$WORK/a.png" "$WORK/b.png" || return 1
    [ -z "$2" ] || ! cmp -s "$WORK/a.png" "$2" || return 1
    mv "$WORK/a.png" "$1"
}
for mode in off on; do
    args=--no-speak
    [ "$mode" = off ] || args=--speak
    start_program "$(home "pictures-$mode")" "$(wrapper "pictures-$mode" "" "$args")" || fail "pictures $mode: window opened"
    prev="" n=0
    for step in start Right Right Return Return Return; do
        n=$((n + 1))
        [ "$step" = start ] || keys "$step"
        shot_step "$WORK/$mode-$n-$step.png" "$prev" || fail "pictures $mode: after $step"
        prev="$WORK/$mode-$n-$step.png"
    done
    quit "pictures $mode"
done
for f in "$WORK"/off-*.png; do
    check "the same picture with speech on: ${f##*/off-}" cmp -s "$f" "${f/off-/on-}"
done
finish
