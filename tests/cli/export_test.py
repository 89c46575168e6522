#!/usr/bin/env python3
"""quorb-diary export, read back by real parsers.

One diary holds what is hard to carry: Latin-1 letters, commas, quotes,
semicolons and backslashes, a description that needs folding, two equal
entries, a tab and control characters the window let in, and two dates that
are no day of the calendar. The iCalendar export is read by Debian's
python3-icalendar with every field compared, and its UIDs are the same on a
second export and after an addition; JSON and CSV are read by Python's json
and csv modules; Markdown is compared whole. Cells that a spreadsheet would
take for formulas are read back with their apostrophe. Days from the year 1 to
31/12/9999 are read back by python3-icalendar and by libical itself (through
ctypes), with the dates they were given.
"""
import ctypes
import ctypes.util
import csv
import datetime
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

BIN = os.environ.get("QUORB_DIARY_BIN")
if not BIN:
    print("skipped: QUORB_DIARY_BIN is not set")
    sys.exit(77)
try:
    import icalendar
except ImportError:
    print("skipped: python3-icalendar is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

FAILURES = []


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + what + ("" if ok else "\n  " + str(detail)))
    if not ok:
        FAILURES.append(what)


# (day, month, year, name, description) as the file holds them, in Latin-1,
# in calendar order.
ENTRIES = [
    (0, 0, 0, b"zero", b""),
    (29, 2, 2024, b"leap", b""),
    (15, 6, 2025, b"<b>&amp;</b>", b"* _md_ [x](y) # `c` | ~"),
    (1, 1, 2026, b"tab\there", b"ctl\x01x\x7f"),
    (31, 2, 2026, b"feb", b"x"),
    (7, 3, 2026, b"Caf\xe9, bar; \\ x", b'"quoted", commas, semi;colons \\ and \xe4\xf6\xfc'),
    (7, 3, 2026, b"Caf\xe9, bar; \\ x", b'"quoted", commas, semi;colons \\ and \xe4\xf6\xfc'),
    (31, 12, 2026, b"New year's eve", b"\xe9" * 99),
]
IMPOSSIBLE = {(0, 0, 0), (31, 2, 2026)}


def diary_bytes(entries):
    out = b"%d\n" % len(entries)
    for d, m, y, name, desc in entries:
        out += b"%d %d %d\n%s\n%s\n" % (d, m, y, name, desc)
    return out


def text(b):
    return b.decode("latin-1")


def run(folder, *args, cwd=None):
    return subprocess.run([BIN, "--diary", folder] + list(args), capture_output=True, timeout=60, cwd=cwd)


def ics_events(data):
    cal = icalendar.Calendar.from_ical(data)
    events = []
    for ev in cal.walk("VEVENT"):
        events.append({
            "start": ev.decoded("dtstart"),
            "end": ev.decoded("dtend"),
            "summary": str(ev.get("summary")),
            "description": str(ev.get("description", "")),
            "uid": str(ev.get("uid")),
            "stamp": ev.decoded("dtstamp"),
        })
    return cal, events


