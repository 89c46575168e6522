#!/usr/bin/env bash
# Start-up failures of the real program, under SDL's dummy drivers: SDL
# that cannot start, then a scratch copy of data/ with one asset broken at a
# time. Whatever the break, the program is not ended by a signal and no
# sanitizer reports anything. Where start-up cannot go on, it ends with status
# 1 and a message that names the file; where it can (sounds, the icon, a short
# font file), it is still running after start-up, and SIGTERM then ends it
# normally.
. "$(dirname "$0")/lib.sh"
export SDL_VIDEODRIVER=dummy

# A diary whose one entry is loaded after every asset: its line on standard
# output marks the end of start-up.
MARKER=hostile-marker

# --- Ways to break a file -------------------------------------------------------
truncate_half() { head -c "$(($(wc -c < "$1") / 2))" "$1" > "$1.cut" && mv "$1.cut" "$1"; }
not_bmp() { echo "this is not a picture" > "$1"; }
# A 54-byte BMP header that claims 60000 x 60000 pixels of 24 bits.
huge_bmp() {
    printf 'BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00' > "$1"
    printf '\x60\xea\x00\x00\x60\xea\x00\x00\x01\x00\x18\x00' >> "$1"
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >> "$1"
}
# An info file of one frame whose file name is 300 characters long.
long_name_info() {
    printf 'FILES: 1\n0 0\n0 0 0 0\n%s.bmp 100 255 0 255\n' "$(printf 'a%.0s' $(seq 1 300))" > "$1"
}
# One more frame line than there are pictures, and the count to match.
one_frame_more() {
    local info=$1 count
    count=$(sed -n 's/^FILES: *//p' "$info")
    sed -i "s/^FILES: .*/FILES: $((count + 1))/" "$info"
    echo "$2 100 255 0 255" >> "$info"
}

last_line_starts() { local l; l=$(tail -n 1 "$1"); [ "${l#"$2"}" != "$l" ]; }

SANITIZER_REPORT='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer'

# [CASE_ENV="VAR=VALUE ..."] run_case NAME OUTCOME SETUP [EXPECTATION...]
#   OUTCOME fails: exit status 1; runs: still running after start-up.
#   EXPECTATION out:TEXT or err:TEXT, a fixed text standard output or
#   standard error must hold; last:TEXT, the start of the last line of
#   standard output; only:TEXT, the start of standard output's one line.
#   CASE_ENV: variables set for the program alone.
run_case() {
    local name=$1 outcome=$2 setup=$3; shift 3
    local dir pid
    dir=$(new_home "$name")
    printf '1\n1 1 2000\n%s\n\n' "$MARKER" > "$dir/data.txt"
    (cd "$dir" && eval "$setup")
    # shellcheck disable=SC2086  # CASE_ENV is a list of words
    ( cd "$dir" && exec env ${CASE_ENV:-} "$QUORB_BIN" >"$dir/stdout.txt" 2>"$dir/stderr.txt" ) &
    pid=$!
    OWN_PIDS="$OWN_PIDS $pid"

    if [ "$outcome" = runs ]; then
        if wait_for "$dir/stdout.txt" "$MARKER - not working" 60; then
            sleep 1
            check "$name: still running after start-up" kill -0 "$pid"
        else
            fail "$name: start-up did not finish"
        fi
        kill -TERM "$pid" 2>/dev/null
        wait_exit "$pid" 30
        check "$name: SIGTERM ends it with status 0 (got $STATUS)" test "$STATUS" = 0
    else
        wait_exit "$pid" 60
        check "$name: exit status 1 (got $STATUS)" test "$STATUS" = 1
    fi
    check "$name: no sanitizer report" eval "! grep -qE '$SANITIZER_REPORT' '$dir/stderr.txt'"

    local e
    for e in "$@"; do
        case $e in
            out:*) check "$name: says \"${e#out:}\"" grep -qF -- "${e#out:}" "$dir/stdout.txt" ;;
            err:*) check "$name: says \"${e#err:}\" on stderr" grep -qF -- "${e#err:}" "$dir/stderr.txt" ;;
            last:*) check "$name: last line \"${e#last:}...\"" last_line_starts "$dir/stdout.txt" "${e#last:}" ;;
            only:*)
                check "$name: one line, \"${e#only:}...\"" last_line_starts "$dir/stdout.txt" "${e#only:}"
                check "$name: nothing else on standard output" test "$(wc -l < "$dir/stdout.txt")" = 1 ;;
        esac
    done
    if [ "$FAILURES" -gt 0 ] && [ -z "${SHOWN:-}" ]; then
        SHOWN=1
        echo "--- $name: standard output (end) ---"; tail -n 5 "$dir/stdout.txt"
        echo "--- $name: standard error (start) ---"; head -n 20 "$dir/stderr.txt"
    fi
}

CASE_ENV="SDL_VIDEODRIVER=nosuch" run_case "no such video driver" fails true \
    "only:Unable to initialize SDL: "
CASE_ENV="SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/nonexistent-dir/audio.raw" \
    run_case "audio device cannot be opened" fails true "only:Unable to open audio: "

