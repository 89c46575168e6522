#!/usr/bin/env bash
# scripts/setup.sh for a user who is not root: without sudo it prints the
# apt-get line to run as root and stops with status 1; through sudo it keeps
# apt from asking questions and prints one line per step, apt's own output
# going to its log. Stand-ins for sudo and apt-get record what they were
# asked; nothing is installed.
. "$(dirname "$0")/../program/lib.sh"

if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null; then
        skip "running as root without setpriv, so no unprivileged user to run as"
    fi
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    as_user=()
fi

# A scratch tree the unprivileged user can read: the script, the tools it
# uses (sudo only where a case puts it), and the stand-ins.
chmod 755 "$WORK"
cp "$QUORB_SOURCE/scripts/setup.sh" "$WORK/setup.sh"
mkdir -p "$WORK/bin" "$WORK/fakes" "$WORK/out"
chmod 777 "$WORK/out"
for tool in sh cat dpkg-query grep tr id mkdir dirname env; do
    ln -s "$(command -v "$tool")" "$WORK/bin/$tool"
done
cat > "$WORK/fakes/sudo" <<'EOF'
#!/bin/sh
# Runs the command as it is, its VAR=value words included, as sudo would.
exec env "$@"
EOF
cat > "$WORK/fakes/apt-get" <<EOF
#!/bin/sh
echo "DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-} apt-get \$*" >> "$WORK/out/calls"
echo "Reading package lists... (what apt says)"
exit \${APT_STATUS:-0}
EOF
chmod 755 "$WORK/fakes/sudo" "$WORK/fakes/apt-get"

package=quorb-no-such-package
log=$WORK/out/setup.log

# run_setup PATH [ENV=VALUE...] -- ARGS...: sets OUT and STATUS.
run_setup() {
    local path=$1; shift
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    rm -f "$WORK/out/calls" "$log"
    OUT=$("${as_user[@]}" env -i PATH="$path" SETUP_LOG="$log" "${envs[@]}" sh "$WORK/setup.sh" "$@" 2>&1)
    STATUS=$?
}
calls() { cat "$WORK/out/calls" 2>/dev/null; }

# Neither root nor sudo.
ln -s "$WORK/fakes/apt-get" "$WORK/bin/apt-get"
run_setup "$WORK/bin" -- "$package"
check "no sudo: status 1 (got $STATUS)" test "$STATUS" = 1
check "no sudo: gives the line to run as root ($OUT)" \
    grep -qxF "    apt-get update && apt-get install -y --no-install-recommends $package" <<< "$OUT"
check "no sudo: one short paragraph ($(wc -l <<< "$OUT") lines)" test "$(wc -l <<< "$OUT")" -le 6
check "no sudo: apt-get not run ($(calls))" test -z "$(calls)"

# Through sudo: apt answers no question, one line per step.
ln -s "$WORK/fakes/sudo" "$WORK/bin/sudo"
run_setup "$WORK/bin" -- "$package"
check "sudo: status 0 (got $STATUS)" test "$STATUS" = 0
check "sudo: one line per step ($OUT)" test "$OUT" = "$(printf '%s\n' \
    "setup: updating the package lists" \
    "setup: installing 1 package(s): $package" \
    "setup: done")"
check "sudo: apt-get ran non-interactive, update then install ($(calls))" test "$(calls)" = "$(printf '%s\n' \
    "DEBIAN_FRONTEND=noninteractive apt-get update -q" \
    "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $package")"
check "sudo: apt's output is in the log" grep -qF "(what apt says)" "$log"

# apt-get fails: the log's place is said.
run_setup "$WORK/bin" APT_STATUS=100 -- "$package"
check "apt fails: status 1 (got $STATUS)" test "$STATUS" = 1
check "apt fails: names the log ($OUT)" grep -qxF "setup: apt-get update failed; its output is in $log" <<< "$OUT"

# Everything there: nothing said, nothing run.
run_setup "$WORK/bin" --
check "all installed: status 0, silent (got $STATUS, \"$OUT\")" test "$STATUS" = 0 -a -z "$OUT"
check "all installed: apt-get not run" test -z "$(calls)"

# What is missing, as a stand-in for dpkg-query tells it (MISSING: the
# packages it calls not installed): an alternative "a|b" is met by either
# package, and when both are missing the first alone is installed.
mkdir -p "$WORK/bin-missing"
cp -P "$WORK/bin/"* "$WORK/bin-missing/"
rm "$WORK/bin-missing/dpkg-query"
cat > "$WORK/bin-missing/dpkg-query" <<'EOF'
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE
for p in $MISSING; do [ "$p" != "$3" ] || exit 1; done
printf 'install ok installed'
EOF
chmod 755 "$WORK/bin-missing/dpkg-query"
# missing_row NAME MISSING INSTALLED: setup.sh installs exactly INSTALLED.
missing_row() {
    local name=$1 missing=$2 want=$3 n
    run_setup "$WORK/bin-missing" MISSING="$missing" --
    n=$(wc -w <<< "$want")
    check "$name: status 0 (got $STATUS)" test "$STATUS" = 0
    check "$name: installs $want ($OUT)" grep -qxF "setup: installing $n package(s): $want" <<< "$OUT"
    check "$name: apt-get is asked for exactly that ($(calls | tail -n 1))" \
        test "$(calls | tail -n 1)" = "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $want"
}
missing_row "both SDL 1.2 packages missing" "libsdl1.2-compat-dev libsdl1.2-dev" "libsdl1.2-compat-dev"
missing_row "the SDL 1.2 alternatives and one more missing" "libsdl1.2-compat-dev libsdl1.2-dev xvfb" \
    "libsdl1.2-compat-dev xvfb"
missing_row "the ACL and ext2 tools missing" "acl e2fsprogs" "acl e2fsprogs"
run_setup "$WORK/bin-missing" MISSING="libsdl1.2-compat-dev" --
check "the classic SDL 1.2 meets the alternative: status 0, silent (got $STATUS, \"$OUT\")" \
    test "$STATUS" = 0 -a -z "$OUT"
finish
