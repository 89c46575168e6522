#!/usr/bin/env bash
# Writers at once, each row N processes of one kind or a mix: command-line
# adds, restores, the window adding and removing, a sync tool renaming new
# versions in. Every writer reports done, and afterwards the files hold the
# exact set of changes: each added entry once, each restored entry once, no
# entry lost without a trace. Then a writer parked inside its turn (stopped
# as Ctrl+Z stops it): the next command line names it and its state after
# its wait, and the window keeps drawing, its change waiting in memory; a
# window that ends meanwhile keeps its change where the next start takes it.
. "$(dirname "$0")/../program/lib.sh"
start_xvfb

D=$QUORB_DIARY_BIN

# count DIR NAME: how many entries of data.txt are named NAME.
count() { grep -cxF -- "$2" "$1/data.txt" 2>/dev/null || true; }
# has DIR NAME N: data.txt holds N entries named NAME (for `eventually`,
# which must look again each time).
has() { [ "$(count "$1" "$2")" = "$3" ]; }
# entries DIR: the count line of data.txt.
entries() { head -n 1 "$1/data.txt"; }
# all_once DIR PREFIX N: entries PREFIX1 .. PREFIXN each exactly once.
all_once() {
    local i
    for i in $(seq 1 "$3"); do
        [ "$(count "$1" "$2$i")" = 1 ] || { echo "  $2$i is there $(count "$1" "$2$i") times"; return 1; }
    done
}
# adds DIR PREFIX N: N command lines adding PREFIX1..PREFIXN at once; the
# number that did not report done goes to DIR/failed.
adds() {
    local dir=$1 prefix=$2 n=$3 i pids=()
    for i in $(seq 1 "$n"); do
        "$D" --diary "$dir" add "$((i % 28 + 1))/3/2027" "$prefix$i" >"$dir/out.$prefix$i" 2>&1 &
        pids+=($!)
    done
    local failed=0 p
    for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
    echo "$failed" >"$dir/failed.$prefix"
}
none_failed() { [ "$(cat "$1/failed.$2")" = 0 ] || { grep -h . "$1"/out.* | grep -v '^Added' | head -3; false; }; }

# --- Row: 90 command-line adds at once into an empty diary ---------------------
dir=$(new_home ninety)
adds "$dir" a 90
check "90 adds: every one reports done" none_failed "$dir" a
check "90 adds: 90 entries" test "$(entries "$dir")" = 90
check "90 adds: each once" all_once "$dir" a 90

# --- Row: restores at once ------------------------------------------------------
# Ten restores of the entry listed first, at once: each takes the entry it
# listed, in its turn; the ones that find it already back refuse, so every
# removed entry is in exactly one of the two files, never in both, never
# twice; and two restores of the same listing put it back once.
dir=$(new_home restores)
{
    echo 12
    for i in $(seq 1 12); do printf '%d 4 2027\nr%d\n\n' "$i" "$i"; done
} >"$dir/removed.txt"
echo 0 >"$dir/data.txt"
pids=()
for k in 1 2 3 4 5 6 7 8 9 10; do "$D" --diary "$dir" restore 1 >"$dir/out.r$k" 2>&1 & pids+=($!); done
done=0 refused=0
for p in "${pids[@]}"; do if wait "$p"; then done=$((done + 1)); else refused=$((refused + 1)); fi; done
check "10 restores: at least one done ($done done, $refused refused)" test "$done" -ge 1
check "10 restores: as many entries back as reported done" test "$(entries "$dir")" = "$done"
check "10 restores: the rest still among the removed" test "$(head -n 1 "$dir/removed.txt")" = "$((12 - done))"
once_somewhere() {
    local i in_data in_removed
    for i in $(seq 1 12); do
        in_data=$(count "$dir" "r$i")
        in_removed=$(grep -cxF "r$i" "$dir/removed.txt")
        [ "$((in_data + in_removed))" = 1 ] || { echo "  r$i: $in_data in data.txt, $in_removed removed"; return 1; }
    done
}
check "10 restores: each entry in one file, once" once_somewhere
refusals_said() {
    local f
    for f in "$dir"/out.r*; do
        grep -q '^Restored' "$f" || grep -q "no longer among the removed" "$f" || { cat "$f"; return 1; }
    done
}
check "10 restores: each refusal says why" refusals_said
# --- Rows: the turn where its file's name is taken -----------------------------
# A folder at data.txt.turn: every writer takes the second name, and forty
# restores at once still take turns (each entry in one file, once).
dir=$(new_home planted)
mkdir "$dir/data.txt.turn"
{
    echo 40
    for i in $(seq 1 40); do printf '%d 4 2027\nr%d\n\n' "$((i % 28 + 1))" "$i"; done
} >"$dir/removed.txt"
echo 0 >"$dir/data.txt"
pids=()
for k in $(seq 1 40); do "$D" --diary "$dir" restore 1 >"$dir/out.r$k" 2>&1 & pids+=($!); done
for p in "${pids[@]}"; do wait "$p"; done
once_of_forty() {
    local i in_data in_removed
    for i in $(seq 1 40); do
        in_data=$(count "$dir" "r$i")
        in_removed=$(grep -cxF "r$i" "$dir/removed.txt")
        [ "$((in_data + in_removed))" = 1 ] || { echo "  r$i: $in_data in data.txt, $in_removed removed"; return 1; }
    done
}
check "planted turn name, 40 restores: each entry in one file, once" once_of_forty
dir=$(new_home planted-new)
mkdir "$dir/data.txt.turn"
out=$("$D" --diary "$dir" add 1/1/2027 first 2>&1); status=$?
check "planted turn name, no diary yet: add works ($status: $out)" test "$status" = 0

