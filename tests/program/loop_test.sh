#!/usr/bin/env bash
# The main loop sleeps until something changes the window, on the real
# window under Xvfb. Its mascot is made still (one frame), so nothing but
# the program's own wake-ups can bring a new frame: the first frame must be
# on the window, a key must wake the loop and be drawn, and SIGTERM must end
# it. The same with the classic SDL 1.2 when QUORB_CLASSIC_SDL names the
# folder of its libSDL-1.2.so.0 (Debian's libsdl1.2debian, unpacked), which
# also says once that it keeps the frames' pace itself.
. "$(dirname "$0")/lib.sh"
start_xvfb

# yellow WID X Y W H: the pixels of the prompt font's yellow in the rectangle.
yellow() { "$XWIN" count "$WID" "$@" 255 255 0 40; }
drawn() { [ "$("$XWIN" count "$WID" 0 0 390 370 0 0 0 8)" -lt $((390 * 370 / 2)) ]; }
prompts_shown() { [ "$(yellow 10 100 120 48)" -gt 20 ]; }

# still NAME [VAR=VALUE...]: one run with the variables given.
still() {
    local name=$1 dir; shift
    dir=$(new_home "$name")
    sed -i 's/^FILES: .*/FILES: 1/' "$dir/data/quorb/info"
    printf '1\n3 4 2008\nDentist\nBring the card\n' > "$dir/data.txt"
    printf '#!/bin/sh\nexec env %s "%s"\n' "$*" "$QUORB_BIN" > "$WORK/$name.sh"
    chmod +x "$WORK/$name.sh"
    start_program "$dir" "$WORK/$name.sh" || { fail "$name: window opened"; return; }
    check "$name: the first frame is on the window" eventually drawn
    check "$name: no prompts before the key" eval '! prompts_shown'
    check "$name: Return wakes the loop and is handled" press Return
    check "$name: its frame is drawn: the typing prompts" eventually prompts_shown
    kill -TERM "$PROG_PID"
    wait_exit "$PROG_PID" "$DEADLINE"
    check "$name: SIGTERM ends it, status 0 (got $STATUS)" test "$STATUS" = 0
    if [ -n "$*" ]; then
        check "$name: says once that it keeps the pace itself" \
            test "$(grep -c "the program keeps them to 58 a second itself" "$dir/stdout.txt")" = 1
    fi
}

still "sdl12-compat"
classic=${QUORB_CLASSIC_SDL:-}
if [ -n "$classic" ] && [ -e "$classic/libSDL-1.2.so.0" ]; then
    still "classic" "LD_LIBRARY_PATH=$classic"
else
    echo "not checked: the classic SDL 1.2 (set QUORB_CLASSIC_SDL to the folder of its libSDL-1.2.so.0)"
fi
finish
