# Sourced by the scripts that run the real program on a virtual X server:
# a private Xvfb on a display it picks itself, the program in a scratch
# directory, keys through xdotool. Only processes started here are ever
# ended, by their ids.
#
# Needs QUORB_BIN (the program), XWIN (the X helper) and QUORB_DATA (data/).

# No sound card is needed: the mixer still runs, into SDL's dummy device.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorb-XXXXXX")
OWN_PIDS=""

# Safe under set -e: ending what has already ended is not a failure.
xsession_cleanup() {
    local p
    for p in $OWN_PIDS; do kill "$p" 2>/dev/null || true; done
    for p in $OWN_PIDS; do wait "$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap xsession_cleanup EXIT

# forget_pid PID: a process that has been waited for; its id may be reused.
forget_pid() {
    local p kept=""
    for p in $OWN_PIDS; do [ "$p" = "$1" ] || kept="$kept $p"; done
    OWN_PIDS=$kept
}

# start_xvfb [WIDTHxHEIGHT [rare]]: starts Xvfb (640x480 unless told) on a
# free display and exports DISPLAY; XVFB_PID is its id. The server keeps its
# state (resources loaded with xrdb) when its last client leaves. Normally
# the lowest free display number is taken; "rare" picks one at random from
# 200 to 999, for a test that ends its server while a program may still be
# connecting: the freed number is then not soon taken by another test's
# server, which the program would reach instead.
start_xvfb() {
    local numfile="$WORK/display" size=${1:-640x480} rare=${2:-} try i number
    for try in $(seq 1 20); do
        number=""
        if [ -n "$rare" ]; then
            number=":$((200 + RANDOM % 800))"
            [ ! -e "/tmp/.X${number#:}-lock" ] || continue
        fi
        : > "$numfile"
        # shellcheck disable=SC2086
        Xvfb $number -displayfd 3 -screen 0 "${size}x24" -noreset -nolisten tcp 3>"$numfile" 2>"$WORK/xvfb.log" &
        XVFB_PID=$!
        OWN_PIDS="$OWN_PIDS $XVFB_PID"
        for i in $(seq 1 200); do
            [ -s "$numfile" ] && break
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.05
        done
        if [ -s "$numfile" ]; then
            export DISPLAY=":$(head -n 1 "$numfile")"
            return 0
        fi
        # That number was taken after all: try another.
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        forget_pid "$XVFB_PID"
        [ -n "$rare" ] || break
    done
    echo "Xvfb did not start:"
    cat "$WORK/xvfb.log"
    exit 1
}

# new_home NAME: a scratch working directory holding a copy of data/.
new_home() {
    local dir="$WORK/$1"
    mkdir -p "$dir"
    cp -r "$QUORB_DATA" "$dir/data"
    echo "$dir"
}

# start_program DIR [COMMAND [OUT]]: runs COMMAND (the program by default) in
# DIR, its output in OUT (DIR/stdout.txt by default) and DIR/stderr.txt; sets
# PROG_PID and WID.
start_program() {
    local dir=$1 command=${2:-$QUORB_BIN} out=${3:-$1/stdout.txt}
    ( cd "$dir" && exec "$command" >"$out" 2>"$dir/stderr.txt" ) &
    PROG_PID=$!
    OWN_PIDS="$OWN_PIDS $PROG_PID"
    WID=$("$XWIN" find "Quorb Organiser" 15) || {
        echo "no window; the program said:"; { [ ! -f "$out" ] || cat "$out"; cat "$dir/stderr.txt"; }; return 1; }
    # Keys go to the window with the input focus.
    xdotool windowfocus --sync "$WID" 2>/dev/null || xdotool windowfocus "$WID"
    sleep 0.3
}

# keys KEY...: presses the keys one after the other, then lets a frame pass.
keys() { xdotool key --delay 40 "$@"; sleep 0.3; }

# type_text TEXT: presses the key of each character (blanks as space).
type_text() {
    local text=$1 i c names=()
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case "$c" in
            " ") names+=(space) ;;
            /) names+=(slash) ;;
            .) names+=(period) ;;
            ,) names+=(comma) ;;
            -) names+=(minus) ;;
            *) names+=("$c") ;;
        esac
    done
    keys "${names[@]}"
}

# wait_exit PID SECONDS: sets STATUS to the exit status, or to "timeout".
# (Not through $(...): a subshell cannot wait for this shell's children.)
wait_exit() {
    local pid=$1 t=$2 i
    for i in $(seq 1 $((t * 20))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then STATUS=timeout; return; fi
    wait "$pid"
    STATUS=$?
    forget_pid "$pid"
}

# wait_for FILE TEXT SECONDS: waits until FILE holds TEXT (a fixed string).
wait_for() {
    local f=$1 text=$2 t=$3 i
    for i in $(seq 1 $((t * 20))); do
        grep -qF -- "$text" "$f" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
