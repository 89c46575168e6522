#!/usr/bin/env bash
# The installed launcher, in a real window under Xvfb: it makes the user's
# diary folder, links the installed assets into it and starts the program
# there, so an entry typed in the window is saved in that folder; started
# again, it leaves the diary as it was. Its output, not on a terminal, is
# kept in last-run.log up to 64 KB without ever holding the program up, and
# is there while it runs whatever TMPDIR says; a
# program that cannot start is reported on standard error and in a dialog,
# also where no log can be kept (a read-only folder, something else planted
# as the log). A second start on an open diary leaves the running window its
# log. Where the diary's folder can hold no link to the assets (a read-only
# medium, FAT, exFAT), the program is told where they are. Every command
# quorb-diary lists goes to it as typed, on the folder chosen. Then its
# options and its own failures, each one line.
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
    check "$how: diary folder made, private (mode $(stat -c %a "$diary"))" \
        test -d "$diary" -a "$(stat -c %a "$diary")" = 700
    check "$how: assets linked from the installation" test "$(readlink "$diary/data")" = "$assets"
    keys Return 1 2 Return 0 5 Return 2 0 2 4 Return p i c n i c Return b r e a d Return
    check "$how: typed entry saved in the diary folder" wait_bytes "$diary/data.txt" '1\n12 5 2024\npicnic\nbread\n'
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "$how: exit status 0 (got $STATUS)" test "$STATUS" = 0
    check "$how: nothing written where it was started" only_output_in_run

    cp "$diary/data.txt" "$WORK/$how-before.txt"
    start_program "$run" "$quorb" || { fail "$how: window opened again"; return; }
    check "$how: second start read the diary, said so in last-run.log" \
        wait_for "$diary/last-run.log" "picnic - not working"
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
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

# --diary FOLDER and QUORB_DIARY: the diary, its data link and its log in
# FOLDER, made private when new; the option wins over the variable, and the
# usual folder is not made.
export HOME=$WORK/chosen-home
unset XDG_DATA_HOME
# with_args NAME ARGS...: a command that starts the launcher with ARGS.
with_args() {
    local name=$1; shift
    printf '#!/bin/sh\nexec "%s"' "$quorb" > "$WORK/$name"
    printf ' "%s"' "$@" >> "$WORK/$name"
    printf '\n' >> "$WORK/$name"
    chmod +x "$WORK/$name"
    echo "$WORK/$name"
}
# chosen_folder NAME FOLDER COMMAND: one start of COMMAND, whose diary must be FOLDER.
chosen_folder() {
    local how=$1 diary=$2 command=$3
    start_program "$run" "$command" || { fail "$how: window opened"; return; }
    check "$how: diary folder made, private (mode $(stat -c %a "$diary" 2>/dev/null))" \
        test -d "$diary" -a "$(stat -c %a "$diary" 2>/dev/null)" = 700
    check "$how: assets linked from the installation" test "$(readlink "$diary/data")" = "$assets"
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "$how: exit status 0 (got $STATUS)" test "$STATUS" = 0
    check "$how: the log is kept there" test -f "$diary/last-run.log"
    check "$how: the usual folder is not made" test ! -e "$HOME/.local/share/quorb-organiser"
}
chosen_folder "--diary" "$WORK/synced/notes" "$(with_args diary-option --diary "$WORK/synced/notes")"
QUORB_DIARY=$WORK/from-env chosen_folder "QUORB_DIARY" "$WORK/from-env" "$quorb"
QUORB_DIARY=$WORK/not-this chosen_folder "--diary=FOLDER over QUORB_DIARY" "$WORK/option-wins" \
    "$(with_args diary-equals --diary="$WORK/option-wins")"