# --- Row: a writer of another kind caught half-way -------------------------------
# An editor that empties data.txt and writes it a second and a half later:
# a command line in between waits for it, and nothing of either is lost.
dir=$(new_home editor)
printf '3\n1 1 2027\ne1\n\n2 1 2027\ne2\n\n3 1 2027\ne3\n\n' >"$dir/data.txt"
content=$(cat "$dir/data.txt")
( exec 3>"$dir/data.txt"; sleep 1.5; printf '%s\n' "$content" >&3 ) & editor=$!
emptied() { [ ! -s "$dir/data.txt" ]; }
check "editor: data.txt emptied" eventually emptied
out=$("$D" --diary "$dir" add 9/9/2027 late 2>&1); status=$?
wait "$editor"
check "editor: the add reports done ($status: $out)" test "$status" = 0
check "editor: the editor's entries kept" all_once "$dir" e 3
check "editor: the add kept" has "$dir" late 1

# --- Row: a restore cut off between its two steps --------------------------------
# The entry is in data.txt and still among the removed: restoring it again
# forgets the record and adds nothing.
dir=$(new_home cut-restore)
printf '1\n5 5 2027\nboth\n\n' >"$dir/data.txt"
printf '1\n5 5 2027\nboth\n\n' >"$dir/removed.txt"
out=$("$D" --diary "$dir" restore 1 2>&1); status=$?
check "cut restore: done ($status: $out)" test "$status" = 0
check "cut restore: the entry once" has "$dir" both 1
check "cut restore: its record forgotten" test "$(head -n 1 "$dir/removed.txt")" = 0

# --- Row: two users writing one shared diary --------------------------------------
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    # A folder the second user can reach: the test's own may not be.
    dir=$(mktemp -d "${TMPDIR:-/tmp}/quorb-shared.XXXXXX")
    chmod 777 "$dir"
    echo 0 >"$dir/data.txt"
    chmod 666 "$dir/data.txt"
    pids=()
    for i in $(seq 1 30); do
        "$D" --diary "$dir" add "$((i % 28 + 1))/6/2027" "u$i" >"$dir/out.u$i" 2>&1 & pids+=($!)
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$D" --diary "$dir" add "$((i % 28 + 1))/7/2027" "n$i" \
            >"$dir/out.n$i" 2>&1 & pids+=($!)
    done
    failed=0
    for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
    check "two users, 60 adds: every one reports done ($failed not)" test "$failed" = 0
    check "two users: each of root's once" all_once "$dir" u 30
    check "two users: each of nobody's once" all_once "$dir" n 30
    rm -rf "$dir"
else
    echo "row not run: two users writing one diary needs root, setpriv and the user nobody"
fi

# --- Row: a sync tool renaming new versions in while 30 command lines add ------
dir=$(new_home sync)
echo 0 >"$dir/data.txt"
(
    for i in $(seq 1 30); do
        # Read, add one entry, rename over: a sync tool takes no turn.
        cur=$(cat "$dir/data.txt")
        n=$(printf '%s\n' "$cur" | head -n 1)
        { echo $((n + 1)); printf '%s\n' "$cur" | tail -n +2; printf '%d 5 2027\ns%d\n\n' "$((i % 28 + 1))" "$i"; } \
            >"$dir/.sync.tmp"
        mv "$dir/.sync.tmp" "$dir/data.txt"
    done
) & syncer=$!
adds "$dir" c 30
wait "$syncer"
# One more writer of ours merges the sync tool's last version in.
"$D" --diary "$dir" add 1/1/2028 last >/dev/null 2>&1
check "sync tool: every add reports done" none_failed "$dir" c
# A tool that renames without a turn can put an old version over what a
# writer of ours saved: that loss is the tool's own, and a fresh command
# line cannot see it (the window's longer memory records it: see the merge
# tests). Ours never doubles an entry or leaves a file that does not read.
check "sync tool: no entry twice" test -z "$(tail -n +2 "$dir/data.txt" | awk 'NR % 3 == 2' | sort | uniq -d)"
check "sync tool: data.txt reads whole" test "$(( ($(wc -l <"$dir/data.txt") - 1) / 3 ))" = "$(entries "$dir")"

