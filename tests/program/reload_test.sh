#!/usr/bin/env bash
# A change made to the diary elsewhere, while the window runs: a new
# data.txt is renamed over the old one, as a sync tool does. The list shows
# it without a key and nothing is written for it; the next addition saves
# both; a removal made elsewhere stays removed; while an entry is chosen for
# removal or viewing the list waits, so Return acts on the entry the user
# chose, and the change is taken in back at the menu; typing goes on
# undisturbed. No dated copy is ever kept. Then the sync tools'
# conflict copies: one found at start-up and one arriving while the window
# runs are merged, saved and moved into merged/; the next start merges
# nothing. Then data.txt rewritten in place (the same inode, as an editor
# saves), a name changed with the size kept included: taken in all the
# same; and a reload that leaves the page on show past the last entry:
# the last page there is shows instead. Last, a diary made by
# a hard link, which no close announces.
. "$(dirname "$0")/lib.sh"
start_xvfb

E='1 1 2000\nEarly\n\n'
P='31 12 2007\nParty\nat home\n'
D='3 4 2008\nDentist\nBring the card\n'
C='25 12 2008\nChristmas\nDinner at seven\n'
N='1 1 2030\nnew\nx\n'
Z='2 1 2030\nzed\n\n'
T='9 1 2031\ntyped\n\n'
F='5 5 2040\nfar\n\n'
G='6 6 2042\ngone\n\n'

dir=$(new_home reload)
printf "2\n$D$C" > "$dir/data.txt"
start_program "$dir" || { fail "window opened"; finish; exit 1; }

# ink ROW COLOUR: pixels near the text colour in list row ROW (from 1).
ink() {
    local y=$((60 + ($1 - 1) * 16)) rgb
    case $2 in white) rgb="255 255 255" ;; yellow) rgb="255 255 0" ;; esac
    # shellcheck disable=SC2086
    "$XWIN" count "$WID" 190 "$y" 200 16 $rgb 80
}
has_ink() { [ "$(ink "$1" "$2")" -gt 10 ]; }
no_ink() { [ "$(ink "$1" "$2")" -eq 0 ]; }
said() { grep -qxF "$1" "$SAYS"; }
# elsewhere BYTES: what a sync tool does: the new file renamed over data.txt.
elsewhere() {
    printf "$1" > "$dir/.incoming"
    mv "$dir/.incoming" "$dir/data.txt"
}
merges() { grep -c 'was changed elsewhere: merged' "$SAYS"; }
merged_more_than() { [ "$(merges)" -gt "$1" ]; }
no_dated_copy() { ! ls "$dir"/data.txt.*.bak >/dev/null 2>&1; }

check "start: two rows" eventually has_ink 2 white
check "start: row 3 empty" no_ink 3 white

# An entry arrives: shown without a key, nothing written.
elsewhere "3\n$P$D$C"
check "arrived: a third row without a key" eventually has_ink 3 white
check "arrived: the program says what it merged" said "data.txt was changed elsewhere: merged, 1 entry added"
check "arrived: nothing written for a reload alone" same_bytes "$dir/data.txt" "3\n$P$D$C"

# The next addition saves both.
check "add: answered" press Return 1 Return 1 Return 2 0 3 0 Return n e w Return x Return
check "add: data.txt holds the arrived entry and the new one" same_bytes "$dir/data.txt" "4\n$P$D$C$N"

# A removal made elsewhere stays removed.
elsewhere "3\n$P$C$N"
check "removed elsewhere: the row goes" eventually no_ink 4 white
check "removed elsewhere: said" said "data.txt was changed elsewhere: merged, 1 entry removed; what it removed is kept in removed.txt"
check "removed elsewhere: recorded" grep -q "^Dentist$" "$dir/removed.txt"
check "add again: answered" press Return 2 Return 1 Return 2 0 3 0 Return z e d Return Return
check "add again: the removed entry stays removed" same_bytes "$dir/data.txt" "4\n$P$C$N$Z"

