#!/usr/bin/env bash
# The window on a FUSE mirror of the diary's folder (bindfs, as a sync tool's
# mount shows it), while the diary is changed through the real folder, which
# no inotify watch on the mirror sees: the window says it also looks at the
# file once a second, and shows each change without a key: a new data.txt
# renamed in, then one rewritten in place.
. "$(dirname "$0")/lib.sh"
command -v bindfs >/dev/null 2>&1 || skip "bindfs is not installed (Debian's bindfs package)"
[ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "no /dev/fuse to mount with"
start_xvfb

D='3 4 2008\nDentist\nBring the card\n'
C='25 12 2008\nChristmas\nDinner at seven\n'
P='31 12 2007\nParty\nat home\n'

real=$(new_home real)
mirror="$WORK/mirror"
mkdir -p "$mirror"
printf "1\n$D" > "$real/data.txt"
bindfs "$real" "$mirror" 2>"$WORK/bindfs.log" || skip "bindfs cannot mount here: $(cat "$WORK/bindfs.log")"
unmount() { fusermount -u "$mirror" 2>/dev/null || true; }
trap 'unmount; xsession_cleanup' EXIT

start_program "$mirror" "$QUORB_BIN" "$WORK/stdout.txt" || { fail "window opened"; finish; exit 1; }

# ink ROW: text pixels in list row ROW (from 1).
ink() { "$XWIN" count "$WID" 190 $((60 + ($1 - 1) * 16)) 200 16 255 255 255 80; }
has_ink() { [ "$(ink "$1")" -gt 10 ]; }
no_ink() { [ "$(ink "$1")" -eq 0 ]; }
said() { grep -qxF "$1" "$SAYS"; }

check "says it also looks at the file" said \
    "data.txt is on FUSE, whose changes made elsewhere inotify may not see: it is also looked at once a second"
check "start: one row" eventually has_ink 1
check "start: row 2 empty" no_ink 2

printf "2\n$D$C" > "$real/.incoming"
mv "$real/.incoming" "$real/data.txt"
check "renamed in through the real folder: a second row without a key" eventually has_ink 2
check "renamed in: said" said "data.txt was changed elsewhere: merged, 1 entry added"

printf "3\n$P$D$C" > "$real/data.txt"
check "rewritten in place through the real folder: a third row" eventually has_ink 3
check "nothing written for the reloads" same_bytes "$real/data.txt" "3\n$P$D$C"

keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
finish