# --- Row: the window adding and removing while 40 command lines add ------------
dir=$(new_home window)
printf '2\n1 1 2027\nw1\n\n2 1 2027\nw2\n\n' >"$dir/data.txt"
start_program "$dir" || { fail "window opened"; finish; exit 1; }
adds "$dir" k 40 & adder=$!
# The window adds an entry (x, 9/9/2029) and removes its first (w1).
press Return 0 9 Return 0 9 Return 2 0 2 9 Return x Return Return
press Right Return Return
wait "$adder"
check "window and 40 adds: every add reports done" none_failed "$dir" k
check "window and 40 adds: each add once" eventually all_once "$dir" k 40
check "window and 40 adds: the window's entry" eventually has "$dir" x 1
check "window and 40 adds: its removal made" eventually has "$dir" w1 0
check "window and 40 adds: its removal recorded" grep -qxF w1 "$dir/removed.txt"
holds() { [ "$(entries "$1")" = "$2" ]; }
check "window and 40 adds: 42 entries" eventually holds "$dir" 42

# --- A writer parked inside its turn -------------------------------------------
QUORB_TEST_STOP_IN_TURN=1 "$D" --diary "$dir" add 3/3/2029 parked >"$dir/out.parked" 2>&1 & parked=$!
OWN_PIDS="$OWN_PIDS $parked"
stopped() { [ "$(awk '{print $3}' "/proc/$parked/stat" 2>/dev/null)" = T ]; }
check "parked: stopped inside its turn" eventually stopped
out=$("$D" --diary "$dir" add 4/4/2029 blocked 2>&1); status=$?
check "parked: the next command line fails (status $status)" test "$status" = 1
check "parked: it names the holder and its state ($out)" \
    grep -qF "process $parked (quorb-diary), stopped: kill -CONT $parked lets it finish" <<<"$out"
check "parked: nothing written without the turn" test "$(count "$dir" blocked)" = 0
# The window's change waits in memory; the window keeps drawing meanwhile.
press Left Return 0 5 Return 0 5 Return 2 0 2 9 Return y Return Return
check "parked: the window says its change waits" eventually grep -qF "data.txt is being changed by process $parked" "$SAYS"
check "parked: the window still answers keys" press Right Right Return Return Return
kill -CONT "$parked"
wait "$parked"; status=$?
check "parked: done once let go (status $status)" test "$status" = 0
check "parked: its entry saved" test "$(count "$dir" parked)" = 1
check "parked: the window's waiting entry saved after" eventually has "$dir" y 1
[ "$FAILURES" = 0 ] || { echo "the window said, last:"; tail -n 12 "$SAYS"; }

# --- The window ending while another writer holds the turn ---------------------
# It waits two seconds at most, then keeps its diary beside data.txt under a
# name the next start merges.
QUORB_TEST_STOP_IN_TURN=1 "$D" --diary "$dir" add 6/6/2029 parked2 >"$dir/out.parked2" 2>&1 & parked2=$!
OWN_PIDS="$OWN_PIDS $parked2"
stopped2() { [ "$(awk '{print $3}' "/proc/$parked2/stat" 2>/dev/null)" = T ]; }
check "ending: a writer parked" eventually stopped2
press Left Left Return 0 7 Return 0 7 Return 2 0 2 9 Return z Return Return
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "ending: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "ending: said where its diary is kept" grep -qF "this window's diary is kept in" "$SAYS"
kept_z() { grep -qxF z "$dir"/data.unsaved-*.txt 2>/dev/null; }
check "ending: the unsaved entry kept beside data.txt" kept_z
check "ending: not in data.txt yet" has "$dir" z 0
kill -CONT "$parked2"
wait "$parked2"
start_program "$dir" || { fail "window opened again"; finish; exit 1; }
check "next start: the kept entry merged in" eventually has "$dir" z 1
check "next start: the parked writer's entry kept" has "$dir" parked2 1
check "next start: the kept copy moved into merged/" eventually test -z "$(ls "$dir"/data.unsaved-*.txt 2>/dev/null)"
keys Escape
wait_exit "$PROG_PID" "$DEADLINE"
check "Escape: exit status 0 (got $STATUS)" test "$STATUS" = 0
finish
