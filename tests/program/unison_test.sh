#!/usr/bin/env bash
# Two machines, one diary, through a real sync tool: two folders on this
# machine, each with a window open on its own X server, kept in step by
# unison (Debian's package). Entries are added on both sides between syncs;
# unison settles each conflict as a user who wants nothing lost would set it
# up (-prefer the first folder, -copyonconflict). After the last sync both
# folders hold every entry in data.txt, both windows show them, and no entry
# exists only in a copy. Skips when unison is not installed.
. "$(dirname "$0")/lib.sh"
command -v unison >/dev/null || skip "unison is not installed (Debian's unison package)"

D='3 4 2008\nDentist\nBring the card\n'
C='25 12 2008\nChristmas\nDinner at seven\n'
XA='1 1 2030\nxa\n\n'
YB='2 1 2030\nyb\n\n'
XA2='3 1 2030\nxa2\n\n'
YB2='4 1 2030\nyb2\n\n'

A=$(new_home a)
B=$(new_home b)
printf "2\n$D$C" > "$A/data.txt"
printf "2\n$D$C" > "$B/data.txt"
export UNISON="$WORK/unison"   # unison's own archive, off the user's home
mkdir -p "$UNISON"

# sync: one unison run between the two folders; the program's own per-run
# files (lock, output, assets, temporary files) are not synced.
sync() {
    unison "$A" "$B" -batch -auto -prefer "$A" -copyonconflict -perms 0 \
        -ignore 'Name data' -ignore 'Name *.lock' -ignore 'Name stdout.txt' -ignore 'Name stderr.txt' \
        -ignore 'Name data.txt.tmp-*' >>"$WORK/unison.log" 2>&1
}
check "first sync: the folders agree" sync

# One X server per side, as on two machines.
start_xvfb
DISPLAY_A=$DISPLAY
start_program "$A" || { fail "window a opened"; finish; exit 1; }
PID_A=$PROG_PID WID_A=$WID SAYS_A=$SAYS
start_xvfb
DISPLAY_B=$DISPLAY
start_program "$B" || { fail "window b opened"; finish; exit 1; }
PID_B=$PROG_PID WID_B=$WID SAYS_B=$SAYS

# on SIDE: the keys, the window and the output of side a or b from now on.
on() {
    case $1 in
        a) export DISPLAY=$DISPLAY_A; WID=$WID_A; SAYS=$SAYS_A ;;
        b) export DISPLAY=$DISPLAY_B; WID=$WID_B; SAYS=$SAYS_B ;;
    esac
}
# add D M YYYY NAME: types a new entry (one-digit day and month) from the
# menu with the add button highlighted.
add() {
    local name=() i
    for ((i = 0; i < ${#4}; i++)); do name+=("${4:i:1}"); done
    # shellcheck disable=SC2046
    press Return "$1" Return "$2" Return $(echo "$3" | sed 's/./& /g') Return "${name[@]}" Return Return
}
rows() {  # rows N: the window on show has an Nth row of the list
    local y=$((60 + ($1 - 1) * 16))
    [ "$("$XWIN" count "$WID" 190 "$y" 200 16 255 255 255 80)" -gt 10 ]
}
# said_more TEXT N: the side's output holds TEXT more than N times.
said_more() { [ "$(grep -cF "$1" "$SAYS")" -gt "$2" ]; }
count() { grep -cF "$1" "$SAYS"; }

all="6\n$D$C$XA$YB$XA2$YB2"
for round in 1 2; do
    if [ "$round" = 1 ]; then
        a_entry=(1 1 2030 xa) b_entry=(2 1 2030 yb) a_has="3\n$D$C$XA" b_has="4\n$D$C$XA$YB"
    else
        a_entry=(3 1 2030 xa2) b_entry=(4 1 2030 yb2) a_has="5\n$D$C$XA$YB$XA2" b_has="$all"
    fi
    on a
    check "round $round: a adds ${a_entry[3]}" add "${a_entry[@]}"
    a_merges=$(count "merged, 1 entry added")
    on b
    check "round $round: b adds ${b_entry[3]}" add "${b_entry[@]}"
    b_kept=$(count "is kept in merged/")
    check "round $round: unison settles the conflict" sync
    # b got a's data.txt and a copy of its own version: the window merges both.
    check "round $round: b's data.txt holds both sides' entries" wait_bytes "$B/data.txt" "$b_has"
    check "round $round: b's copy is moved into merged/" eventually said_more "is kept in merged/" "$b_kept"
    check "round $round: a's data.txt is still its own" same_bytes "$A/data.txt" "$a_has"
    check "round $round: unison carries b's merge to a" sync
    check "round $round: a's data.txt is b's" same_bytes "$A/data.txt" "$b_has"
    on a
    check "round $round: a's window takes it in" eventually said_more "merged, 1 entry added" "$a_merges"
done

check "last sync: nothing left to carry" sync
check "a holds every entry" same_bytes "$A/data.txt" "$all"
check "b holds every entry" same_bytes "$B/data.txt" "$all"
on a
check "a's window shows six rows" eventually rows 6
on b
check "b's window shows six rows" eventually rows 6
# No entry exists only in a copy: every copy's entries are in data.txt.
only_in_copies() {
    local f line
    while IFS= read -r -d '' f; do
        while IFS= read -r line; do
            grep -qxF -- "$line" "$A/data.txt" || { echo "only in $f: $line"; return 0; }
        done < <(tail -n +2 "$f")
    done < <(find "$A" "$B" \( -name '*.bak' -o -path '*/merged/*' -o -name 'data (*' -o -name 'data.sync-conflict-*' \) \
        -type f -print0)
    return 1
}
check "no entry exists only in a copy" eval '! only_in_copies'
check "no dated copy was needed" test -z "$(find "$A" "$B" -name 'data.txt.*.bak')"

for side in a b; do
    on $side
    keys Escape
done
wait_exit "$PID_A" "$DEADLINE"
check "a: exit status 0 (got $STATUS)" test "$STATUS" = 0
wait_exit "$PID_B" "$DEADLINE"
check "b: exit status 0 (got $STATUS)" test "$STATUS" = 0
[ "$FAILURES" = 0 ] || { echo "unison's log:"; cat "$WORK/unison.log"; }
finish
