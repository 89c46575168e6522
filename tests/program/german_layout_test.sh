#!/usr/bin/env bash
# Typing on a German keyboard layout, as a user there would: the keys ä, ß and
# ü reach the program as the Latin-1 symbols 228, 223 and 252; data.txt keeps
# them as the single bytes E4, DF and FC, and the window draws them.
#
# Needs setxkbmap (x11-xkb-utils) and the layouts of xkb-data.
. "$(dirname "$0")/lib.sh"

# start_xvfb runs the server with -noreset, so it keeps the layout set below
# after setxkbmap, its last client, disconnects.
start_xvfb

if ! setxkbmap -layout de 2>"$WORK/setxkbmap.log"; then
    fail "setxkbmap -layout de: $(head -n 1 "$WORK/setxkbmap.log")"
    finish
    exit 1
fi
check "the server's layout is German" grep -Eq '^layout: +de$' <(setxkbmap -query)

# advance CODE: the width the program's font gives a character code.
advance() { od -An -tu1 -j "$1" -N 1 "$QUORB_DATA/font2/font.dat" | tr -d ' '; }
# width TEXT: the sum of the advances of the bytes of TEXT.
width() {
    local text=$1 i sum=0 code
    for ((i = 0; i < ${#text}; i++)); do
        printf -v code '%d' "'${text:i:1}"
        sum=$((sum + $(advance "$code")))
    done
    echo "$sum"
}
# ink X Y W H COLOUR: pixels near the text colour in that part of the window.
ink() {
    local rgb
    case $5 in white) rgb="255 255 255" ;; yellow) rgb="255 255 0" ;; esac
    # shellcheck disable=SC2086
    "$XWIN" count "$WID" "$1" "$2" "$3" "$4" $rgb 80
}

dir=$(new_home german)
start_program "$dir" || { fail "window opened"; finish; exit 1; }

# An entry with an empty date (0 0 0), the name äß and the description ü.
check "the program answers every Return" press Return Return Return Return adiaeresis ssharp Return udiaeresis Return
check "each letter printed as typed" \
    cmp -s <(grep -a '^[34] : ' "$dir/stdout.txt") <(printf '3 : \344\n3 : \337\n4 : \374\n')
check "data.txt holds the bytes E4 DF and FC" same_bytes "$dir/data.txt" '1\n0 0 0\n\344\337\n\374\n'

# The list row reads "0/0/0 äß ": the name's two glyphs follow the date.
date_w=$(width "0/0/0 ")
name_w=$(($(advance 228) + $(advance 223)))
# inked MIN X Y W H COLOUR: more than MIN such pixels there.
inked() { local min=$1; shift; [ "$(ink "$@")" -gt "$min" ]; }
check "the list row draws ink for ä and ß (x $((190 + date_w)), $name_w wide)" \
    eventually inked 10 $((190 + date_w)) 60 "$name_w" 16 white
check "nothing drawn right of the name" test "$(ink $((190 + date_w + name_w + 2)) 60 100 16 white)" -eq 0

# The entry in full: the description ü on the line below.
check "view: answered" press Right Right Return Return
check "the detail view draws ink for ü" eventually inked 5 190 76 "$(advance 252)" 16 yellow
press Return
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
finish
