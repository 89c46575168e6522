#!/usr/bin/env bash
# `make install` into a staging folder puts down exactly the program, the
# launcher, the menu entry with its icon and the asset tree; `make uninstall`
# takes exactly those away again.
. "$(dirname "$0")/desktop_lib.sh"

root=$WORK/root
stage_install "$root" || { fail "install"; finish; exit; }
usr=$root/usr

check "installed files are exactly the expected ones" \
    diff <(expected_files "$usr") <(files_below "$root")
check "the list for uninstall names each of them" diff <(expected_files "$usr") "$root.list"
check "assets installed as they are" diff -r "$QUORB_DATA" "$usr/share/quorb-organiser/data"
check "program and launcher are executable" test -x "$usr/bin/quorb-organiser" -a -x "$usr/bin/quorb"

entry=$usr/share/applications/quorb-organiser.desktop
check "menu entry is valid" desktop-file-validate "$entry"
check "menu entry starts the launcher" grep -qx "Exec=quorb" "$entry"
check "menu entry shows the installed icon" grep -qx "Icon=quorb-organiser" "$entry"
check "menu entry opens no terminal" grep -qx "Terminal=false" "$entry"

# The icon is a PNG as big as the window icon's BMP: big-endian width and
# height at byte 16 of the one, little-endian (height maybe negative) at byte
# 18 of the other.
icon=$usr/share/icons/hicolor/32x32/apps/quorb-organiser.png
png_size=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print ($1*2^24 + $2*2^16 + $3*2^8 + $4) "x" ($5*2^24 + $6*2^16 + $7*2^8 + $8) }')
bmp_size=$(od -An -td4 --endian=little -j18 -N8 "$QUORB_DATA/quorbN.bmp" | awk '{ h = $2 < 0 ? -$2 : $2; print $1 "x" h }')
check "menu icon is a PNG" test "$(od -An -c -j1 -N3 "$icon" | tr -d ' ')" = PNG
check "menu icon is 32x32, as the window icon (got $png_size, window icon $bmp_size)" \
    test "$png_size" = 32x32 -a "$bmp_size" = 32x32

# What uninstall must leave: another program's menu entry, and a user's diary
# that links to the installed assets.
other=$usr/share/applications/other.desktop
touch "$other"
diary=$root/home/someone/.local/share/quorb-organiser
mkdir -p "$diary"
printf '1\n3 4 2008\nDentist\nBring the card\n' > "$diary/data.txt"
cp "$diary/data.txt" "$WORK/diary-before.txt"
ln -s "$usr/share/quorb-organiser/data" "$diary/data"

sh "$QUORB_SOURCE/scripts/uninstall.sh" "$root.list" > "$WORK/uninstall.log"
check "uninstall says what it removed ($(cat "$WORK/uninstall.log"))" \
    grep -qx "uninstall: removed $(expected_files "$usr" | wc -l) installed files" "$WORK/uninstall.log"
check "uninstall removed every installed file" diff <(echo "$other") <(files_below "$usr")
check "uninstall removed the program's own folder" test ! -e "$usr/share/quorb-organiser"
check "uninstall kept the shared folders" test -d "$usr/bin" -a -d "$usr/share/icons/hicolor/32x32/apps"
check "uninstall kept the user's diary" cmp -s "$WORK/diary-before.txt" "$diary/data.txt"
check "uninstall again finds nothing to do" sh "$QUORB_SOURCE/scripts/uninstall.sh" "$root.list"
finish
