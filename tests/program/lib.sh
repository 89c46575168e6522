# Shared by the program tests: the virtual X session plus a tally of checks.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xsession.sh"

FAILURES=0
CHECKS=0

fail() { echo "FAIL: $*"; CHECKS=$((CHECKS + 1)); FAILURES=$((FAILURES + 1)); }
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; CHECKS=$((CHECKS + 1)); else fail "$what"; fi
}
finish() {
    echo "$((CHECKS - FAILURES)) passed, $FAILURES failed"
    [ "$FAILURES" -eq 0 ]
}