def check_ics(folder):
    r = run(folder, "export", "ics")
    check("ics: status 0 although two entries are left out", r.returncode == 0, r)
    data = r.stdout
    lines = data.split(b"\r\n")
    check("ics: every line ends with CRLF", lines[-1] == b"" and all(b"\n" not in l and b"\r" not in l for l in lines),
          data[:200])
    check("ics: no line is longer than 75 octets", max(len(l) for l in lines) <= 75,
          [l for l in lines if len(l) > 75])
    check("ics: long text is folded", any(l.startswith(b" ") for l in lines))
    check("ics: all-day dates", sum(1 for l in lines if l.startswith(b"DTSTART;VALUE=DATE:")) == 6)
    err = r.stderr.decode().splitlines()
    check("ics: one line on standard error for each entry left out, naming it",
          err == ["quorb-diary: left out of the calendar: entry 1, 0/0/0000 zero, whose date is not in the calendar",
                  "quorb-diary: left out of the calendar: entry 5, 31/2/2026 feb, whose date is not in the calendar"],
          err)

    cal, events = ics_events(data)
    check("ics: VERSION 2.0 and a PRODID", str(cal.get("version")) == "2.0" and "Quorb Organiser" in str(cal.get("prodid")))
    want = []
    for d, m, y, name, desc in ENTRIES:
        if (d, m, y) in IMPOSSIBLE:
            continue
        start = datetime.date(y, m, d)
        # Control characters other than a tab are no iCalendar text: blanks.
        clean = "".join(" " if (ord(c) < 32 and c != "\t") or ord(c) == 127 else c for c in text(desc))
        want.append({"start": start, "end": start + datetime.timedelta(days=1), "summary": text(name),
                     "description": clean})
    got = [{k: e[k] for k in ("start", "end", "summary", "description")} for e in events]
    check("ics: every event's dates, summary and description, in diary order", got == want,
          "\n  ".join("%r" % g for g in got))
    uids = [e["uid"] for e in events]
    check("ics: a UID for each event, two equal entries told apart", len(set(uids)) == len(uids) == len(want), uids)
    check("ics: DTSTAMP in UTC", all(e["stamp"].tzinfo is not None and e["stamp"].utcoffset() == datetime.timedelta(0)
                                     for e in events), [e["stamp"] for e in events])

    again = ics_events(run(folder, "export", "ics").stdout)[1]
    check("ics: the same UIDs on a second export", [e["uid"] for e in again] == uids)
    added = run(folder, "add", "1/1/2025", "new")
    later = ics_events(run(folder, "export", "ics").stdout)[1]
    later_uids = {e["summary"] + "|" + e["description"]: e["uid"] for e in later}
    check("ics: after an addition, every other entry keeps its UID",
          added.returncode == 0 and len(later) == len(events) + 1 and set(uids) <= {e["uid"] for e in later},
          later_uids)
    # Back to the diary as it was, for the other formats.
    with open(os.path.join(folder, "data.txt"), "wb") as f:
        f.write(diary_bytes(ENTRIES))


def check_csv_json(folder):
    r = run(folder, "export", "csv")
    check("csv: status 0", r.returncode == 0, r)
    check("csv: CRLF line ends", r.stdout.endswith(b"\r\n") and b"\n" not in r.stdout.replace(b"\r\n", b""))
    rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
    want = [["day", "month", "year", "name", "description"]] + [
        [str(d), str(m), str(y), text(name), text(desc)] for d, m, y, name, desc in ENTRIES]
    check("csv: a header, then every entry and field, impossible dates as they are", rows == want,
          "\n  ".join(map(repr, rows)))

    r = run(folder, "export", "json")
    check("json: status 0", r.returncode == 0, r)
    got = json.loads(r.stdout.decode("utf-8"))
    want = [{"day": d, "month": m, "year": y, "name": text(name), "description": text(desc),
             "date": None if (d, m, y) in IMPOSSIBLE else datetime.date(y, m, d).isoformat()}
            for d, m, y, name, desc in ENTRIES]
    check("json: an array of every entry, numbers as numbers, the day in ISO 8601 or null", got == want, got)
    check("json: an empty diary is an empty array", json.loads(run(folder + "-none", "export", "json").stdout) == [])


# (name or description as the file holds it, the cell read back by csv)
FORMULAS = [
    (b"=HYPERLINK(1)", "'=HYPERLINK(1)"),
    (b"+1", "'+1"),
    (b"-5", "'-5"),
    (b"@SUM(A1)", "'@SUM(A1)"),
    (b"\tlead", "'\tlead"),
    (b"Dentist", "Dentist"),
    (b'say "=hi"', 'say "=hi"'),
    (b'"=quoted"', '"=quoted"'),
    (b"=a, b", "'=a, b"),
    (b"a, -b", "a, -b"),
]


