#!/usr/bin/env bash
# With no display: plays a short session with the real program on a virtual X
# server, in a scratch directory with a copy of data/, and keeps a screenshot
# of each step, the resulting data.txt and the program's output.
# Usage: demo.sh BUILD-DIR
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
export QUORB_BIN="$build/quorb-organiser" XWIN="$build/tools/xwin/xwin" QUORB_DATA="$PWD/data"
. scripts/xsession.sh

out="$build/demo"
rm -rf "$out"
mkdir -p "$out"
step=0
shot() {  # shot NAME: saves the window as NN-NAME.png
    step=$((step + 1))
    "$XWIN" shot "$WID" "$out/$(printf '%02d' "$step")-$1.png"
    echo "demo: $1"
}

echo "demo: no display, so the program runs on a virtual X server (Xvfb)"
start_xvfb
dir=$(new_home session)
start_program "$dir"
shot menu

keys Return; type_text "24"; keys Return; type_text "12"; keys Return; type_text "2026"; keys Return
type_text "christmas eve"; keys Return; type_text "dinner at seven, bring the cake"
shot typing
keys Return
wait_for "$dir/data.txt" "christmas eve" 5
shot first-entry

keys Return; type_text "3"; keys Return; type_text "1"; keys Return; type_text "2027"; keys Return
type_text "dentist"; keys Return; type_text "bring the insurance card"; keys Return
wait_for "$dir/data.txt" "dentist" 5
shot second-entry

keys Right Right Return Return
shot view
keys Return
shot back-to-menu

keys Escape
wait_exit "$PROG_PID" 10
cp "$dir/data.txt" "$out/data.txt"
cp "$dir/stdout.txt" "$out/stdout.txt"
echo "demo: the program ended with status $STATUS"
echo "demo: screenshots in $out/ ($(ls "$out" | grep -c png) of them)"
echo "demo: the diary it wrote is $out/data.txt; its output is $out/stdout.txt"
echo "demo: on a machine with a display, 'make run' opens the window itself"
