#!/usr/bin/env bash
# `quorb-diary add` while the window has the diary open: the command adds
# the entry beside the window; the window shows it without a key, and its
# next addition, typed in the window, keeps both. No dated copy is kept,
# and quitting writes nothing more. The name is typed in UTF-8 (Café) and
# must reach the file, and stay there through the window's save, as
# Latin-1.
. "$(dirname "$0")/../program/lib.sh"
start_xvfb

P='31 12 2007\nCaf\351\nat home\n'
D='3 4 2008\nDentist\nBring the card\n'
C='25 12 2008\nChristmas\nDinner at seven\n'
N='1 1 2030\nnew\nx\n'

dir=$(new_home add)
printf "2\n$D$C" > "$dir/data.txt"
start_program "$dir" || { fail "window opened"; finish; exit 1; }

# ink ROW: pixels near white in list row ROW (from 1).
ink() { "$XWIN" count "$WID" 190 $((60 + ($1 - 1) * 16)) 200 16 255 255 255 80; }
has_ink() { [ "$(ink "$1")" -gt 10 ]; }
no_ink() { [ "$(ink "$1")" -eq 0 ]; }
said() { grep -qxF "$1" "$SAYS"; }
no_dated_copy() { ! ls "$dir"/data.txt.*.bak >/dev/null 2>&1; }

check "start: two rows" eventually has_ink 2
check "start: row 3 empty" no_ink 3

out=$("$QUORB_DIARY_BIN" --diary "$dir" add 31/12/2007 Café "at home" 2>&1)
status=$?
check "add: status 0 (got $status)" test "$status" = 0
check "add: says where it went ($out)" test "$out" = "Added 31/12/2007 Café to $dir/data.txt: entry 1 of 3"
check "add: data.txt holds it, in Latin-1" same_bytes "$dir/data.txt" "3\n$P$D$C"

# No key is pressed until the window shows it.
check "window: a third row without a key" eventually has_ink 3
check "window: says what it merged" said "data.txt was changed elsewhere: merged, 1 entry added"
check "window: nothing written for the reload" same_bytes "$dir/data.txt" "3\n$P$D$C"

check "window's addition: answered" press Return 1 Return 1 Return 2 0 3 0 Return n e w Return x Return
check "window's addition: data.txt holds both" same_bytes "$dir/data.txt" "4\n$P$D$C$N"
check "window's addition: a fourth row" eventually has_ink 4
check "no dated copy was kept" no_dated_copy

keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "Escape: nothing more written" same_bytes "$dir/data.txt" "4\n$P$D$C$N"
check "listed back in UTF-8" test "$("$QUORB_DIARY_BIN" --diary "$dir" list --to 31/12/2007)" = "$(printf '31/12/2007\tCafé\tat home')"
finish
