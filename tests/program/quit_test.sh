#!/usr/bin/env bash
# The real window under Xvfb: Escape and the close request both end the
# program with status 0 and leave the diary file as it was. (Losing the X
# server is display_loss_test.sh.) Then standard output on a pipe whose
# reader has gone: the program neither dies of SIGPIPE nor stops, and an
# entry typed then is saved.
. "$(dirname "$0")/lib.sh"
start_xvfb

for how in escape close; do
    dir=$(new_home "$how")
    printf '1\n3 4 2008\nDentist\nBring the card\n' > "$dir/data.txt"
    cp "$dir/data.txt" "$dir/before.txt"
    start_program "$dir" || { fail "$how: window opened"; continue; }
    check "$how: window opened" test -n "$WID"
    check "$how: diary was loaded" wait_for "$dir/stdout.txt" "Dentist - not working"
    if [ "$how" = escape ]; then keys Escape; else "$XWIN" close "$WID"; fi
    wait_exit "$PROG_PID" "$DEADLINE"
    check "$how: exit status 0 (got $STATUS)" test "$STATUS" = 0
    check "$how: data.txt unchanged" cmp -s "$dir/before.txt" "$dir/data.txt"
done

# The pipe's only reader copies what comes until the diary is loaded, then
# ends: every later line meets a pipe nobody reads. SIGPIPE is at its
# default, as a launcher or a shell may hand it over.
dir=$(new_home closed-pipe)
printf '1\n3 4 2008\nDentist\nBring the card\n' > "$dir/data.txt"
mkfifo "$dir/pipe"
printf '#!/bin/sh\nexec env --default-signal=PIPE "%s"\n' "$QUORB_BIN" > "$WORK/default-sigpipe"
chmod +x "$WORK/default-sigpipe"
tee "$dir/seen.txt" < "$dir/pipe" > /dev/null &
reader=$!
OWN_PIDS="$OWN_PIDS $reader"
if start_program "$dir" "$WORK/default-sigpipe" "$dir/pipe"; then
    check "closed pipe: start-up went through the pipe" wait_for "$dir/seen.txt" "Dentist - not working"
    kill "$reader"
    wait "$reader" 2>/dev/null
    forget_pid "$reader"
    keys Return 3 1 Return 1 2 Return 2 0 0 7 Return n e w Return p a r t y Return
    check "closed pipe: an entry typed then is saved" \
        wait_bytes "$dir/data.txt" '2\n31 12 2007\nnew\nparty\n3 4 2008\nDentist\nBring the card\n'
    check "closed pipe: the program still runs" kill -0 "$PROG_PID"
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "closed pipe: Escape ends it, status 0 (got $STATUS)" test "$STATUS" = 0
else
    fail "closed pipe: window opened"
fi
finish
