#!/usr/bin/env bash
# The bash completion of quorb-diary and quorb: a table of command lines
# being typed and the words offered at the cursor (file names after
# `import`), the removals' numbers after `restore` read from the real program.
set -u
FAILURES=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILURES=$((FAILURES + 1)); fi
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorb-completion-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Made from the program's command table at build time.
if [ ! -r "${QUORB_COMPLETION:-}" ]; then echo "skipped: no completion file at ${QUORB_COMPLETION:-(unset)}"; exit 77; fi
# shellcheck source=/dev/null
. "$QUORB_COMPLETION"

mkdir -p "$WORK/diary" "$WORK/folders/alpha" "$WORK/folders/beta"
: > "$WORK/folders/afile"
printf '2\n3 4 2008\nDentist\n\n25 12 2008\nChristmas\n\n' > "$WORK/diary/removed.txt"
printf '3\n1 1 2026\na\n\n2 1 2026\nb\n\n3 1 2026\nc\n\n' > "$WORK/diary/data.txt"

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

# Every command the program's own help lists is offered, and nothing else.
commands=$("$QUORB_DIARY_BIN" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | LC_ALL=C sort | paste -sd ' ')
check "the help lists commands ($commands)" test -n "$commands"
expect "quorb-diary " "$commands"
expect "quorb " "$commands"
expect "quorb-diary -" "--diary --help --version"
expect "quorb-diary re" "remove removed restore"
expect "quorb-diary --diary $WORK/diary l" "list"
expect "quorb-diary --diary=$WORK/diary s" "search sync"
expect "quorb-diary --diary=$WORK/diary se" "search"
expect "quorb-diary list --" "--diary --from --help --numbered --to"
expect "quorb-diary search Café --" "--diary --from --help --numbered --to"
expect "quorb-diary export " "csv ics json md"
expect "quorb-diary export ics --" "--diary --help --output"
expect "quorb-diary upcoming 7 --n" "--notify"
expect "quorb-diary sync --" "--create --diary --help --quiet --setup --user"
expect "quorb-diary add 1/1/2026 " ""
expect "quorb-diary --diary $WORK/folders/" "$WORK/folders/alpha $WORK/folders/beta"
expect "quorb-diary list --diary $WORK/folders/" "$WORK/folders/alpha $WORK/folders/beta"
expect "quorb-diary export csv --output $WORK/folders/a" "$WORK/folders/afile $WORK/folders/alpha"
expect "quorb-diary import $WORK/folders/a" "$WORK/folders/afile $WORK/folders/alpha"
expect "quorb-diary --diary $WORK/diary import --" "--diary --help"
# A value of an option is not taken for the command.
expect "quorb-diary --diary list e" "export"
expect "$QUORB_DIARY_BIN --diary $WORK/diary restore " "1 2"
expect "$QUORB_DIARY_BIN --diary $WORK/diary restore 2" "2"
expect "$QUORB_DIARY_BIN --diary $WORK/diary remove " "1 2 3"
expect "$QUORB_DIARY_BIN remove --diary $WORK/diary " "1 2 3"
expect "$QUORB_DIARY_BIN --diary=$WORK/diary remove 3" "3"
check "both commands are completed by it" \
    test "$(complete -p quorb-diary quorb)" = "$(printf 'complete -F _quorb_diary quorb-diary\ncomplete -F _quorb_diary quorb')"

echo "$FAILURES failed"
[ "$FAILURES" -eq 0 ]
