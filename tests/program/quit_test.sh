#!/usr/bin/env bash
# The real window under Xvfb: Escape and the close request both end the
# program with status 0 and leave the diary file as it was. (Losing the X
# server is display_loss_test.sh.)
. "$(dirname "$0")/lib.sh"
start_xvfb

for how in escape close; do
    dir=$(new_home "$how")
    printf '1\n3 4 2008\nDentist\nBring the card\n' > "$dir/data.txt"
    cp "$dir/data.txt" "$dir/before.txt"
    start_program "$dir" || { fail "$how: window opened"; continue; }
    check "$how: window opened" test -n "$WID"
    if [ "$how" = escape ]; then keys Escape; else "$XWIN" close "$WID"; fi
    wait_exit "$PROG_PID" 10
    check "$how: exit status 0 (got $STATUS)" test "$STATUS" = 0
    check "$how: data.txt unchanged" cmp -s "$dir/before.txt" "$dir/data.txt"
    check "$how: diary was loaded" grep -qF "Dentist - not working" "$dir/stdout.txt"
done
finish