def check_csv_formulas(work):
    """Every cell that begins like a formula, numbers too, gets an apostrophe;
    the rest is as it was. A carriage return cannot come from a diary file (its
    reader blanks it): cli_tests checks that one."""
    folder = os.path.join(work, "formulas")
    os.makedirs(folder)
    entries = [(1, 1, 2026, name, b"") for name, _ in FORMULAS] + [(-5, 1, 2026, b"x", b"-5")]
    with open(os.path.join(folder, "data.txt"), "wb") as f:
        f.write(diary_bytes(entries))
    r = run(folder, "export", "csv")
    rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
    got = sorted(tuple(row) for row in rows[1:])
    want = sorted([("1", "1", "2026", cell, "") for _, cell in FORMULAS] + [("'-5", "1", "2026", "x", "'-5")])
    check("csv: formula-like cells read back with an apostrophe, every other cell exactly", r.returncode == 0 and got == want,
          "\n  ".join(map(repr, got)))


# Days libical cannot be handed as a struct (years past 3000, and 1/1/1,
# which its null date resembles), the last day of all, and a day before
# 1753, where libical's own day arithmetic counts leap years the Julian way.
YEARS = [(1, 1, 1), (7, 3, 26), (28, 2, 1700), (24, 12, 2026), (1, 1, 3001), (15, 6, 9999), (31, 12, 9999)]


class IcalTime(ctypes.Structure):
    _fields_ = [("year", ctypes.c_int), ("month", ctypes.c_int), ("day", ctypes.c_int), ("hour", ctypes.c_int),
                ("minute", ctypes.c_int), ("second", ctypes.c_int), ("is_date", ctypes.c_int),
                ("is_daylight", ctypes.c_int), ("zone", ctypes.c_void_p)]


def libical_days(data):
    """Each VEVENT's DTSTART as libical reads it, and libical's text of the
    whole calendar as it parsed it; None when libical cannot be loaded."""
    name = ctypes.util.find_library("ical")
    if not name:
        return None
    lib = ctypes.CDLL(name)
    lib.icalparser_parse_string.restype = ctypes.c_void_p
    lib.icalparser_parse_string.argtypes = [ctypes.c_char_p]
    lib.icalcomponent_get_first_component.restype = ctypes.c_void_p
    lib.icalcomponent_get_first_component.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.icalcomponent_get_next_component.restype = ctypes.c_void_p
    lib.icalcomponent_get_next_component.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.icalcomponent_get_dtstart.restype = IcalTime
    lib.icalcomponent_get_dtstart.argtypes = [ctypes.c_void_p]
    lib.icalcomponent_as_ical_string.restype = ctypes.c_char_p
    lib.icalcomponent_as_ical_string.argtypes = [ctypes.c_void_p]
    lib.icalcomponent_free.argtypes = [ctypes.c_void_p]
    vevent = 4  # ICAL_VEVENT_COMPONENT in icalenums.h
    cal = lib.icalparser_parse_string(data)
    if not cal:
        return [], ""
    days = []
    ev = lib.icalcomponent_get_first_component(cal, vevent)
    while ev:
        t = lib.icalcomponent_get_dtstart(ev)
        days.append((t.day, t.month, t.year, t.is_date))
        ev = lib.icalcomponent_get_next_component(cal, vevent)
    again = lib.icalcomponent_as_ical_string(cal).decode("utf-8")
    lib.icalcomponent_free(cal)
    return days, again


