#!/usr/bin/env python3
"""quorb-diary export, read back by real parsers.

One diary holds what is hard to carry: Latin-1 letters, commas, quotes,
semicolons and backslashes, a description that needs folding, two equal
entries, a tab and control characters the window let in, and two dates that
are no day of the calendar. The iCalendar export is read by Debian's
python3-icalendar with every field compared, and its UIDs are the same on a
second export and after an addition; JSON and CSV are read by Python's json
and csv modules; Markdown is compared whole.
"""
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
          err == ["quorb-diary: left out of the calendar: entry 1, 0/0/0 zero, whose date is not in the calendar",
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
    want = [{"day": d, "month": m, "year": y, "name": text(name), "description": text(desc)}
            for d, m, y, name, desc in ENTRIES]
    check("json: an array of every entry, numbers as numbers", got == want, got)
    check("json: an empty diary is an empty array", json.loads(run(folder + "-none", "export", "json").stdout) == [])


MARKDOWN = """# Quorb Organiser diary

## 0

### Month 0 0

- 0/0/0 **zero**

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
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    sys.exit(1 if FAILURES else 0)


main()
