#!/usr/bin/env bash
# What the window says, read back from a real Speech Dispatcher whose output
# module writes each utterance to a file: one table of keys, one key per
# step, each step waiting for its utterance and comparing it whole. Moving
# about, typing (Latin-1 letters, a blank, a comma, a full field), picking
# across a page, an entry in full, a removal with its undo offer, the undo,
# an addition and a failed save.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/speech_lib.sh"
start_xvfb
start_speechd speechd || { fail "Speech Dispatcher started"; finish; exit 1; }
# A layout with the Latin-1 letters on keys of their own.
setxkbmap -layout de 2>"$WORK/setxkbmap.log" || { fail "setxkbmap -layout de: $(head -n 1 "$WORK/setxkbmap.log")"; finish; exit 1; }

dir=$(new_home speech)
{
    echo 12
    printf '0 0 0\nZero\n\n'
    printf '1 1 2026\nNew Year\n\n'
    printf '31 2 2026\nOdd\n\n'
    for d in 1 2 3 4 5 6 7; do printf '%d 3 2026\nMarch %d\n\n' "$d" "$d"; done
    printf '24 12 2026\nChristmas Eve\nDinner at seven\n'
    printf '1 1 2027\nLater\n\n'
} > "$dir/data.txt"
start_program "$dir" "$(wrapper speak "" --speak)" || { fail "window opened"; finish; exit 1; }

# Each row: what the step shows | the key (xdotool's name; - for none: the
# utterance that follows the last one) | the exact words, as Speech
# Dispatcher hands them to its module after its own dictionaries (Debian's
# configuration): punctuation within words read as a pause (the digits of
# "0/0/0", "read-only"), a character by its name ("space", "comma").
steps=$(cat <<'TABLE'
start|-|Quorb Organiser, 12 entries. Add.
menu: next button|Right|Remove
menu: last button|Right|View
menu: wraps to the first|Right|Add
menu: back|Left|View
menu: a key that does nothing|Up|Left, Right or Return
view: the first entry, no day read as digits|Return|View: 0 0 0, Zero, entry 1 of 12
picking: nothing above|Up|first entry
picking: down|Down|1 January 2026, New Year, entry 2 of 12
picking: a date that is no day|Down|31 2 2026, Odd, entry 3 of 12
picking: next page|Right|page 2 of 2
picking: no page after|Right|last page
picking: page back|Left|page 1 of 2
picking: down|Down|1 March 2026, March 1, entry 4 of 12
picking: down|Down|2 March 2026, March 2, entry 5 of 12
picking: down|Down|3 March 2026, March 3, entry 6 of 12
picking: down|Down|4 March 2026, March 4, entry 7 of 12
picking: down|Down|5 March 2026, March 5, entry 8 of 12
picking: down|Down|6 March 2026, March 6, entry 9 of 12
picking: down|Down|7 March 2026, March 7, entry 10 of 12
picking: across the page|Down|page 2 of 2, 24 December 2026, Christmas Eve, entry 11 of 12
in full|Return|24 December 2026, Christmas Eve. Dinner at seven
in full: a key that does nothing|x|Return goes back
back at the menu|Return|Menu. View.
menu|Left|Remove
remove: the first entry of the page on show|Return|Remove: 24 December 2026, Christmas Eve, entry 11 of 12
removed|Return|Removed 24 December 2026, Christmas Eve
the undo offer on the band|-|Backspace brings back Christmas Eve
brought back|BackSpace|Brought back 24 December 2026, Christmas Eve, entry 11 of 12
no second undo|BackSpace|nothing to bring back
menu|Left|Add
adding: the first prompt|Return|Day
typing: a digit|9|9
typing: the day on Return, the next prompt|Return|9. Month
typing: a digit|1|1
typing: a digit|2|2
typing: a full field|3|field full
typing: Backspace|BackSpace|deleted 2
typing: the month|Return|1. Year
typing: a digit|2|2
typing: the year|Return|2. Name
typing: a letter|j|j
typing: a Latin-1 letter|odiaeresis|ö
typing: a blank|space|space
typing: a comma|comma| comma,
typing: not a character|F5|not a character
typing: Tab, which the field takes|Tab|tab
typing: Backspace over it|BackSpace|deleted tab
typing: the name|Return|jö ,. Description
typing: a Latin-1 letter|adiaeresis|ä
added, with its place|Return|Added 9 January 2, jö ,, entry 2 of 13
menu|Return|Day
typing: an empty field|BackSpace|field empty
TABLE
)

# A failed save: the diary is made read-only before the last addition.
failed=$(cat <<'TABLE'
typing: the day|1|1
typing: the day|Return|1. Month
typing: the month|Return|blank. Year
typing: the year|Return|blank. Name
typing: the name|Return|blank. Description
added in the window|Return|Added 1 0 0, entry 2 of 14
the failed save on the band|-|Not saved: data txt is read only
TABLE
)

said=0
# run_steps TABLE: presses each row's key and compares the next utterance.
run_steps() {
    local what key words got
    while IFS='|' read -r what key words; do
        [ -n "$what" ] || continue
        [ "$key" = - ] || keys "$key"
        said=$((said + 1))
        if eventually has_lines "$said"; then
            got=$(spoken_line "$said")
            check "$what ($key): \"$words\" (got \"$got\")" test "$got" = "$words"
        else
            fail "$what ($key): \"$words\" was never said; the program's last lines:"
            tail -n 3 "$SAYS"; echo "last said:"; tail -n 3 "$SPOKEN"
            return
        fi
    done <<< "$1"
}
run_steps "$steps"
chmod 444 "$dir/data.txt"
run_steps "$failed"

keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "the program said it speaks through Speech Dispatcher" grep -qxF "$SPEAKING" "$SAYS"
finish
