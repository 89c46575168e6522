#!/usr/bin/env bash
# The lock follows the diary through a reload as through a save: with its
# lock file deleted, a sync tool renames a new data.txt in; the window takes
# it in, and a second start on the folder is still refused, naming the
# first, which has its lock file back.
. "$(dirname "$0")/lib.sh"
start_xvfb

D='3 4 2008\nDentist\nBring the card\n'
C='25 12 2008\nChristmas\nDinner at seven\n'

dir=$(new_home lock)
printf "1\n$D" > "$dir/data.txt"
start_program "$dir" || { fail "window opened"; finish; exit 1; }
first=$PROG_PID

has_ink() { [ "$("$XWIN" count "$WID" 190 $((60 + ($1 - 1) * 16)) 200 16 255 255 255 80)" -gt 10 ]; }
check "start: one row" eventually has_ink 1

rm "$dir/data.txt.lock"
printf "2\n$D$C" > "$dir/.incoming"
mv "$dir/.incoming" "$dir/data.txt"
check "the new data.txt taken in" wait_line "$SAYS" "data.txt was changed elsewhere: merged, 1 entry added"
check "a second row" eventually has_ink 2
check "the lock file made again" test -f "$dir/data.txt.lock"

( cd "$dir" && exec "$QUORB_BIN" >"$dir/second.out" 2>"$dir/second.err" ) &
second=$!
OWN_PIDS="$OWN_PIDS $second"
wait_exit "$second" "$DEADLINE"
check "second start: refused with status 1 (got $STATUS)" test "$STATUS" = 1
check "second start: names the first" \
    grep -qxF "data.txt is already open in another Quorb Organiser (process $first)" "$dir/second.out"
check "the first still runs" kill -0 "$first"

keys Escape
wait_exit "$first" "$DEADLINE"
check "first: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "nothing written for the reload" same_bytes "$dir/data.txt" "2\n$D$C"
finish
