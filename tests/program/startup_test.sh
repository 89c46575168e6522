#!/usr/bin/env bash
# Start-up failures, under SDL's dummy video driver: each prints one line
# that says what failed and why, and ends the program with status 1.
. "$(dirname "$0")/lib.sh"
export SDL_VIDEODRIVER=dummy

# case NAME EXPECTED-FIRST-LINE-PREFIX SETUP-COMMAND [ENV=VALUE...]
run_case() {
    local name=$1 want=$2 setup=$3; shift 3
    local dir
    dir=$(new_home "$name")
    (cd "$dir" && eval "$setup")
    ( cd "$dir" && exec env "$@" timeout 10 "$QUORB_BIN" >"$dir/stdout.txt" 2>"$dir/stderr.txt" )
    local status=$?
    check "$name: exit status 1 (got $status)" test "$status" = 1
    local first
    first=$(head -n 1 "$dir/stdout.txt")
    check "$name: says \"$want...\" (got \"$first\")" test "${first#"$want"}" != "$first"
    check "$name: one line" test "$(wc -l < "$dir/stdout.txt")" = 1
}

run_case "no such video driver" "Unable to initialize SDL: " true SDL_VIDEODRIVER=nosuch
run_case "audio device cannot be opened" "Unable to open audio: " true \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/nonexistent-dir/audio.raw
run_case "background missing" "Cannot load data/bg3.bmp: No such file or directory" \
    "rm data/bg3.bmp"
run_case "background not a picture" "Cannot load data/bg3.bmp: " \
    "echo 'not a picture' > data/bg3.bmp"
finish
