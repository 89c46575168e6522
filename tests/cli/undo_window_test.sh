#!/usr/bin/env bash
# Nothing removed by mistake is gone, in the real window: a removal, then
# Backspace, leaves the diary as before (the band over the key legend
# offering it until then); a removal, then quitting, and
# `quorb-diary restore 1` brings it back from the file of removed entries.
. "$(dirname "$0")/../program/lib.sh"
start_xvfb

dir=$(new_home undo)
original='2\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\nDinner at seven\n'
without='1\n25 12 2008\nChristmas\nDinner at seven\n'
printf "$original" > "$dir/data.txt"
start_program "$dir" || { fail "window opened"; finish; exit 1; }

# The yellow ink of the band's line over the key legend, and the white of
# the list's second row.
hint_ink() { "$XWIN" count "$WID" 0 346 390 20 255 255 0 80; }
has_hint() { [ "$(hint_ink)" -gt 10 ]; }
no_hint() { [ "$(hint_ink)" -eq 0 ]; }
row2_drawn() { [ "$("$XWIN" count "$WID" 190 76 200 16 255 255 255 80)" -gt 10 ]; }

check "start: the list is drawn" eventually row2_drawn
check "start: no band" no_hint

check "remove: answered" press Right Return Return
check "remove: data.txt lost the first entry" wait_bytes "$dir/data.txt" "$without"
check "remove: removed.txt keeps it" same_bytes "$dir/removed.txt" '1\n3 4 2008\nDentist\nBring the insurance card\n'
check "remove: the band offers it back" eventually has_hint

keys BackSpace
check "Backspace: data.txt as before" wait_bytes "$dir/data.txt" "$original"
check "Backspace: no longer among the removed" same_bytes "$dir/removed.txt" '0\n'
check "Backspace: the band is gone" eventually no_hint

check "remove again: answered" press Return Return
check "remove again: data.txt lost it" wait_bytes "$dir/data.txt" "$without"
check "remove again: the band offers it back" eventually has_hint
keys Left
check "another key: the band is gone" eventually no_hint
keys BackSpace Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "Backspace after another key brought nothing back" same_bytes "$dir/data.txt" "$without"

out=$("$QUORB_DIARY_BIN" --diary "$dir" restore 1 2>&1)
check "restore 1: says where it went ($out)" test "$out" = "Restored 3/4/2008 Dentist to $dir/data.txt: entry 1 of 2"
check "restore 1: data.txt as before" same_bytes "$dir/data.txt" "$original"
check "restore 1: no longer among the removed" same_bytes "$dir/removed.txt" '0\n'
finish
