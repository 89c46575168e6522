#!/usr/bin/env bash
# The window on a scaled desktop: the X resource Xft.dpi (loaded with xrdb),
# GDK_SCALE and QUORB_SCALE choose a whole factor, lowered to what the screen
# shows; the user's own SDL12COMPAT_WINDOW_SCALING wins. At factor 2 every
# pixel of the 1x scene is a crisp 2 x 2 block, and keys still work.
. "$(dirname "$0")/lib.sh"

# Only SDL 1.2 on SDL 2 (sdl12-compat, versions 1.2.50 and up) scales a
# window; the classic SDL 1.2 has no such setting.
sdl_version=$(pkg-config --modversion sdl 2>/dev/null)
if [ "${sdl_version##*.}" -lt 50 ] 2>/dev/null; then
    skip "SDL $sdl_version is the classic SDL 1.2, which does not scale windows"
fi
for tool in xrdb python3; do
    command -v "$tool" >/dev/null || { fail "$tool is installed (scripts/setup.sh installs it)"; finish; exit 1; }
done

start_xvfb 1280x1200
drawn() { [ "$("$XWIN" count "$WID" 0 0 4096 4096 255 255 255 60)" -gt 50 ]; }

# name | Xft.dpi | environment | window size
cases=(
    "Xft.dpi 192 doubles|192||780x740"
    "Xft.dpi 144 rounds up to 2|144||780x740"
    "Xft.dpi 120 rounds down to 1|120||390x370"
    "Xft.dpi 480 is lowered to what the screen shows|480||1170x1110"
    "QUORB_SCALE=1 over Xft.dpi 192|192|QUORB_SCALE=1|390x370"
    "GDK_SCALE=3 over Xft.dpi 192|192|GDK_SCALE=3|1170x1110"
    "QUORB_SCALE=2 over GDK_SCALE=3|96|QUORB_SCALE=2 GDK_SCALE=3|780x740"
    "the user's SDL12COMPAT_WINDOW_SCALING wins|192|SDL12COMPAT_WINDOW_SCALING=1 QUORB_SCALE=3|390x370"
    "a QUORB_SCALE that is no factor is ignored|192|QUORB_SCALE=2.5|780x740"
)

# Frame sizes of the mascot: the one part of the scene that moves between
# two screenshots.
read -r mascot_w mascot_h < <(sed -n 2p "$QUORB_DATA/quorb/info")

# compare_scaled SCALED.png PLAIN.png: every pixel of SCALED is a 2 x 2 block,
# and the blocks are PLAIN's pixels, except within one box no larger than the
# mascot. Prints what it found; status 0 when both hold.
compare_scaled() {
    python3 - "$1" "$2" "$mascot_w" "$mascot_h" <<'PY'
import struct, sys, zlib

def rgb_rows(path):
    data = open(path, "rb").read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "8-bit RGB expected"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], (prev[i - 3] if i >= 3 else 0)
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows

sw, sh, big = rgb_rows(sys.argv[1])
pw, ph, small = rgb_rows(sys.argv[2])
mw, mh = int(sys.argv[3]), int(sys.argv[4])
if (sw, sh) != (2 * pw, 2 * ph):
    sys.exit(f"sizes {sw}x{sh} and {pw}x{ph} are not 2:1")
px = lambda rows, x, y: rows[y][3 * x:3 * x + 3]
blocks = sum(1 for y in range(ph) for x in range(pw)
             if len({px(big, 2 * x + dx, 2 * y + dy) for dx in (0, 1) for dy in (0, 1)}) != 1)
diff = [(x, y) for y in range(ph) for x in range(pw) if px(big, 2 * x, 2 * y) != px(small, x, y)]
box = (max(x for x, _ in diff) - min(x for x, _ in diff) + 1,
       max(y for _, y in diff) - min(y for _, y in diff) + 1) if diff else (0, 0)
print(f"{blocks} blocks not uniform; {len(diff)} pixels differ from the 1x scene, within {box[0]}x{box[1]}")
sys.exit(0 if blocks == 0 and box[0] <= mw and box[1] <= mh and len(diff) < pw * ph // 4 else 1)
PY
}

n=0
for row in "${cases[@]}"; do
    IFS='|' read -r name dpi environment want <<< "$row"
    n=$((n + 1))
    echo "Xft.dpi: $dpi" | xrdb -nocpp -load
    dir=$(new_home "case$n")
    # The row's settings, for this start only.
    unset QUORB_SCALE GDK_SCALE SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD
    # shellcheck disable=SC2163
    for setting in $environment; do export "$setting"; done
    start_program "$dir" || { fail "$name: window opened"; continue; }
    unset QUORB_SCALE GDK_SCALE SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD
    size=$(xdotool getwindowgeometry "$WID" | sed -n 's/^ *Geometry: //p')
    check "$name: window is $want (got $size)" test "$size" = "$want"
    # A screenshot once a frame is on screen: the white of the labels and
    # the stars, where before there is none.
    check "$name: a frame drawn" eventually drawn
    case $name in
        "Xft.dpi 192 doubles") "$XWIN" shot "$WID" "$WORK/scaled.png" ;;
        "QUORB_SCALE=1 over"*) "$XWIN" shot "$WID" "$WORK/plain.png" ;;
        "a QUORB_SCALE that"*)
            check "$name: says so" grep -qF "QUORB_SCALE=2.5 is not a whole number from 1 to 16; ignored" "$dir/stdout.txt" ;;
    esac
    # Keys reach the scaled window as before: Right moves the highlight to
    # the view button, whose Return lists the diary.
    check "$name: keys reach the program" press Right Right Return
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "$name: exit status 0 (got $STATUS)" test "$STATUS" = 0
done

if [ -f "$WORK/scaled.png" ] && [ -f "$WORK/plain.png" ]; then
    check "at 2x each pixel of the scene is a 2 x 2 block: $(compare_scaled "$WORK/scaled.png" "$WORK/plain.png")" \
        compare_scaled "$WORK/scaled.png" "$WORK/plain.png"
else
    fail "screenshots at 1x and 2x taken"
fi
finish