BG=data/bg3.bmp
run_case "background missing" fails "rm $BG" "only:Cannot load $BG: No such file or directory"
run_case "background empty" fails ": > $BG" "out:Cannot load $BG: "
run_case "background truncated" fails "truncate_half $BG" "out:Cannot load $BG: "
run_case "background not a BMP" fails "not_bmp $BG" "only:Cannot load $BG: "
run_case "background claims 60000 x 60000 pixels" fails "huge_bmp $BG" \
    "out:Cannot load $BG: the picture claims 60000 x 60000 pixels"
run_case "data folder missing" fails "rm -r data" "out:Cannot load $BG: No such file or directory"

# The mascot is read through memory (initR), which ends the program itself on
# a frame file it cannot read: the last name printed names the file.
Q=data/quorb
run_case "mascot info missing" fails "rm $Q/info" "out:Cannot load $Q/info: No such file or directory"
run_case "mascot info empty" fails ": > $Q/info" "out:Cannot load $Q: its info file lists no frame"
run_case "mascot frame missing" fails "rm $Q/quorb3.bmp" "last:quorb3.bmp" \
    "err:Error opening resource file: No such file or directory"
run_case "mascot frame empty" fails ": > $Q/quorb0.bmp" "out:quorb0.bmp" "last:Unable to load bitmap: "
run_case "mascot frame truncated" fails "truncate_half $Q/quorb2.bmp" "out:quorb2.bmp" \
    "last:Unable to load bitmap: Error reading from datastream"
run_case "mascot frame not a BMP" fails "not_bmp $Q/quorb5.bmp" "out:quorb5.bmp" "last:Unable to load bitmap: "
run_case "mascot frame claims 60000 x 60000 pixels" fails "huge_bmp $Q/quorb1.bmp" "out:quorb1.bmp" \
    "last:Unable to load bitmap: the picture claims 60000 x 60000 pixels, more than 4096 on a side"
run_case "mascot frame list longer than its pictures" fails "one_frame_more $Q/info quorb8.bmp" \
    "last:quorb8.bmp" "err:Error opening resource file: No such file or directory"
run_case "mascot frame count above its frame lines" runs "sed -i 's/^FILES: .*/FILES: 12/' $Q/info"
run_case "mascot info with an over-long file name" fails "long_name_info $Q/info" \
    "last:$(printf 'a%.0s' $(seq 1 254))" "err:Error opening resource file: "

B=data/gfx/button
run_case "button info missing" fails "rm $B/addbutton/info" \
    "out:Cannot load $B/addbutton/info: No such file or directory"
run_case "button picture missing" fails "rm $B/minusbuttonS/button.bmp" \
    "out:Cannot load $B/minusbuttonS/button.bmp: No such file or directory"
run_case "button picture truncated" fails "truncate_half $B/viewbutton/button.bmp" \
    "out:Cannot load $B/viewbutton/button.bmp: Error reading from datastream"
run_case "button picture not a BMP" fails "not_bmp $B/viewbuttonS/button.bmp" \
    "out:Cannot load $B/viewbuttonS/button.bmp: "
run_case "button picture claims 60000 x 60000 pixels" fails "huge_bmp $B/addbuttonS/button.bmp" \
    "out:Cannot load $B/addbuttonS/button.bmp: the picture claims 60000 x 60000 pixels"
run_case "button frame list longer than its pictures" fails "one_frame_more $B/minusbutton/info button2.bmp" \
    "out:Cannot load $B/minusbutton/button2.bmp: No such file or directory"
run_case "button info with an over-long file name" fails "long_name_info $B/addbutton/info" \
    "out:Cannot load $B/addbutton/info: the frame file name aaaa"

F=data/font2
run_case "font.ini missing" fails "rm $F/font.ini" "out:Cannot load $F/font.ini: No such file or directory"
run_case "font.ini empty" fails ": > $F/font.ini" \
    "out:Cannot load $F: font.ini does not give a side length from 1 to 4096"
run_case "font.ini with a huge side length" fails "echo 99999999999 > $F/font.ini" \
    "out:Cannot load $F: font.ini does not give a side length from 1 to 4096"
run_case "font.raw missing" fails "rm $F/font.raw" "out:Cannot load $F/font.raw: No such file or directory"
run_case "font.raw truncated" runs "truncate_half $F/font.raw"
run_case "font.dat missing" runs "rm $F/font.dat"

# The diary, after every asset: a data.txt that is no file to read ends
# start-up without waiting on it and without touching it.
run_case "data.txt a FIFO" fails "rm data.txt && mkfifo data.txt" "last:Cannot read data.txt: not a regular file"
run_case "data.txt a folder" fails "rm data.txt && mkdir data.txt" "last:Cannot read data.txt: not a regular file"

run_case "sound missing" runs "rm data/sound/choip.wav"
run_case "sound not a WAV" runs "not_bmp data/sound/biwoowoo.wav"
run_case "sound truncated" runs "truncate_half data/sound/choip.wav"
run_case "icon missing" runs "rm data/quorbN.bmp"
run_case "icon not a BMP" runs "not_bmp data/quorbN.bmp"
run_case "icon claims 60000 x 60000 pixels" runs "huge_bmp data/quorbN.bmp"
finish
