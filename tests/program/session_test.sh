#!/usr/bin/env bash
# A whole session in the real window: add, view, remove and Escape against a
# prepared diary, checking data.txt, the program's output and what the
# window shows in the rows concerned after each step.
. "$(dirname "$0")/lib.sh"
start_xvfb

dir=$(new_home session)
printf '2\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\nDinner at seven\n' \
    > "$dir/data.txt"
start_program "$dir" || { fail "window opened"; finish; exit 1; }

# ink ROW COLOUR: pixels near the text colour in list row ROW (from 1); the
# glyphs are smooth, so their ink is only near white or yellow.
ink() {
    local y=$((60 + ($1 - 1) * 16)) rgb
    case $2 in white) rgb="255 255 255" ;; yellow) rgb="255 255 0" ;; esac
    # shellcheck disable=SC2086
    "$XWIN" count "$WID" 190 "$y" 200 16 $rgb 80
}
has_ink() { [ "$(ink "$1" "$2")" -gt 10 ]; }
no_ink() { [ "$(ink "$1" "$2")" -eq 0 ]; }
said() { grep -qxF "$1" "$dir/stdout.txt"; }

# Each step waits for what proves it: press for the program's answer to
# Return (after its save), then the rows it must draw; a row that must be
# empty is looked at once a row drawn in the same frame is on screen.
check "start: two rows in white" eventually has_ink 2 white
check "start: row 3 empty" no_ink 3 white
check "start: nothing highlighted" no_ink 1 yellow

# Add 31/12/2007 "new year" / "party": the earliest date, so the first row.
check "add: the program answers every Return" \
    press Return 3 1 Return 1 2 Return 2 0 0 7 Return n e w space y e a r Return p a r t y Return
check "add: date line printed" said "31 12 2007"
check "add: inserted at 3" said "inserted at: 3"
check "add: data.txt holds it in its sorted place" same_bytes "$dir/data.txt" '3\n31 12 2007\nnew year\nparty\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\nDinner at seven\n'
check "add: window shows a third row" eventually has_ink 3 white
check "add: back in the menu, nothing highlighted" no_ink 1 yellow

# View the second entry.
check "view choice: answered" press Right Right Return Down
check "view choice: row 2 highlighted" eventually has_ink 2 yellow
check "view choice: row 1 not highlighted" no_ink 1 yellow
check "view: answered" press Return
check "view: selection 2 printed" said "state: 2"
check "view: the entry in full, in yellow" eventually has_ink 1 yellow
check "view: description below it" has_ink 2 yellow
check "view: no list rows" no_ink 3 white
check "back: answered" press Return
check "back: three white rows again" eventually has_ink 3 white

# Remove the first entry.
check "remove choice: answered" press Left Return
check "remove choice: row 1 highlighted" eventually has_ink 1 yellow
check "remove: answered" press Return
check "remove: data.txt lost exactly that entry" same_bytes "$dir/data.txt" '2\n3 4 2008\nDentist\nBring the insurance card\n25 12 2008\nChristmas\nDinner at seven\n'
check "remove: window shows two rows" eventually no_ink 3 white

keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "Escape: nothing more written" test "$(head -n 1 "$dir/data.txt")" = 2
finish
