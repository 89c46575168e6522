#!/usr/bin/env bash
# `quorb-diary upcoming --notify` against a real notification daemon: dunst
# on a private session bus (dbus-run-session) and a private Xvfb. A dunst
# rule hands every notification it shows to a script, which keeps its
# fields; the test reads what dunst received. The command runs as the
# shipped autostart entry runs it, on the default diary folder.
set -u
if [ -z "${QUORB_PRIVATE_BUS:-}" ]; then
    if ! command -v dbus-run-session >/dev/null; then
        echo "skipped: dbus-run-session is not installed (scripts/setup.sh installs dbus)"
        exit 77
    fi
    QUORB_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
. "$(dirname "$0")/../program/lib.sh"
command -v dunst >/dev/null || skip "dunst is not installed (scripts/setup.sh installs it)"
command -v dbus-send >/dev/null || skip "dbus-send is not installed (scripts/setup.sh installs dbus)"
start_xvfb

# What dunst shows is kept in got/<its id>/: app, summary, body, icon.
mkdir -p "$WORK/got" "$WORK/bin"
cat > "$WORK/capture.sh" <<EOF
#!/bin/sh
dir="$WORK/got/\$DUNST_ID"
mkdir -p "\$dir"
printf '%s' "\$1" > "\$dir/app"; printf '%s' "\$2" > "\$dir/summary"
printf '%s' "\$3" > "\$dir/body"; printf '%s' "\$4" > "\$dir/icon"
EOF
chmod 755 "$WORK/capture.sh"
cat > "$WORK/dunstrc" <<EOF
[global]
    monitor = 0
[every]
    summary = "*"
    script = $WORK/capture.sh
EOF
dunst -config "$WORK/dunstrc" > "$WORK/dunst.log" 2>&1 &
OWN_PIDS="$OWN_PIDS $!"
# Asking whether the name has an owner starts nothing (a call to the
# service would start a dunst of the bus's own, without this rule).
owns_name() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true
}
check "dunst owns the notification service on the private bus" eventually owns_name || { cat "$WORK/dunst.log"; finish; exit 1; }

# The default diary folder, as at log-in.
export HOME=$WORK/home
unset XDG_DATA_HOME QUORB_DIARY
ln -s "$QUORB_DIARY_BIN" "$WORK/bin/quorb-diary"
export PATH=$WORK/bin:$PATH
day() { date -d "$1" +%-d/%-m/%Y; }
today=$(date +%F)

quorb-diary add "$(day yesterday)" "Yesterday" > /dev/null
quorb-diary add "$(day '+8 days')" "Too far" > /dev/null
quorb-diary upcoming --notify > "$WORK/none.out" 2> "$WORK/none.err"
status=$?
check "nothing upcoming: status 0 (got $status), nothing listed ($(cat "$WORK/none.err"))" \
    test "$status" = 0 -a ! -s "$WORK/none.out" -a ! -s "$WORK/none.err"

quorb-diary add "$(day today)" "Tea & cake" "<b>not bold</b>" > /dev/null
quorb-diary add "$(day '+3 days')" "Dentist" > /dev/null
quorb-diary add "$(day '+7 days')" "Café" "a week on" > /dev/null

entry=$QUORB_SOURCE/desktop/quorb-diary-upcoming.desktop
if command -v desktop-file-validate >/dev/null; then
    check "the autostart entry is valid: $(desktop-file-validate "$entry" 2>&1)" desktop-file-validate "$entry"
fi
command=$(sed -n 's/^Exec=//p' "$entry")
check "the autostart entry runs upcoming --notify" test "$command" = "quorb-diary upcoming --notify"
(cd "$WORK" && sh -c "$command") > "$WORK/some.out" 2> "$WORK/some.err"
status=$?
check "three upcoming: status 0 ($(cat "$WORK/some.err"))" test "$status" = 0
check "three upcoming: listed as list lists them" test "$(cat "$WORK/some.out")" = "$(printf '%s\tTea & cake\t<b>not bold</b>\n%s\tDentist\t\n%s\tCafé\ta week on' \
    "$(day today)" "$(day '+3 days')" "$(day '+7 days')")"

received() { [ "$(ls "$WORK/got" | wc -l)" -ge 1 ] && [ -f "$WORK/got/$(ls "$WORK/got" | head -n 1)/icon" ]; }
check "dunst received a notification" eventually received
got=$WORK/got/$(ls "$WORK/got" | head -n 1)
check "exactly one notification, none for nothing upcoming" test "$(ls "$WORK/got" | wc -l)" = 1
check "from Quorb Organiser, with its icon" test "$(cat "$got/app")|$(cat "$got/icon")" = "Quorb Organiser|quorb-organiser"
check "summary: $(cat "$got/summary")" test "$(cat "$got/summary")" = "3 diary entries from today to $(day '+7 days')"
# Markup in the texts is escaped, so that the server shows it as typed.
want_body=$(printf '%s Tea &amp; cake: &lt;b&gt;not bold&lt;/b&gt;\n%s Dentist\n%s Café: a week on' \
    "$(day today)" "$(day '+3 days')" "$(day '+7 days')")
check "body: one line per entry, markup escaped: $(cat "$got/body")" test "$(cat "$got/body")" = "$want_body"

# No session bus: the list all the same, status 1, the reason.
DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK/no-bus quorb-diary upcoming --notify > "$WORK/nobus.out" 2> "$WORK/nobus.err"
status=$?
check "no session bus: status 1 (got $status)" test "$status" = 1
check "no session bus: the entries listed all the same" test "$(wc -l < "$WORK/nobus.out")" = 3
check "no session bus: the reason ($(cat "$WORK/nobus.err"))" grep -q "^quorb-diary: no notification sent: no session bus: " "$WORK/nobus.err"

[ "$(date +%F)" = "$today" ] || skip "the day changed while the test ran"
finish
