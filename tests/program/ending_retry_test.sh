#!/usr/bin/env bash
# A save that failed on a full disk is tried once more by every ending:
# Escape, the window's close request, the terminal hanging up (SIGHUP) and
# the X server going away. The diary lives on a small tmpfs that is filled
# after start-up; an entry is added (its save fails), the disk is freed, then
# the ending comes: the entry must be in data.txt once the program has ended. Before that,
# under SDL's dummy video driver: a start refused for its diary leaves no
# lock file, and a diary whose lock cannot be had at all still opens. Needs
# root (the tmpfs, a second user); reports a skip (77) otherwise.
. "$(dirname "$0")/lib.sh"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: not root, so no small file system to fill"
    exit 77
fi

before='1\n3 4 2008\nDentist\nBring the card\n'
after='2\n3 4 2008\nDentist\nBring the card\n5 6 2010\nx\ny\n'
MOUNTS=""

# The program first, then what it had open.
ending_cleanup() {
    local p m
    for p in $OWN_PIDS; do kill "$p" 2>/dev/null || true; done
    for p in $OWN_PIDS; do wait "$p" 2>/dev/null || true; done
    OWN_PIDS=""
    for m in $MOUNTS; do umount "$m" 2>/dev/null || true; done
    xsession_cleanup
}
trap ending_cleanup EXIT

# fill DIR: takes the last free byte of the file system at DIR.
fill() {
    dd if=/dev/zero of="$1/filler" bs=4096 2>/dev/null
    dd if=/dev/zero bs=1 count=4096 2>/dev/null >> "$1/filler"
}

# try_ending ENDING STATUS: ENDING is escape, close, hangup or display;
# STATUS the exit status the program must end with.
try_ending() {
    local ending=$1 status=$2 home disk out
    home=$(new_home "ending-$ending")
    disk="$home/disk"
    mkdir "$disk"
    if ! mount -t tmpfs -o size=4m tmpfs "$disk"; then
        echo "skipped: cannot mount a tmpfs here"
        exit 77
    fi
    MOUNTS="$MOUNTS $disk"
    cp -r "$QUORB_DATA" "$disk/data"
    printf "$before" > "$disk/data.txt"
    out="$home/stdout.txt"   # off the full disk
    start_xvfb 640x480 rare
    start_program "$disk" "$QUORB_BIN" "$out" || { fail "$ending: window opened"; return; }
    fill "$disk"
    keys Return 5 Return 6 Return 2 0 1 0 Return x Return y Return
    check "$ending: the save fails on the full disk" \
        wait_for "$out" "Cannot save data.txt: No space left on device" 10
    rm -f "$disk/filler"
    case $ending in
        escape) keys Escape ;;
        close) "$XWIN" close "$WID" ;;
        hangup) kill -HUP "$PROG_PID" ;;
        display) kill "$XVFB_PID" ;;
    esac
    wait_exit "$PROG_PID" 20
    if [ "$STATUS" = timeout ]; then
        fail "$ending: the program still runs 20 s after the ending"
        kill -KILL "$PROG_PID" 2>/dev/null
        wait "$PROG_PID" 2>/dev/null
        forget_pid "$PROG_PID"
    else
        check "$ending: exit status $status (got $STATUS)" test "$STATUS" = "$status"
    fi
    check "$ending: the retry says so" grep -qxF "data.txt saved" "$out"
    check "$ending: the entry is in data.txt" cmp -s "$disk/data.txt" <(printf "$after")
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    forget_pid "$XVFB_PID"
}

# dummy_start DIR [AS...]: the program in DIR under the dummy video driver;
# PROG_PID is its id, its output DIR/stdout.txt.
dummy_start() {
    local dir=$1
    shift
    ( cd "$dir" && SDL_VIDEODRIVER=dummy exec "$@" "$QUORB_BIN" >"$dir/stdout.txt" 2>"$dir/stderr.txt" ) &
    PROG_PID=$!
    OWN_PIDS="$OWN_PIDS $PROG_PID"
}

# A diary that cannot be read ends start-up, and the lock file it made goes.
dir=$(new_home refused)
mkfifo "$dir/data.txt"
dummy_start "$dir"
wait_exit "$PROG_PID" 20
check "refused: exit status 1 (got $STATUS)" test "$STATUS" = 1
check "refused: says why" grep -qxF "Cannot read data.txt: not a regular file" "$dir/stdout.txt"
check "refused: no lock file left" test ! -e "$dir/data.txt.lock"

# No lock at all: the lock file's name is taken and the folder cannot be
# opened by the user. The diary opens all the same, and SIGTERM ends it.
as_nobody="setpriv --reuid=nobody --regid=nogroup --clear-groups"
chmod 0711 "$WORK"   # a way in for nobody, nothing to read
dir=$(new_home unlocked)
if $as_nobody test -x "$QUORB_BIN" && $as_nobody test -r "$dir/data/bg3.bmp"; then
    printf "$before" > "$dir/data.txt"
    chown nobody "$dir/data.txt"
    ln -s elsewhere "$dir/data.txt.lock"
    chmod 0711 "$dir"
    # shellcheck disable=SC2086
    dummy_start "$dir" $as_nobody
    check "unlocked: says so" wait_for "$dir/stdout.txt" \
        "data.txt is not locked against a second Quorb Organiser: Permission denied" 20
    check "unlocked: the diary is read" wait_for "$dir/stdout.txt" "Dentist - not working" 20
    kill -TERM "$PROG_PID"
    wait_exit "$PROG_PID" 20
    check "unlocked: SIGTERM ends it with status 0 (got $STATUS)" test "$STATUS" = 0
    # "lol" ends start-up without a line end, so it shows once the program ends.
    check "unlocked: start-up finished" grep -qF "lol" "$dir/stdout.txt"
    chmod 0755 "$dir"
else
    echo "not checked: nobody cannot run the program from here"
fi

try_ending escape 0
try_ending close 0
try_ending hangup 0
try_ending display 1
finish
