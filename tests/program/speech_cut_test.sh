#!/usr/bin/env bash
# The next key cuts off what moving about says, never a confirmation: the
# test's output module takes three seconds per utterance and writes "begin TEXT"
# and "end TEXT" around it, so an utterance cut off has no end. Nothing is
# said after the window has ended.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/speech_lib.sh"
start_xvfb
start_speechd speechd slow || { fail "Speech Dispatcher started"; finish; exit 1; }

dir=$(new_home cut)
printf '2\n3 4 2008\nDentist\nBring the card\n25 12 2008\nChristmas\nDinner at seven\n' > "$dir/data.txt"
start_program "$dir" "$(wrapper speak "" --speak)" || { fail "window opened"; finish; exit 1; }

said() { grep -qxF "$1" "$SPOKEN"; }
# in_order LINE...: the lines follow each other in what was written.
in_order() { [ "$(grep -xF -f <(printf '%s\n' "$@") "$SPOKEN" | tr '\n' '|')" = "$(printf '%s|' "$@")" ]; }

check "the greeting begins" eventually said "begin Quorb Organiser, 2 entries. Add."
keys Right
check "Right: Remove begins" eventually said "begin Remove"
keys Right
check "Right again: View begins" eventually said "begin View"
check "View is said whole" eventually said "end View"
check "Remove was cut off by the next key" eval '! said "end Remove"'
check "the greeting was cut off by the first key" eval '! said "end Quorb Organiser, 2 entries. Add."'

# A confirmation and the undo offer, then a key while the first is said.
keys Left Return
check "the removal is chosen" eventually said "end Remove: 3 April 2008, Dentist, entry 1 of 2"
keys Return
check "the confirmation begins" eventually said "begin Removed 3 April 2008, Dentist"
keys Left
check "the key's word is said after it" eventually said "end Add"
check "neither the confirmation nor the undo offer was cut off, and the key waited for them" \
    in_order "begin Removed 3 April 2008, Dentist" "end Removed 3 April 2008, Dentist" \
    "begin Backspace brings back Dentist" "end Backspace brings back Dentist" "begin Add" "end Add"

# Nothing is said once the window has ended: Escape during a confirmation
# cancels it (and the undo offer after it); another client's words that
# follow are not held up by them.
keys Right
check "Remove highlighted" eventually said "end Remove"
keys Return
check "the last entry is chosen" eventually said "end Remove: 25 December 2008, Christmas, entry 1 of 1"
keys Return
check "the last removal's confirmation begins" eventually said "begin Removed 25 December 2008, Christmas"
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
timeout "$DEADLINE" spd-say -l en -P message -w "marker"
check "another client is heard after the window ended" said "end marker"
check "the confirmation under way was cut off at the end" eval '! said "end Removed 25 December 2008, Christmas"'
check "the undo offer was never said" eval '! said "begin Backspace brings back Christmas"'
finish