# While an entry is chosen for removal the list waits: an entry arriving
# before it would move it down. Each key below is handled in a later pass of
# the loop than the file's arrival once the one before it shows.
check "remove choice: answered" press Right Return
check "remove choice: entry 1 chosen" eventually has_ink 1 yellow
before=$(merges)
elsewhere "5\n$E$P$C$N$Z"
keys Down
check "choosing: entry 2" eventually has_ink 2 yellow
keys Down
check "choosing: entry 3" eventually has_ink 3 yellow
keys Up
check "choosing: entry 2 again" eventually has_ink 2 yellow
check "choosing: the arrived entry waits" test "$(merges)" = "$before"
check "choosing: still four rows" no_ink 5 white
check "remove: answered" press Return
check "remove: the chosen entry (Christmas) went, the arrived one came" same_bytes "$dir/data.txt" "4\n$E$P$N$Z"
check "remove: back in the menu with four rows" eventually no_ink 5 white

# Typing is never disturbed: an entry arrives between two typed keys.
check "typing: answered" press Left Return
keys 9
before=$(merges)
elsewhere "5\n$E$P$N$Z$F"
check "typing: the arrived entry is taken in" eventually merged_more_than "$before"
check "typing: a fifth row" eventually has_ink 5 white
check "typing: the rest of the entry answered" press Return 1 Return 2 0 3 1 Return t y p e d Return Return
check "typing: the typed entry saved whole with every other" same_bytes "$dir/data.txt" "6\n$E$P$N$Z$T$F"

# While an entry is chosen for viewing or shown in full the list waits too,
# and back at the menu the arrived entry is taken in without a key.
check "view choice: answered" press Right Right Return
check "view choice: entry 1 chosen" eventually has_ink 1 yellow
before=$(merges)
elsewhere "7\n$E$P$N$Z$T$F$G"
keys Down
check "viewing: entry 2 chosen" eventually has_ink 2 yellow
check "viewing: the arrived entry waits" test "$(merges)" = "$before"
check "viewing: shown in full, then back to the menu" press Return Return
check "menu: the arrived entry is taken in without a key" eventually merged_more_than "$before"
check "menu: a seventh row" eventually has_ink 7 white
check "menu: nothing written for it" same_bytes "$dir/data.txt" "7\n$E$P$N$Z$T$F$G"
check "no dated copy was kept" no_dated_copy

keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "Escape: nothing more written" same_bytes "$dir/data.txt" "7\n$E$P$N$Z$T$F$G"

# Conflict copies: one lies there at start-up, one arrives meanwhile.
K='7 7 2007\nkept\n\n'
L='8 8 2041\nlate\n\n'
syncthing="data.sync-conflict-20261215-101010-ABCDEFG.txt"
nextcloud="data (conflicted copy 2026-12-15 101010).txt"
printf "2\n$K$P" > "$dir/$syncthing"
start_program "$dir" "$QUORB_BIN" "$dir/second.txt" || { fail "second window opened"; finish; exit 1; }
check "start-up copy: merged and saved at once" wait_bytes "$dir/data.txt" "8\n$E$K$P$N$Z$T$F$G"
check "start-up copy: said" said "data.txt: 1 entry merged from the sync conflict copy $syncthing"
check "start-up copy: moved into merged/" eventually test -f "$dir/merged/$syncthing"
check "start-up copy: gone from the folder" test ! -e "$dir/$syncthing"
check "start-up copy: an eighth row" eventually has_ink 8 white
printf "1\n$L" > "$dir/.incoming"
mv "$dir/.incoming" "$dir/$nextcloud"
check "arriving copy: merged and saved" wait_bytes "$dir/data.txt" "9\n$E$K$P$N$Z$T$F$L$G"
check "arriving copy: moved into merged/" eventually test -f "$dir/merged/$nextcloud"
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "second run: exit status 0 (got $STATUS)" test "$STATUS" = 0

# The next start finds no copy to merge.
start_program "$dir" "$QUORB_BIN" "$dir/third.txt" || { fail "third window opened"; finish; exit 1; }
check "next start: nine rows" eventually has_ink 9 white
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "next start: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "next start: nothing merged" eval '! grep -q "merged from the sync conflict copy" "$dir/third.txt"'
check "next start: nothing written" same_bytes "$dir/data.txt" "9\n$E$K$P$N$Z$T$F$L$G"
check "no dated copy was kept" no_dated_copy