check "--diary over QUORB_DIARY: the variable's folder is not made" test ! -e "$WORK/not-this"
# A relative folder is taken from where quorb starts.
chosen_folder "a relative --diary" "$run/relative-diary" "$(with_args diary-relative --diary relative-diary)"
rm -r "$run/relative-diary"
# --speak and --no-speak go on to the program, where --no-speak wins. No
# Speech Dispatcher is to be had here, which the program says in its log
# when it was asked to speak.
speech_option() {  # speech_option NAME asked|silent ARGS...
    local how=$1 expect=$2 diary=$WORK/speech-diary-$((++speech_runs)); shift 2
    SPEECHD_CMD=/nonexistent/speech-dispatcher SPEECHD_ADDRESS=unix_socket:$WORK/no-speechd \
        start_program "$run" "$(with_args "speech-run-$speech_runs" --diary "$diary" "$@")" || { fail "$how: window opened"; return; }
    [ "$expect" = silent ] || check "$how: the program was asked to speak" \
        wait_for "$diary/last-run.log" "Speech Dispatcher cannot be reached"
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "$how: exit status 0 (got $STATUS)" test "$STATUS" = 0
    [ "$expect" = asked ] || check "$how: the program was not asked to speak" \
        eval '! grep -q "Speech Dispatcher" "$diary/last-run.log"'
}
speech_runs=0
speech_option "--speak" asked --speak
speech_option "--speak --no-speak" silent --speak --no-speak
speech_option "--no-speak --speak" silent --no-speak --speak
# The diary's commands, passed on to quorb-diary, work on the chosen folder too.
commands=$WORK/commands-diary
out=$(env -u QUORB_DIARY "$quorb" --diary "$commands" add 7/3/2026 Café 2>&1)
check "--diary FOLDER add: says where it went ($out)" \
    test "$out" = "Added 7/3/2026 Café to $commands/data.txt: entry 1 of 1"
check "--diary FOLDER add: the entry is in FOLDER/data.txt" cmp -s "$commands/data.txt" <(printf '1\n7 3 2026\nCaf\351\n\n')
check "--diary FOLDER list: lists FOLDER's diary" \
    test "$(env -u QUORB_DIARY "$quorb" --diary "$commands" list)" = "$(printf '7/3/2026\tCafé\t')"
check "--diary FOLDER add: the usual folder is not made" test ! -e "$HOME/.local/share/quorb-organiser"

