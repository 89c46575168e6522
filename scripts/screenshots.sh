#!/usr/bin/env bash
# Screenshots of the real window in each state, on a virtual X server, saved
# under docs/screenshots/. Usage: screenshots.sh BUILD-DIR
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
export QUORB_BIN="$build/quorb-organiser" XWIN="$build/tools/xwin/xwin" QUORB_DATA="$PWD/data"
. scripts/xsession.sh

out="$PWD/docs/screenshots"
mkdir -p "$out"
shot() { "$XWIN" shot "$WID" "$out/$1.png"; echo "screenshots: $1.png"; }

# Twelve entries, the longest description on 24/12/2026. The file holds them
# as older versions sorted them (month * 100 + day + year, which put
# 28/12/2025 last): the list shows them in calendar order all the same.
diary() {
    cat <<'TXT'
12
14 1 2026
dentist
bring the insurance card
9 2 2026
pay the rent
transfer before the 5th
TXT
    printf '%s\n' "1 3 2026" "mum's birthday" "call before noon" \
        "20 3 2026" "spring cleaning" "windows and the attic" \
        "11 4 2026" "bike service" "new chain and brakes" \
        "30 4 2026" "book club" "finish chapter nine" \
        "6 6 2026" "garden party" "lemonade for twenty" \
        "18 7 2026" "holiday" "train at 8:15 from platform 2" \
        "3 9 2026" "school starts" "labels on everything" \
        "24 10 2026" "concert" "doors open at seven" \
        "24 12 2026" "christmas eve" \
        "dinner at seven with the whole family, bring the cake, the candles and the good plates, and smile" \
        "28 12 2025" "winter walk" "along the river with anna"
}

start_xvfb
dir=$(new_home shots)
diary > "$dir/data.txt"

start_program "$dir"
shot menu-add
keys Right; shot menu-remove
keys Right; shot menu-view
keys Right Return
type_text "24"; keys Return; type_text "12"; keys Return; type_text "2026"; keys Return
type_text "christmas eve"; keys Return; type_text "dinner at seven"
shot typing
keys Escape; wait_exit "$PROG_PID" 10

start_program "$dir"
keys Left Return Down Down
shot list-page1
keys Down Down Down Down Down Down Down Down Down
shot list-page2
keys Return
shot detail
keys Escape; wait_exit "$PROG_PID" 10
