#!/usr/bin/env bash
# The installed launcher, in a real window under Xvfb: it makes the user's
# diary folder, links the installed assets into it and starts the program
# there, so an entry typed in the window is saved in that folder; started
# again, it leaves the diary as it was. Then its own failures, each one line.
. "$(dirname "$0")/desktop_lib.sh"

root=$WORK/root
stage_install "$root" || { fail "install"; finish; exit; }
quorb=$root/usr/bin/quorb
assets=$root/usr/share/quorb-organiser/data
start_xvfb

# Started from a folder of its own, which must get nothing but the output.
run=$WORK/run
mkdir -p "$run"
only_output_in_run() { test -z "$(find "$run" -mindepth 1 ! -name stdout.txt ! -name stderr.txt)"; }

# first_and_second_start NAME DIARY-FOLDER: the launcher makes DIARY-FOLDER, an
# entry typed in the window is saved there, and a second start leaves it so.
first_and_second_start() {
    local how=$1 diary=$2
    start_program "$run" "$quorb" || { fail "$how: window opened"; return; }
    check "$how: diary folder made" test -d "$diary"
    check "$how: assets linked from the installation" test "$(readlink "$diary/data")" = "$assets"
    keys Return 1 2 Return 0 5 Return 2 0 2 4 Return p i c n i c Return b r e a d Return
    wait_for "$diary/data.txt" bread 10
    check "$how: typed entry saved in the diary folder" \
        diff <(printf '1\n12 5 2024\npicnic\nbread\n') "$diary/data.txt"
    keys Escape
    wait_exit "$PROG_PID" 10
    check "$how: exit status 0 (got $STATUS)" test "$STATUS" = 0
    check "$how: nothing written where it was started" only_output_in_run

    cp "$diary/data.txt" "$WORK/$how-before.txt"
    start_program "$run" "$quorb" || { fail "$how: window opened again"; return; }
    check "$how: second start read the diary" wait_for "$run/stdout.txt" "picnic - not working" 5
    keys Escape
    wait_exit "$PROG_PID" 10
    check "$how: second exit status 0 (got $STATUS)" test "$STATUS" = 0
    check "$how: diary unchanged by the second start" cmp -s "$WORK/$how-before.txt" "$diary/data.txt"
}

export HOME=$WORK/unset-home
unset XDG_DATA_HOME
first_and_second_start unset "$HOME/.local/share/quorb-organiser"

export HOME=$WORK/set-home XDG_DATA_HOME=$WORK/set-xdg
first_and_second_start set "$XDG_DATA_HOME/quorb-organiser"

# A relative XDG_DATA_HOME counts as unset.
export HOME=$WORK/relative-home XDG_DATA_HOME=not/absolute
first_and_second_start relative "$HOME/.local/share/quorb-organiser"

# A diary folder from another installation: its dangling link is pointed at
# this one; a real data folder is the user's and stays.
export HOME=$WORK/moved/home
unset XDG_DATA_HOME
diary=$HOME/.local/share/quorb-organiser
mkdir -p "$diary"
ln -s "$WORK/gone/share/quorb-organiser/data" "$diary/data"
start_program "$run" "$quorb" || fail "moved: window opened"
check "moved: link pointed at this installation" test "$(readlink "$diary/data")" = "$assets"
keys Escape
wait_exit "$PROG_PID" 10
rm "$diary/data"
cp -r "$QUORB_DATA" "$diary/data"
start_program "$run" "$quorb" || fail "own assets: window opened"
check "own assets: left as a folder" test -d "$diary/data" -a ! -L "$diary/data"
keys Escape
wait_exit "$PROG_PID" 10

# failure NAME EXPECTED-LINE COMMAND...: runs without a window; one line, status 1.
failure() {
    local name=$1 want=$2; shift 2
    local out status
    out=$("$@" 2>&1)
    status=$?
    check "$name: exit status 1 (got $status)" test "$status" = 1
    check "$name: says \"$want\" (got \"$out\")" test "$out" = "$want"
}
lone=$WORK/lone/bin
mkdir -p "$lone" "$WORK/noassets/bin"
cp "$quorb" "$lone/quorb"
cp "$quorb" "$root/usr/bin/quorb-organiser" "$WORK/noassets/bin/"
touch "$WORK/a-file"
failure "no program beside it" "quorb: cannot start $lone/quorb-organiser: no such program" "$lone/quorb"
failure "no assets" "quorb: cannot find the pictures and sounds in $WORK/noassets/share/quorb-organiser/data: no such folder" \
    "$WORK/noassets/bin/quorb"
failure "no HOME" "quorb: HOME is not set: cannot tell where to keep the diary" \
    env -u HOME -u XDG_DATA_HOME "$quorb"
failure "diary folder cannot be made" \
    "quorb: cannot make the diary folder $WORK/a-file/quorb-organiser: Not a directory" \
    env XDG_DATA_HOME="$WORK/a-file" "$quorb"
finish