# Every command quorb-diary lists in its help reaches it through the
# launcher, with its words as they were, after --diary FOLDER when one is
# chosen: a stand-in quorb-diary beside the launcher keeps what it was given.
commands_root=$WORK/commands-standin/usr/bin
mkdir -p "$commands_root"
cp "$quorb" "$commands_root/quorb"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "$GIVEN"\n' > "$commands_root/quorb-diary"
chmod 755 "$commands_root/quorb-diary"
all_commands=$("$root/usr/bin/quorb-diary" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
check "quorb-diary --help lists its commands ($(echo $all_commands))" test -n "$all_commands"
for command in $all_commands; do
    for chosen in "" "$WORK/chosen diary"; do
        rm -f "$WORK/given"
        if [ -n "$chosen" ]; then
            GIVEN=$WORK/given "$commands_root/quorb" --diary "$chosen" "$command" 1 "two words" > /dev/null 2>&1
            want=$(printf '%s\n' --diary "$chosen" "$command" 1 "two words")
        else
            GIVEN=$WORK/given env -u QUORB_DIARY "$commands_root/quorb" "$command" 1 "two words" > /dev/null 2>&1
            want=$(printf '%s\n' "$command" 1 "two words")
        fi
        check "quorb ${chosen:+--diary FOLDER }$command: reaches quorb-diary as it was typed" \
            test "$(cat "$WORK/given" 2>/dev/null)" = "$want"
    done
done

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
wait_exit "$PROG_PID" "$DEADLINE"
# Installed again elsewhere while the first installation stays: the link is
# pointed at the new one, and nothing is planted in the old assets. (The
# program is stopped at once; the link is made before it starts.)
elsewhere=$WORK/elsewhere
cp -a "$root" "$elsewhere"
before=$(files_below "$assets")
env DISPLAY= SDL_VIDEODRIVER=nosuch "$elsewhere/usr/bin/quorb" > /dev/null 2>&1
check "reinstalled elsewhere: link pointed at the new installation ($(readlink "$diary/data"))" \
    test "$(readlink "$diary/data")" = "$elsewhere/usr/share/quorb-organiser/data"
check "reinstalled elsewhere: nothing added to the old assets" test "$(files_below "$assets")" = "$before"
rm -r "$elsewhere"
rm "$diary/data"
cp -r "$QUORB_DATA" "$diary/data"
start_program "$run" "$quorb" || fail "own assets: window opened"
check "own assets: left as a folder" test -d "$diary/data" -a ! -L "$diary/data"
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"

# Output on a pipe that nobody reads, and an entry left open in the detail
# view, which prints lines at every frame: the log stops at 64 KB, and the
# program goes on, saves an entry typed after that and still answers Escape.
export HOME=$WORK/pipe-home
diary=$HOME/.local/share/quorb-organiser
mkdir -p "$diary"
# (A description longer than a line: each of its lines is printed.)
printf '1\n3 4 2008\nDentist\nBring the insurance card and the letter\n' > "$diary/data.txt"
mkfifo "$WORK/pipe"
exec 7<>"$WORK/pipe"
# Frames as fast as they come, so the limit is reached in seconds: the
# window is drawn only when it changes, so the diary has its own data folder
# whose mascot changes its picture every few milliseconds.
export SDL12COMPAT_SYNC_TO_VBLANK=0
cp -r "$QUORB_DATA" "$diary/data"
sed -i 's/^\(quorb[0-9]*\.bmp\) [0-9]*/\1 1/' "$diary/data/quorb/info"
log_size() { stat -c %s "$diary/last-run.log" 2>/dev/null || echo 0; }
log_full() { [ "$(log_size)" -ge 65536 ]; }
if start_program "$run" "$quorb" "$WORK/pipe"; then
    keys Right Right Return Down Return
    check "pipe: the log fills" eventually log_full
    check "pipe: last-run.log stops at 64 KB (got $(log_size) bytes)" test "$(log_size)" = 65536
    check "pipe: the log holds the detail view's lines" grep -qF "C: " "$diary/last-run.log"
    # Back to the menu, then 1/1/2009 "later" added.
    keys Return Right Return 1 Return 1 Return 2 0 0 9 Return l a t e r Return Return
    check "pipe: an entry typed after the log is full is saved" wait_bytes "$diary/data.txt" \
        '2\n3 4 2008\nDentist\nBring the insurance card and the letter\n1 1 2009\nlater\n\n'
    check "pipe: the log still stops at 64 KB (got $(log_size) bytes)" test "$(log_size)" = 65536
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "pipe: Escape ends it, status 0 (got $STATUS)" test "$STATUS" = 0
else
    fail "pipe: window opened"
fi
unset SDL12COMPAT_SYNC_TO_VBLANK
exec 7<&-

# The launcher itself drains the pipe: a stand-in program that does not
# ignore SIGPIPE writes twice the log's limit, then one last line, and ends
# with status 1. It must not die of SIGPIPE, and its last line, past the
# log's end, is the reason given.
standin=$WORK/standin/usr
mkdir -p "$standin/bin" "$standin/share/quorb-organiser"
cp "$quorb" "$standin/bin/quorb"
ln -s "$assets" "$standin/share/quorb-organiser/data"
cat > "$standin/bin/quorb-organiser" <<'EOF'
#!/bin/sh
i=0
while [ "$i" -lt 2000 ]; do
    echo "line $i of the stand-in's output, some seventy characters long........"
    i=$((i + 1))
done
echo "the stand-in's last words"
exit 1
EOF
chmod 755 "$standin/bin/quorb-organiser"
export HOME=$WORK/drain-home
diary=$HOME/.local/share/quorb-organiser
env --default-signal=PIPE DISPLAY= "$standin/bin/quorb" > "$WORK/drain.out" 2> "$WORK/drain.err"
status=$?
check "drain: the stand-in ends by itself, status 1 (got $status)" test "$status" = 1
check "drain: its last line is the reason ($(cat "$WORK/drain.err"))" test "$(cat "$WORK/drain.err")" = \
    "quorb: Quorb Organiser could not go on: the stand-in's last words (its output is in $diary/last-run.log)"
check "drain: the log stops at 64 KB (got $(log_size) bytes)" test "$(log_size)" = 65536

# A program that cannot start (its own, empty data folder): status 1, the
# reason on standard error and in a dialog (the first of the usual tools on
# PATH; here a stand-in that keeps what it was asked to show in $DIALOG_OUT).
mkdir -p "$WORK/tools"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "$DIALOG_OUT"\n' > "$WORK/tools/zenity"
chmod 755 "$WORK/tools/zenity"
reason="Cannot load data/bg3.bmp: No such file or directory"
# cannot_start NAME [AS-USER...]: runs the launcher on $HOME's diary folder,
# whose own empty data folder stops the program at once; sets STATUS, and
# ERR and DIALOG, the files with its standard error and the dialog's text.
cannot_start() {
    local name=$1; shift
    ERR=$WORK/out/$name.err
    DIALOG=$WORK/out/$name.dialog
    mkdir -p "$WORK/out"
    chmod 777 "$WORK/out"
    timeout 60 "$@" env DIALOG_OUT="$DIALOG" PATH="$WORK/tools:$PATH" HOME="$HOME" "$quorb" \
        > "$WORK/out/$name.out" 2> "$ERR"
    STATUS=$?
}
export HOME=$WORK/broken-home
diary=$HOME/.local/share/quorb-organiser
mkdir -p "$diary/data"
cannot_start broken
check "cannot start: exit status 1 (got $STATUS)" test "$STATUS" = 1
check "cannot start: the reason on standard error ($(cat "$ERR"))" test "$(cat "$ERR")" = \
    "quorb: Quorb Organiser could not go on: $reason (its output is in $diary/last-run.log)"
check "cannot start: nothing on standard output" test ! -s "$WORK/out/broken.out"
check "cannot start: a dialog shows the reason" wait_for "$DIALOG" "$reason"
check "cannot start: the output is kept" grep -qF "$reason" "$diary/last-run.log"

# A second start on a diary whose window is open: the program refuses it,
# and the running window keeps its log, so that what it says later (a
# failed save, a kept copy) is still read there.
export HOME=$WORK/second-home
unset XDG_DATA_HOME
diary=$HOME/.local/share/quorb-organiser
if start_program "$run" "$quorb"; then
    check "second start: the first window's log is there" test -f "$diary/last-run.log"
    first_log=$(stat -c %i "$diary/last-run.log")
    cannot_start second
    check "second start: refused, status 1 (got $STATUS)" test "$STATUS" = 1
    check "second start: says the log is the running window's, then why it stopped ($(cat "$ERR"))" \
        test "$(head -n 1 "$ERR")" = \
        "quorb: $diary/last-run.log belongs to a Quorb Organiser that is still running: this run's output is not kept"
    check "second start: the reason is the lock" \
        grep -qF "could not go on: data.txt is already open in another Quorb Organiser (process " "$ERR"
    check "second start: the dialog shows it" wait_for "$DIALOG" "data.txt is already open in another Quorb Organiser"
    check "second start: the first window's log is the same file" test "$(stat -c %i "$diary/last-run.log")" = "$first_log"
    keys Return 1 Return 1 Return 2 0 2 5 Return l a t e r Return Return
    check "second start: the first window's later lines reach its log" wait_for "$diary/last-run.log" "inserted at: 1"
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "second start: the first window ends with status 0 (got $STATUS)" test "$STATUS" = 0
else
    fail "second start: first window opened"
fi

# The log's temporary file is made beside the log, whatever TMPDIR says:
# made in TMPDIR, it cannot be made where that folder is missing, and from
# another file system it is copied, not renamed, so last-run.log stays empty
# while the program writes to the copy's deleted original.
other_fs=""
if [ "$(id -u)" -eq 0 ] && mkdir -p "$WORK/other-fs" && mount -t tmpfs -o size=1m tmpfs "$WORK/other-fs"; then
    other_fs=$WORK/other-fs
elif [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$WORK")" ]; then
    other_fs=$(mktemp -d /dev/shm/quorb-launcher-XXXXXX)
else
    echo "skipped: TMPDIR on another file system (not root, and no /dev/shm of its own)"
fi
# tmpdir_case NAME TMPDIR: the log holds the program's first lines while it runs.
tmpdir_case() {
    local how=$1 tmpdir=$2
    export HOME=$WORK/tmpdir-$how
    diary=$HOME/.local/share/quorb-organiser
    mkdir -p "$diary"
    printf '1\n3 4 2008\nDentist\n\n' > "$diary/data.txt"
    TMPDIR=$tmpdir start_program "$run" "$quorb" || { fail "TMPDIR $how: window opened"; return; }
    check "TMPDIR $how: last-run.log is current while the program runs" \
        wait_for "$diary/last-run.log" "Dentist - not working"
    check "TMPDIR $how: nothing said about the log ($(cat "$run/stderr.txt"))" test ! -s "$run/stderr.txt"
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "TMPDIR $how: exit status 0 (got $STATUS)" test "$STATUS" = 0
}
tmpdir_case missing "$WORK/no-such-folder"
if [ -n "$other_fs" ]; then
    tmpdir_case "on another file system" "$other_fs"
    check "TMPDIR on another file system: nothing left there ($(ls -A "$other_fs" | tr '\n' ' '))" \
        test -z "$(ls -A "$other_fs")"
    if [ "$other_fs" = "$WORK/other-fs" ]; then umount "$other_fs"; else rmdir "$other_fs"; fi
fi

# Where the diary's folder can hold no link to the installed assets, the
# program is told where they are and the window opens all the same.
# medium_diary NAME FOLDER [WRITABLE]: the launcher on FOLDER opens its window;
# on a writable medium an entry typed there is saved in FOLDER.
medium_diary() {
    local how=$1 folder=$2 writable=${3:-}
    start_program "$run" "$(with_args "medium-$how" --diary "$folder")" || { fail "$how: window opened"; return; }
    check "$how: no data link made" test ! -e "$folder/data" -a ! -L "$folder/data"
    if [ -n "$writable" ]; then
        keys Return 1 2 Return 0 5 Return 2 0 2 4 Return p i c n i c Return b r e a d Return
        check "$how: typed entry saved in the diary folder" wait_bytes "$folder/data.txt" '1\n12 5 2024\npicnic\nbread\n'
    fi
    keys Escape
    wait_exit "$PROG_PID" "$DEADLINE"
    check "$how: exit status 0 (got $STATUS)" test "$STATUS" = 0
}
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the read-only medium, FAT and exFAT (not root: nothing can be mounted)"
else
    medium=$WORK/medium
    mkdir -p "$medium"
    if mount -t tmpfs -o size=1m,mode=0755 tmpfs "$medium"; then
        mkdir -p "$medium/diary"
        printf '1\n3 4 2008\nDentist\nBring the insurance card\n' > "$medium/diary/data.txt"
        mount -o remount,ro "$medium"
        medium_diary "read-only medium" "$medium/diary"
        check "read-only medium: the launcher says the log cannot be kept ($(cat "$run/stderr.txt"))" \
            grep -qF "cannot keep the output in $medium/diary/last-run.log: Read-only file system" "$run/stderr.txt"
        check "read-only medium: the diary is as it was" \
            same_bytes "$medium/diary/data.txt" '1\n3 4 2008\nDentist\nBring the insurance card\n'
        umount "$medium"
    else
        fail "read-only medium: cannot mount a tmpfs"
    fi
    for fs in exfat vfat; do
        if ! command -v "mkfs.$fs" > /dev/null; then
            echo "skipped: $fs (mkfs.$fs is not installed)"
        elif ! grep -qw "$fs" /proc/filesystems && ! modprobe -q "$fs" 2>/dev/null; then
            echo "skipped: $fs (this kernel has no $fs file system)"
        else
            truncate -s 8M "$WORK/$fs.img"
            "mkfs.$fs" "$WORK/$fs.img" > /dev/null 2>&1
            if mount -t "$fs" -o loop "$WORK/$fs.img" "$medium"; then
                medium_diary "$fs" "$medium/diary" writable
                umount "$medium"
            else
                fail "$fs: cannot mount its image"
            fi
            rm -f "$WORK/$fs.img"
        fi
    done
fi

# Something else planted as last-run.log (a link to another file, a FIFO, a
# folder) is left alone, said once on standard error, and never waited on;
# the dialog still shows the program's last line.
printf 'not the log\n' > "$WORK/victim.txt"
planted() {
    local what=$1 plant=$2 kind=$3
    export HOME=$WORK/planted-$what
    diary=$HOME/.local/share/quorb-organiser
    mkdir -p "$diary/data"
    (cd "$diary" && eval "$plant")
    cannot_start "planted-$what"
    check "planted $what: exit status 1, not held up (got $STATUS)" test "$STATUS" = 1
    check "planted $what: said once, then the reason ($(cat "$ERR"))" test "$(cat "$ERR")" = "$(printf '%s\n' \
        "quorb: $diary/last-run.log is $kind: left alone, and this run's output is not kept" \
        "quorb: Quorb Organiser could not go on: $reason (its output was not kept)")"
    check "planted $what: the dialog shows the reason" wait_for "$DIALOG" "$reason"
    check "planted $what: the dialog says the output was not kept" wait_for "$DIALOG" "Its output was not kept."
    check "planted $what: no log made beside it ($(ls "$diary" | tr '\n' ' '))" \
        test -z "$(ls "$diary" | grep -F last-run.log.)"
}
planted link "ln -s '$WORK/victim.txt' last-run.log" "a symbolic link"
check "planted link: still the same link" test "$(readlink "$diary/last-run.log")" = "$WORK/victim.txt"
check "planted link: its target untouched" test "$(cat "$WORK/victim.txt")" = "not the log"
planted fifo "mkfifo last-run.log" "a FIFO"
check "planted fifo: still a FIFO" test -p "$diary/last-run.log"
planted folder "mkdir last-run.log && touch last-run.log/mine" "a folder"
check "planted folder: still a folder, as it was" test "$(ls "$diary/last-run.log")" = mine

# A read-only diary folder keeps no log; the dialog and standard error still
# say why the program stopped. As root, run as an unprivileged user, whom the
# folder's mode binds.
if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); else as_user=(); fi
if [ "$(id -u)" -eq 0 ] && ! command -v setpriv >/dev/null; then
    echo "skipped: read-only folder (root without setpriv: no unprivileged user to run as)"
