#!/usr/bin/env python3
"""quorb-diary import on the real program, a table of scenarios.

Each scenario starts from a fresh diary folder holding the files it names
(or no folder at all) and runs its steps in turn on it: one command line,
its standard input, then its standard output byte for byte, its status, the
parts its standard error must hold, and every file of the folder byte for
byte. The calendar is one a calendar program would write: a time zone of its
own, folded lines, escaped commas, an all-day event, timed ones (one whose
start is the day before in Los Angeles, where the steps run), a repeating
one, one too long for the diary, a cancelled one and a to-do.
"""
import os
import shutil
import subprocess
import sys
import tempfile

BIN = os.environ.get("QUORB_DIARY_BIN")
if not BIN:
    print("skipped: QUORB_DIARY_BIN is not set")
    sys.exit(77)
if not os.path.exists("/usr/share/zoneinfo/America/Los_Angeles"):
    print("skipped: no time zone data (tzdata)")
    sys.exit(77)

FAILURES = []


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + what + ("" if ok else "\n  " + detail))
    if not ok:
        FAILURES.append(what)


def diary(*entries):
    """The bytes of a diary file holding (day, month, year, name, desc)."""
    out = b"%d\n" % len(entries)
    for d, m, y, name, desc in entries:
        out += b"%d %d %d\n%s\n%s\n" % (d, m, y, name, desc)
    return out


def calendar(*events):
    return ("BEGIN:VCALENDAR\r\nPRODID:-//Example Corp//Calendar 70.9054//EN\r\nVERSION:2.0\r\n"
            "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nX-WR-CALNAME:Home\r\nX-WR-TIMEZONE:Europe/Berlin\r\n"
            "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nX-LIC-LOCATION:Europe/Berlin\r\n"
            "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
            "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
            "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
            "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
            "END:VTIMEZONE\r\n" + "".join(events) + "END:VCALENDAR\r\n").encode()


def event(uid, *lines):
    return ("BEGIN:VEVENT\r\nDTSTAMP:20260101T120000Z\r\nUID:%s@example.com\r\n" % uid + "".join(
        line + "\r\n" for line in lines) + "END:VEVENT\r\n")


TRIP = event("trip", "DTSTART;VALUE=DATE:20260307", "DTEND;VALUE=DATE:20260308", "SUMMARY:Café trip",
             "DESCRIPTION:Crème brûlée\\, bring\r\n  cash", "STATUS:CONFIRMED", "TRANSP:TRANSPARENT")
# 8:00 in Berlin's summer is 23:00 the day before in Los Angeles.
DENTIST = event("dentist", "DTSTART;TZID=Europe/Berlin:20260415T080000", "DTEND;TZID=Europe/Berlin:20260415T090000",
                "SUMMARY:Dentist", "DESCRIPTION:Bring the card", "LOCATION:Main St. 4")
DINNER = event("dinner", "DTSTART:20261224T180000Z", "DURATION:PT3H", "SUMMARY:Christmas dinner")
BIRTHDAY = event("birthday", "DTSTART;VALUE=DATE:20260512", "RRULE:FREQ=YEARLY", "SUMMARY:Birthday")
PLANNING = event("planning", "DTSTART;TZID=Europe/Berlin:20260601T100000",
                 "SUMMARY:Quarterly planning meeting with the whole team")
CANCELLED = event("moved", "DTSTART;VALUE=DATE:20260602", "STATUS:CANCELLED", "SUMMARY:Moved away")
TODO = "BEGIN:VTODO\r\nUID:todo@example.com\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n"
HOME = calendar(TRIP, DENTIST, BIRTHDAY, PLANNING, TODO, CANCELLED, DINNER)

TRIP_E = (7, 3, 2026, b"Caf\xe9 trip", b"Cr\xe8me br\xfbl\xe9e, bring cash")
DENTIST_E = (14, 4, 2026, b"Dentist", b"23:00 Bring the card")
DINNER_E = (24, 12, 2026, b"Christmas dinner", b"10:00")
HOME_DIARY = diary(TRIP_E, DENTIST_E, DINNER_E)
HOME_SKIPPED = ['skipped "Birthday" (DTSTART 20260512): it repeats (RRULE)',
                'skipped "Quarterly planning meeting with the whole team" (DTSTART 20260601T100000): the summary has '
                '46 characters; the diary holds at most 19',
                'skipped "Moved away" (DTSTART 20260602): it was cancelled (STATUS:CANCELLED)']
OTHER = (1, 1, 2026, b"New year", b"")
FULL = diary(*[(1, 1, 2000 + i, b"e%d" % i, b"") for i in range(1, 100)])
ALMOST = diary(*[(1, 1, 2000 + i, b"e%d" % i, b"") for i in range(1, 99)])
TWO = calendar(event("a", "DTSTART;VALUE=DATE:21000101", "SUMMARY:a"), event("b", "DTSTART;VALUE=DATE:21000102",
                                                                               "SUMMARY:b"))
SAME = "same"  # the files after the step are the files before it


def imported(added, already, skipped):
    return ("Imported %d %s into {dir}/data.txt; %d %s there already; %d skipped\n" % (
        added, "entry" if added == 1 else "entries", already, "was" if already == 1 else "were", skipped)).encode()


