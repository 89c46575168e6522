#!/usr/bin/env bash
# The bash completion of quorb-diary and quorb: a table of command lines
# being typed and the words offered at the cursor, the removals' numbers
# after `restore` read from the real program.
set -u
FAILURES=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILURES=$((FAILURES + 1)); fi
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorb-completion-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=../../desktop/quorb-diary.bash
. "$QUORB_SOURCE/desktop/quorb-diary.bash"

mkdir -p "$WORK/diary" "$WORK/folders/alpha" "$WORK/folders/beta"
: > "$WORK/folders/afile"
printf '2\n3 4 2008\nDentist\n\n25 12 2008\nChristmas\n\n' > "$WORK/diary/removed.txt"

# offered LINE: the words offered for the last word of LINE (a trailing
# blank: an empty word being typed), sorted, on one line.
offered() {
    read -r -a COMP_WORDS <<< "$1"
    [ "${1: -1}" != " " ] || COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quorb_diary
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}
expect() {  # expect LINE WORDS
    local got
    got=$(offered "$1")
    check "\"$1\" offers \"$2\" (got \"$got\")" test "$got" = "$2"
}

expect "quorb-diary " "--diary --help --version add export list removed restore upcoming"
expect "quorb-diary re" "removed restore"
expect "quorb " "--diary --help --version add export list removed restore upcoming"
expect "quorb-diary --diary $WORK/diary l" "list"
expect "quorb-diary list --" "--from --to"
expect "quorb-diary export " "--output csv ics json md"
expect "quorb-diary export ics --" "--output"
expect "quorb-diary upcoming 7 --n" "--notify"
expect "quorb-diary add 1/1/2026 " ""
expect "quorb-diary --diary $WORK/folders/" "$WORK/folders/alpha $WORK/folders/beta"
expect "quorb-diary export csv --output $WORK/folders/a" "$WORK/folders/afile $WORK/folders/alpha"
expect "$QUORB_DIARY_BIN --diary $WORK/diary restore " "1 2"
expect "$QUORB_DIARY_BIN --diary $WORK/diary restore 2" "2"
check "both commands are completed by it" \
    test "$(complete -p quorb-diary quorb)" = "$(printf 'complete -F _quorb_diary quorb-diary\ncomplete -F _quorb_diary quorb')"

echo "$FAILURES failed"
[ "$FAILURES" -eq 0 ]