# Rewritten in place: the same file, its bytes replaced.
dir=$(new_home in-place)
printf "2\n$D$C" > "$dir/data.txt"
inode=$(stat -c %i "$dir/data.txt")
start_program "$dir" || { fail "in-place window opened"; finish; exit 1; }
in_place() { printf "$1" > "$dir/data.txt"; }
same_inode() { [ "$(stat -c %i "$dir/data.txt")" = "$inode" ]; }
check "in place: start, two rows" eventually has_ink 2 white
in_place "3\n$P$D$C"
check "in place: still the same file" same_inode
check "in place: a third row without a key" eventually has_ink 3 white
check "in place: said" said "data.txt was changed elsewhere: merged, 1 entry added"
# One letter of a name: the size stays, only the bytes and the time change.
X='3 4 2008\nDentisT\nBring the card\n'
in_place "3\n$P$X$C"
check "in place, same size: still the same file" same_inode
check "in place, same size: taken in without a key" \
    eventually said "data.txt was changed elsewhere: merged, 1 entry added and 1 removed; what it removed is kept in removed.txt"
check "in place, same size: the next addition keeps the change" \
    press Return 1 Return 1 Return 2 0 3 0 Return n e w Return x Return
check "in place, same size: data.txt holds it" same_bytes "$dir/data.txt" "4\n$P$X$C$N"

# Page 2 of twelve entries on show, in the menu after a removal there, and
# the diary cut to seven elsewhere (four removed: fewer than half, so the
# version is applied): page 1 shows, and choosing starts there.
# many N: a diary of N entries, "entry 1" on 1/1/2001 to "entry N".
many() {
    local i
    printf '%d\n' "$1"
    for i in $(seq 1 "$1"); do printf '%d 1 2001\nentry %d\n\n' "$i" "$i"; done
}
arrive() {
    many "$1" > "$dir/.incoming"
    mv "$dir/.incoming" "$dir/data.txt"
}
# A window of its own: twelve entries arriving over the four above would
# remove all four at once, which is never applied.
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "in-place window: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "in-place window: no dated copy was kept" no_dated_copy
dir=$(new_home pages)
many 12 > "$dir/data.txt"
start_program "$dir" || { fail "pages window opened"; finish; exit 1; }
check "twelve: a full page" eventually has_ink 10 white
check "page 2: removal answered" press Right Return
keys Down Down Down Down Down Down Down Down Down Down
# Entry 11 highlighted over entry 12 and nothing more: page 2, and no
# moment of the way there.
page_2_chosen() { has_ink 1 yellow && has_ink 2 white && no_ink 3 white && no_ink 3 yellow; }
check "page 2: entry 11 chosen, entry 12 below it, nothing more" eventually page_2_chosen
check "page 2: entry 11 removed" press Return
check "page 2: data.txt holds eleven entries" eventually test "$(head -n 1 "$dir/data.txt")" = 11
check "page 2 in the menu: one row" eventually has_ink 1 white
check "page 2 in the menu: nothing below" no_ink 2 white
arrive 7
check "cut to seven elsewhere: page 1 shows its seven rows" eventually has_ink 7 white
check "cut to seven elsewhere: row 1 too" has_ink 1 white
check "cut to seven elsewhere: nothing written for it" cmp -s "$dir/data.txt" <(many 7)
check "cut to seven elsewhere: choosing answered" press Right Return
check "cut to seven elsewhere: choosing starts at entry 1" eventually has_ink 1 yellow
check "cut to seven elsewhere: back to the menu" press Return Return
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "pages window: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "pages window: no dated copy was kept" no_dated_copy
# A diary that is made by a link, not written: no close to see, so the
# window looks at it once it has settled.
fresh=$(new_home linked-in)
start_program "$fresh" "$QUORB_BIN" "$fresh/fourth.txt" || { fail "fourth window opened"; finish; exit 1; }
check "no diary yet: no row" no_ink 1 white
printf "1\n$P" > "$fresh/.incoming"
ln "$fresh/.incoming" "$fresh/data.txt"
check "linked in: a row without a key" eventually has_ink 1 white
check "linked in: said" said "data.txt was changed elsewhere: merged, 1 entry added"
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "linked in: exit status 0 (got $STATUS)" test "$STATUS" = 0
finish