# (what, files before (None: no folder), calendar files in the working
#  folder, steps); a step is (arguments, standard input, standard output,
#  status, parts of standard error, files after).
SCENARIOS = [
    ("a calendar into a new diary, then again: the second adds nothing", None, {"home.ics": HOME}, [
        (["import", "home.ics"], b"", imported(3, 0, 3), 1, HOME_SKIPPED, {"data.txt": HOME_DIARY}),
        (["import", "home.ics"], b"", imported(0, 3, 3), 1, HOME_SKIPPED, SAME),
    ]),
    ("from standard input, beside what the diary holds", {"data.txt": diary(OTHER, DENTIST_E)}, {}, [
        (["import", "-"], HOME, imported(2, 1, 3), 1, HOME_SKIPPED,
         {"data.txt": diary(OTHER, TRIP_E, DENTIST_E, DINNER_E)}),
    ]),
    ("equal events are counted: two in the file and one in the diary add one",
     {"data.txt": diary(TRIP_E)}, {"trips.ics": calendar(TRIP, TRIP)}, [
         (["import", "trips.ics"], b"", imported(1, 1, 0), 0, [], {"data.txt": diary(TRIP_E, TRIP_E)}),
         (["import", "trips.ics"], b"", imported(0, 2, 0), 0, [], SAME),
     ]),
    ("a calendar with no events changes nothing", {"data.txt": diary(OTHER)}, {"empty.ics": calendar()}, [
        (["import", "empty.ics"], b"", imported(0, 0, 0), 0, [], SAME),
    ]),
    ("what is no calendar is refused, nothing written", None, {"notes.txt": b"Dentist on Tuesday\n"}, [
        (["import", "notes.txt"], b"", b"", 2,
         ["notes.txt is not an iCalendar file: it holds no whole calendar (BEGIN:VCALENDAR to END:VCALENDAR); nothing was imported"], None),
    ]),
    ("no calendar on standard input", {"data.txt": diary(OTHER)}, {}, [
        (["import", "-"], diary(TRIP_E), b"", 2, ["standard input is not an iCalendar file"], SAME),
    ]),
    ("a bare event is no calendar", {"data.txt": diary(OTHER)}, {"event.ics": DENTIST.encode()}, [
        (["import", "event.ics"], b"", b"", 2, ["event.ics is not an iCalendar file"], SAME),
    ]),
    ("a file that is not there", {"data.txt": diary(OTHER)}, {}, [
        (["import", "missing.ics"], b"", b"", 1,
         ["cannot read missing.ics: No such file or directory; nothing was imported"], SAME),
    ]),
    ("a file larger than 16 MiB", {"data.txt": diary(OTHER)}, {"big.ics": 16 * 1024 * 1024 + 1}, [
        (["import", "big.ics"], b"", b"", 2, ["big.ics is larger than 16 MiB"], SAME),
    ]),
    ("a full diary takes nothing", {"data.txt": FULL}, {"two.ics": TWO}, [
        (["import", "two.ics"], b"", imported(0, 0, 2), 1,
         ['skipped "a" on 1/1/2100: the diary is full, holding 99 entries',
          'skipped "b" on 2/1/2100: the diary is full'], SAME),
    ]),
    ("the 99th entry goes in, the 100th is skipped", {"data.txt": ALMOST}, {"two.ics": TWO}, [
        (["import", "two.ics"], b"", imported(1, 0, 1), 1, ['skipped "b" on 2/1/2100: the diary is full'],
         {"data.txt": diary(*[(1, 1, 2000 + i, b"e%d" % i, b"") for i in range(1, 99)], (1, 1, 2100, b"a", b""))}),
    ]),
]


def files_in(folder):
    """Every regular file in the folder (the lock file and the writers' empty
    turn file aside), by name; None for no folder."""
    if not os.path.isdir(folder):
        return None
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name == "data.txt.turn" and os.path.getsize(path) == 0:
            continue
        if name != "data.txt.lock" and os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def main():
    work = tempfile.mkdtemp(prefix="quorb-import-")
    env = {k: v for k, v in os.environ.items() if k not in ("QUORB_DIARY", "XDG_DATA_HOME")}
    env["HOME"] = os.path.join(work, "home")
    env["TZ"] = "America/Los_Angeles"
    try:
        for i, (what, before, calendars, steps) in enumerate(SCENARIOS):
            here = os.path.join(work, "s%d" % i)
            folder = os.path.join(here, "diary")
            os.makedirs(here)
            for name, data in calendars.items():
                with open(os.path.join(here, name), "wb") as f:
                    if isinstance(data, int):
                        f.truncate(data)
                    else:
                        f.write(data)
            if before is not None:
                os.makedirs(folder)
                for name, data in before.items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
            for n, (args, stdin, out, status, errs, after) in enumerate(steps, 1):
                expected = files_in(folder) if after is SAME else after
                # Names are the user's, from where the command was started.
                r = subprocess.run([BIN, "--diary", folder] + args, input=stdin, env=env, cwd=here,
                                   capture_output=True, timeout=60)
                err = r.stderr.decode("utf-8", "replace")
                want = out.replace(b"{dir}", folder.encode())
                problems = []
                if r.stdout != want:
                    problems.append("standard output %r, not %r" % (r.stdout, want))
                if r.returncode != status:
                    problems.append("status %d, not %d" % (r.returncode, status))
                for part in errs:
                    if part not in err:
                        problems.append("standard error %r does not hold %r" % (err, part))
                if not errs and r.stderr:
                    problems.append("standard error %r, not empty" % err)
                # One line each: as many lines as there are things to say.
                if errs and len(err.splitlines()) != len(errs):
                    problems.append("%d lines on standard error, not %d: %r" % (len(err.splitlines()), len(errs), err))
                if files_in(folder) != expected:
                    problems.append("files %r, not %r" % (files_in(folder), expected))
                check("%s (step %d: %s)" % (what, n, " ".join(args)), not problems, "\n  ".join(problems))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
