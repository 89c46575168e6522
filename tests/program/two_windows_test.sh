#!/usr/bin/env bash
# Two programs on one diary under one X server: the second, started in the
# same folder or through a symlink to the same diary, ends with status 1
# before its window opens and names the first; the first goes on untouched,
# adds an entry, saves it and exits with status 0.
. "$(dirname "$0")/lib.sh"
start_xvfb

dir=$(new_home first)
printf '1\n3 4 2008\nDentist\nBring the card\n' > "$dir/data.txt"
start_program "$dir" || { fail "first window opened"; finish; exit 1; }
first=$PROG_PID

# second_program NAME DIR: starts the program in DIR and waits for its end.
second_program() {
    local name=$1 where=$2 pid
    ( cd "$where" && exec "$QUORB_BIN" >"$where/$name.out" 2>"$where/$name.err" ) &
    pid=$!
    OWN_PIDS="$OWN_PIDS $pid"
    wait_exit "$pid" "$DEADLINE"
    check "$name: exit status 1 (got $STATUS)" test "$STATUS" = 1
    check "$name: names the first program" \
        grep -qxF "data.txt is already open in another Quorb Organiser (process $first)" "$where/$name.out"
    # Its one line is all: no window, no asset or diary loaded.
    check "$name: nothing else done" test "$(wc -l < "$where/$name.out")" = 1
    check "$name: the first still runs" kill -0 "$first"
}

second_program same-folder "$dir"
link=$(new_home linked)
ln -s "$dir/data.txt" "$link/data.txt"
second_program through-a-symlink "$link"
check "the diary is untouched" cmp -s "$dir/data.txt" <(printf '1\n3 4 2008\nDentist\nBring the card\n')

# The first still takes keys: 31/12/2007 "new" / "party" sorts first.
check "first: answers every Return" press Return 3 1 Return 1 2 Return 2 0 0 7 Return n e w Return p a r t y Return
check "first: inserted at 2" grep -qxF "inserted at: 2" "$dir/stdout.txt"
check "first: the entry is saved" same_bytes "$dir/data.txt" '2\n31 12 2007\nnew\nparty\n3 4 2008\nDentist\nBring the card\n'
keys Escape
wait_exit "$first" "$DEADLINE"
check "first: exit status 0 (got $STATUS)" test "$STATUS" = 0
check "first: nothing more written" same_bytes "$dir/data.txt" '2\n31 12 2007\nnew\nparty\n3 4 2008\nDentist\nBring the card\n'
check "the link is still a link" test -L "$link/data.txt"
finish
