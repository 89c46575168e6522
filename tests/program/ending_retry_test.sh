#!/usr/bin/env bash
# A save that failed on a full disk is tried once more by the endings that
# are not a key: the terminal hanging up (SIGHUP) and the X server going
# away. The diary lives on a small tmpfs that is filled after start-up; an
# entry is added (its save fails), the disk is freed, then the ending comes:
# the entry must be in data.txt once the program has ended. Needs root for
# the tmpfs; reports a skip (77) otherwise.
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

# try_ending ENDING STATUS: ENDING is hangup or display; STATUS the exit
# status the program must end with.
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

try_ending hangup 0
try_ending display 1
finish