def check_years(work):
    folder = os.path.join(work, "years")
    os.makedirs(folder)
    with open(os.path.join(folder, "data.txt"), "wb") as f:
        f.write(diary_bytes([(d, m, y, b"y%d" % y, b"") for d, m, y in YEARS]))
    r = run(folder, "export", "ics")
    check("ics years: status 0, nothing left out", r.returncode == 0 and r.stderr == b"", r)
    lines = r.stdout.split(b"\r\n")
    starts = [l for l in lines if l.startswith(b"DTSTART")]
    check("ics years: every DTSTART a DATE with its own digits",
          starts == [b"DTSTART;VALUE=DATE:%04d%02d%02d" % (y, m, d) for d, m, y in YEARS], starts)
    cal = icalendar.Calendar.from_ical(r.stdout)
    got = []
    for ev in cal.walk("VEVENT"):
        got.append((str(ev.get("summary")), ev.decoded("dtstart"), ev.decoded("dtend") if "DTEND" in ev else None,
                    ev.decoded("duration") if "DURATION" in ev else None))
    want = []
    for d, m, y in YEARS:
        start = datetime.date(y, m, d)
        if (d, m, y) == (31, 12, 9999):
            want.append(("y%d" % y, start, None, datetime.timedelta(days=1)))
        else:
            want.append(("y%d" % y, start, start + datetime.timedelta(days=1), None))
    check("ics years: python3-icalendar reads every day, DTEND the next day, 31/12/9999 lasting P1D", got == want,
          "\n  ".join(map(repr, got)))
    parsed = libical_days(r.stdout)
    if parsed is None:
        check("ics years: libical can be loaded to read the export back", False, "no libical found by ctypes")
        return
    days, again = parsed
    check("ics years: libical reads every DTSTART as the day given",
          days == [(d, m, y, 1) for d, m, y in YEARS], days)
    check("ics years: libical finds nothing to complain of", "X-LIC-ERROR" not in again, again)

    r = run(folder, "export", "json")
    check("json years: each date in ISO 8601 with a four-digit year",
          [e["date"] for e in json.loads(r.stdout)] == ["%04d-%02d-%02d" % (y, m, d) for d, m, y in YEARS], r.stdout)


MARKDOWN = """# Quorb Organiser diary

## 0000

### Month 0 0000

- 0/0/0000 **zero**

## 2024

### February 2024

- 29/2/2024 **leap**

## 2025

### June 2025

- 15/6/2025 **\\<b\\>\\&amp;\\</b\\>**: \\* \\_md\\_ \\[x\\](y) \\# \\`c\\` \\| \\~

## 2026

### January 2026

- 1/1/2026 **tab\there**: ctl\x01x\x7f

### February 2026

- 31/2/2026 **feb**: x

### March 2026

- 7/3/2026 **Café, bar; \\\\ x**: "quoted", commas, semi;colons \\\\ and äöü
- 7/3/2026 **Café, bar; \\\\ x**: "quoted", commas, semi;colons \\\\ and äöü

### December 2026

- 31/12/2026 **New year's eve**: """ + "é" * 99 + "\n"


def check_markdown_and_output(folder, work):
    r = run(folder, "export", "md")
    check("md: a heading per year and month, a line per entry, markup escaped", r.stdout.decode("utf-8") == MARKDOWN,
          r.stdout.decode("utf-8"))
    os.makedirs(os.path.join(work, "here"))
    r = run(folder, "export", "json", "--output", "out.json", cwd=os.path.join(work, "here"))
    with open(os.path.join(work, "here", "out.json"), "rb") as f:
        written = f.read()
    check("--output: a relative FILE is taken from where the command starts, holding the export",
          r.returncode == 0 and r.stdout == b"" and written == run(folder, "export", "json").stdout, r)
    r = run(folder, "export", "csv", "--output", os.path.join(work, "no-such-folder", "x.csv"))
    check("--output: a file that cannot be written: status 1, naming it and the reason",
          r.returncode == 1 and b"cannot write " in r.stderr and b"No such file or directory" in r.stderr, r)


def main():
    work = tempfile.mkdtemp(prefix="quorb-export-")
    try:
        folder = os.path.join(work, "diary")
        os.makedirs(folder)
        with open(os.path.join(folder, "data.txt"), "wb") as f:
            f.write(diary_bytes(ENTRIES))
        check_ics(folder)
        check_csv_json(folder)
        check_markdown_and_output(folder, work)
        check_csv_formulas(work)
        check_years(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    sys.exit(1 if FAILURES else 0)


main()
