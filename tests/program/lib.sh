# Shared by the program tests: the virtual X session, a tally of checks, a
# skip that CTest counts as one, and waits that end on what the program did
# (a line it printed, a file it wrote, a pixel it drew), never on a fixed
# time.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xsession.sh"

FAILURES=0
CHECKS=0

fail() { echo "FAIL: $*"; CHECKS=$((CHECKS + 1)); FAILURES=$((FAILURES + 1)); }
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; CHECKS=$((CHECKS + 1)); else fail "$what"; fi
}
finish() {
    echo "$((CHECKS - FAILURES)) passed, $FAILURES failed"
    [ "$FAILURES" -eq 0 ]
}

# skip REASON: the test cannot run here. Its status, 77, is the tests'
# SKIP_RETURN_CODE, so CTest reports a skip, never a pass.
skip() {
    echo "skipped: $*"
    exit 77
}

# How long a wait may take before it counts as a failure. Generous, for a
# loaded machine: a wait ends as soon as what it waits for has happened.
DEADLINE=${QUORB_TEST_DEADLINE:-30}

# within SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds
# (status 0) or SECONDS have passed (status 1).
within() {
    local seconds=$1 end; shift
    end=$((SECONDS + seconds))
    while :; do
        "$@" && return 0
        [ "$SECONDS" -le "$end" ] || return 1
        sleep 0.05
    done
}
# eventually COMMAND...: within the deadline.
eventually() { within "$DEADLINE" "$@"; }

# wait_for FILE TEXT [SECONDS]: FILE holds TEXT (a fixed string).
wait_for() { within "${3:-$DEADLINE}" grep -qF -- "$2" "$1" 2>/dev/null; }
# wait_line FILE LINE [SECONDS]: FILE holds LINE as a whole line.
wait_line() { within "${3:-$DEADLINE}" grep -qxF -- "$2" "$1" 2>/dev/null; }
# wait_bytes FILE BYTES [SECONDS]: FILE holds exactly BYTES (printf's format).
# A save replaces the file by renaming, so it is never seen half written.
wait_bytes() { within "${3:-$DEADLINE}" same_bytes "$1" "$2"; }
same_bytes() { cmp -s "$1" <(printf "$2"); }

# The file the running program's lines go to (start_program sets it; a test
# whose program writes elsewhere sets it after start_program).
SAYS=/dev/null

# answers FILE: how many times the program has said "state: " in FILE; it
# does after every Return it has handled, saves included.
answers() {
    if [ -f "$1" ]; then grep -ao 'state: ' "$1" | wc -l; else echo 0; fi
}

# keys KEY...: presses the keys one after the other; nothing more.
keys() { xdotool key --delay 40 "$@"; }

# press KEY...: presses the keys, then waits until the program has handled
# every Return among them (each answers "state: " in $SAYS after its work,
# a save included); status 1 if it has not within the deadline. Other keys
# are proved by what they change on screen.
press() {
    local before returns=0 k
    before=$(answers "$SAYS")
    for k in "$@"; do [ "$k" != Return ] || returns=$((returns + 1)); done
    keys "$@"
    [ "$returns" -eq 0 ] || within "$DEADLINE" answered "$((before + returns))"
}
answered() { [ "$(answers "$SAYS")" -ge "$1" ]; }

# start_program DIR [COMMAND [OUT]]: runs COMMAND (the program by default) in
# DIR, its output in OUT (DIR/stdout.txt by default) and DIR/stderr.txt; sets
# PROG_PID, SAYS (OUT) and WID: the program's window once it is mapped, its
# id the same on two looks in a row, and has the input focus.
start_program() {
    local dir=$1 command=${2:-$QUORB_BIN} out=${3:-$1/stdout.txt} end
    ( cd "$dir" && exec "$command" >"$out" 2>"$dir/stderr.txt" ) &
    PROG_PID=$!
    OWN_PIDS="$OWN_PIDS $PROG_PID"
    SAYS=$out
    WID=""
    end=$((SECONDS + DEADLINE))
    until mapped_window; do
        if ! kill -0 "$PROG_PID" 2>/dev/null || [ "$SECONDS" -gt "$end" ]; then
            echo "no window; the program said:"
            { [ ! -f "$out" ] || cat "$out"; cat "$dir/stderr.txt"; }
            return 1
        fi
        sleep 0.05
    done
    # Keys go to the window with the input focus.
    within "$DEADLINE" focused
}
# mapped_window: true once the same viewable window is found twice in a row.
mapped_window() {
    local id
    id=$(xdotool search --onlyvisible --name '^Quorb Organiser$' 2>/dev/null | head -n 1)
    if [ -n "$id" ] && [ "$id" = "$WID" ]; then return 0; fi
    WID=$id
    return 1
}
focused() {
    timeout 5 xdotool windowfocus --sync "$WID" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$WID" ]
}