else
    chmod 755 "$WORK"
    export HOME=$WORK/read-only-home
    diary=$HOME/.local/share/quorb-organiser
    mkdir -p "$diary/data"
    [ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$HOME"
    chmod 0500 "$diary"
    cannot_start read-only "${as_user[@]}"
    check "read-only folder: exit status 1 (got $STATUS)" test "$STATUS" = 1
    check "read-only folder: says the log cannot be kept, then the reason ($(cat "$ERR"))" \
        test "$(cat "$ERR")" = "$(printf '%s\n' \
        "quorb: cannot keep the output in $diary/last-run.log: Permission denied" \
        "quorb: Quorb Organiser could not go on: $reason (its output was not kept)")"
    check "read-only folder: the dialog shows the reason" wait_for "$DIALOG" "$reason"
    check "read-only folder: nothing written there ($(ls "$diary"))" test "$(ls "$diary")" = data
    chmod 0700 "$diary"
fi

# An existing diary folder keeps the mode its owner gave it.
export HOME=$WORK/broken-home
diary=$HOME/.local/share/quorb-organiser
chmod 0750 "$diary"
cannot_start mode
check "an existing folder keeps its mode (got $(stat -c %a "$diary"))" test "$(stat -c %a "$diary")" = 750

# Options: answered without starting anything.
out=$("$quorb" --version 2>&1); status=$?
check "--version: status 0, \"$out\"" test "$status" = 0 -a "$out" = "quorb (Quorb Organiser) $QUORB_VERSION"
out=$("$quorb" --help 2>&1); status=$?
check "--help: status 0, a usage line" \
    test "$status" = 0 -a "$(head -n 1 <<< "$out")" = "Usage: quorb [--diary FOLDER] [--speak | --no-speak] [--help | --version]"
check "--help: names QUORB_SCALE" grep -qF QUORB_SCALE <<< "$out"
check "--help: one line for --diary and QUORB_DIARY" \
    test "$(grep -c -e --diary -e QUORB_DIARY <<< "$out")" = 2
out=$("$quorb" --bogus 2>&1); status=$?
check "an unknown option: status 2, \"$out\"" \
    test "$status" = 2 -a "$out" = 'quorb: unknown option "--bogus"; try quorb --help'
# (Without a display: a launcher that took the option as the folder would
# start the program there, which then ends at once.) Short options too.
for opt in --help -h -V; do
    out=$(cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY "$quorb" --diary "$opt" 2>&1); status=$?
    check "--diary $opt: status 2, \"$out\"" test "$status" = 2 -a "$out" = \
        "quorb: --diary needs a folder, not the option \"$opt\" (a folder of that name: --diary ./$opt)"
    check "--diary $opt: no folder made" test ! -e "$run/$opt"
done
for args in "--diary" "--diary=" "--diary ''"; do
    out=$(eval "\"\$quorb\" $args" 2>&1); status=$?
    check "$args without a folder: status 2, \"$out\"" \
        test "$status" = 2 -a "$out" = 'quorb: --diary needs a folder; try quorb --help'
done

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
failure "--diary names a file" \
    "quorb: cannot use $WORK/a-file as the diary folder: it is a file, not a folder" \
    "$quorb" --diary "$WORK/a-file"
failure "QUORB_DIARY names a file" \
    "quorb: cannot use $WORK/a-file as the diary folder: it is a file, not a folder" \
    env QUORB_DIARY="$WORK/a-file" "$quorb"
mkfifo "$WORK/a-fifo"
failure "--diary names a FIFO" \
    "quorb: cannot use $WORK/a-fifo as the diary folder: it is a FIFO, not a folder" \
    "$quorb" --diary "$WORK/a-fifo"
ln -s "$WORK/not-there" "$WORK/dangling"
failure "--diary names a dangling link" \
    "quorb: cannot use $WORK/dangling as the diary folder: it is a symbolic link to $WORK/not-there, which does not exist" \
    "$quorb" --diary "$WORK/dangling"
check "a dangling link's target is not made" test ! -e "$WORK/not-there"
failure "--diary cannot be made" \
    "quorb: cannot make the diary folder $WORK/a-file/notes: Not a directory" \
    "$quorb" --diary "$WORK/a-file/notes"
check "a file named as the folder is left as it was" test -f "$WORK/a-file" -a ! -s "$WORK/a-file"
finish
