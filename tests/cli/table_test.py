#!/usr/bin/env python3
"""quorb-diary on tables of command lines, run on the real program.

Each row starts from a fresh diary folder holding the files it names (or no
folder at all), runs one command line, and checks the standard output byte
for byte, the exit status, a part of standard error, and every file left in
the folder byte for byte (the lock file aside). Latin-1 is checked both ways:
in the file as one byte per character, on the command line as UTF-8. A second
table checks which folder the diary is taken from.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

BIN = os.environ.get("QUORB_DIARY_BIN")
VERSION = os.environ.get("QUORB_VERSION", "")
if not BIN:
    print("skipped: QUORB_DIARY_BIN is not set")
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


DENTIST = (3, 4, 2008, b"Dentist", b"Bring the insurance card")
XMAS = (25, 12, 2008, b"Christmas", b"Dinner at seven")
WORKED = diary(DENTIST, XMAS)
FULL = diary(*[(1, 1, 2000 + i, b"e%d" % i, b"") for i in range(1, 100)])
SAME = "same"  # the files after the command are the files before it

# Around a month's end, a year's end and a leap day, for `upcoming` with
# today fixed by QUORB_TODAY.
MONTH_END = diary((27, 1, 2026, b"before", b""), (28, 1, 2026, b"today", b""), (31, 1, 2026, b"last of January", b""),
                  (1, 2, 2026, b"first of February", b""), (4, 2, 2026, b"a week on", b""), (5, 2, 2026, b"after", b""))
YEAR_END = diary((29, 12, 2026, b"before", b""), (30, 12, 2026, b"today", b""), (2, 1, 2027, b"new year", b""),
                 (3, 1, 2027, b"after", b""))
LEAP = diary((28, 2, 2024, b"today", b""), (29, 2, 2024, b"leap day", b""), (1, 3, 2024, b"after", b""))


def today(day):
    return {"QUORB_TODAY": day}


# (what, files before (None: no folder), arguments, standard output (bytes;
#  {dir} is the diary folder), status, a part of standard error, files after
#  [, variables set for the run])
ROWS = [
    # --- list: calendar order, Latin-1 out as UTF-8, what the window let in
    ("list: no folder is an empty diary, and none is made", None, ["list"], b"", 0, "", None),
    ("list: calendar order, no zero padding", {"data.txt": diary(XMAS, DENTIST)}, ["list"],
     b"3/4/2008\tDentist\tBring the insurance card\n25/12/2008\tChristmas\tDinner at seven\n", 0, "", SAME),
    ("list: Latin-1 in the file comes out as UTF-8",
     {"data.txt": diary((1, 2, 2026, b"Caf\xe9 \xe4\xf6\xfc\xdf", b"\xbd price \xa9"))}, ["list"],
     "1/2/2026\tCafé äöüß\t½ price ©\n".encode(), 0, "", SAME),
    ("list: impossible dates the window let in are listed as they are",
     {"data.txt": diary((0, 0, 0, b"zero", b""), (31, 2, 2026, b"feb", b"x"))}, ["list"],
     b"0/0/0000\tzero\t\n31/2/2026\tfeb\tx\n", 0, "", SAME),
    ("list: a year before 1000 is listed with four digits", {"data.txt": diary((7, 3, 26, b"early", b""))}, ["list"],
     b"7/3/0026\tearly\t\n", 0, "", SAME),
    ("list: control characters a file brought in are shown as ?, never sent to the terminal",
     {"data.txt": diary((1, 1, 2026, b"a\x1b[2Jb", b"c\x85d\x7fe\x01"))}, ["list"], b"1/1/2026\ta?[2Jb\tc?d?e?\n", 0,
     "", SAME),
    ("list: a tab the window let in shows as a blank", {"data.txt": diary((1, 1, 2026, b"a\tb", b"c\td"))},
     ["list"], b"1/1/2026\ta b\tc d\n", 0, "", SAME),
    ("list --from --to: both ends included",
     {"data.txt": diary(DENTIST, (4, 4, 2008, b"mid", b""), XMAS)}, ["list", "--from", "4/4/2008", "--to", "25/12/2008"],
     b"4/4/2008\tmid\t\n25/12/2008\tChristmas\tDinner at seven\n", 0, "", SAME),
    ("list --to alone", {"data.txt": WORKED}, ["list", "--to", "03/04/2008"],
     b"3/4/2008\tDentist\tBring the insurance card\n", 0, "", SAME),
    ("list --from a date not in the calendar is refused", {"data.txt": WORKED}, ["list", "--from", "31/2/2008"],
     b"", 2, "--from 31/2/2008 is not in the calendar", SAME),
    ("list: a data.txt that is a folder cannot be read", {"data.txt/": None}, ["list"],
     b"", 1, "Cannot read data.txt: not a regular file (in {dir})", SAME),

    # --- add: stored as the window stores it, and where it went
    ("add: a new folder, Café stored as Latin-1", None, ["add", "7/3/2026", "Café", "Crème brûlée"],
     b"Added 7/3/2026 Caf\xc3\xa9 to {dir}/data.txt: entry 1 of 1\n", 0, "",
     {"data.txt": diary((7, 3, 2026, b"Caf\xe9", b"Cr\xe8me br\xfbl\xe9e"))}),
    ("add: into its calendar place", {"data.txt": WORKED}, ["add", "1/1/2008", "New year"],
     b"Added 1/1/2008 New year to {dir}/data.txt: entry 1 of 3\n", 0, "",
     {"data.txt": diary((1, 1, 2008, b"New year", b""), DENTIST, XMAS)}),
    ("add: leading zeros, written without them", {"data.txt": WORKED}, ["add", "07/09/2008", "x", ""],
     b"Added 7/9/2008 x to {dir}/data.txt: entry 2 of 3\n", 0, "",
     {"data.txt": diary(DENTIST, (7, 9, 2008, b"x", b""), XMAS)}),
    ("add: 29 February of a leap year", {"data.txt": WORKED}, ["add", "29/2/2024", "leap"],
     b"Added 29/2/2024 leap to {dir}/data.txt: entry 3 of 3\n", 0, "",
     {"data.txt": diary(DENTIST, XMAS, (29, 2, 2024, b"leap", b""))}),
    ("add: the longest name and description, accented (19 and 99 characters)", None,
     ["add", "1/1/2026", "é" * 19, "d" * 98 + "ÿ"],
     b"Added 1/1/2026 " + "é".encode() * 19 + b" to {dir}/data.txt: entry 1 of 1\n", 0, "",
     {"data.txt": diary((1, 1, 2026, b"\xe9" * 19, b"d" * 98 + b"\xff"))}),
    ("add: an entry equal to one there is a second one after it", {"data.txt": WORKED},
     ["add", "3/4/2008", "Dentist", "Bring the insurance card"],
     b"Added 3/4/2008 Dentist to {dir}/data.txt: entry 2 of 3\n", 0, "", {"data.txt": diary(DENTIST, DENTIST, XMAS)}),
    ("add: the 99th entry fits", {"data.txt": diary(*[(1, 1, 2000 + i, b"e%d" % i, b"") for i in range(1, 99)])},
     ["add", "1/1/2099", "e99"], b"Added 1/1/2099 e99 to {dir}/data.txt: entry 99 of 99\n", 0, "", {"data.txt": FULL}),

    # --- add: what the file cannot hold is refused, the file untouched
    ("add: a 100th entry", {"data.txt": FULL}, ["add", "1/1/2100", "e100"], b"", 2, "the diary is full", SAME),
    ("add: 31/2/2026", {"data.txt": WORKED}, ["add", "31/2/2026", "x"], b"", 2, "31/2/2026 is not in the calendar", SAME),
    ("add: 29/2/2025", {"data.txt": WORKED}, ["add", "29/2/2025", "x"], b"", 2, "29/2/2025 is not in the calendar", SAME),
    ("add: 29/2/2000, in a year divisible by 400, is a day", {"data.txt": WORKED}, ["add", "29/2/2000", "leap"],
     b"Added 29/2/2000 leap to {dir}/data.txt: entry 1 of 3\n", 0, "",
     {"data.txt": diary((29, 2, 2000, b"leap", b""), DENTIST, XMAS)}),
    ("add: 29/2/1900, in a year divisible by 100 only", {"data.txt": WORKED}, ["add", "29/2/1900", "x"], b"", 2,
     "29/2/1900 is not in the calendar", SAME),
    ("add: 29/2/2100, in a year divisible by 100 only", {"data.txt": WORKED}, ["add", "29/2/2100", "x"], b"", 2,
     "29/2/2100 is not in the calendar", SAME),
    ("add: day 0", {"data.txt": WORKED}, ["add", "0/1/2026", "x"], b"", 2, "0/1/2026 is not in the calendar", SAME),
    ("add: month 13", {"data.txt": WORKED}, ["add", "1/13/2026", "x"], b"", 2, "1/13/2026 is not in the calendar", SAME),
    ("add: year 0", {"data.txt": WORKED}, ["add", "1/1/0000", "x"], b"", 2, "1/1/0000 is not in the calendar", SAME),
    ("add: the year 26, written 0026", {"data.txt": WORKED}, ["add", "7/3/0026", "early"],
     b"Added 7/3/0026 early to {dir}/data.txt: entry 1 of 3\n", 0, "",
     {"data.txt": diary((7, 3, 26, b"early", b""), DENTIST, XMAS)}),
    ("add: a year of two digits is refused, with the four to write", {"data.txt": WORKED}, ["add", "7/3/26", "x"],
     b"", 2, 'the date "7/3/26" is not a date: write the year with four digits: 2026, or 0026 for the year 26', SAME),
    ("add: a year of three digits", {"data.txt": WORKED}, ["add", "7/3/202", "x"], b"", 2,
     'is not a date: write the year with four digits: 2026, or 0202 for the year 202', SAME),
    ("add: a year of one digit", {"data.txt": WORKED}, ["add", "1/1/5", "x"], b"", 2,
     '"1/1/5" is not a date: write the year with four digits: 2026, or 0005 for the year 5', SAME),
    ("add: a year of one digit 0 is hinted at without the year 0000, which is no year", {"data.txt": WORKED},
     ["add", "1/1/0", "x"], b"", 2, '"1/1/0" is not a date: write the year with four digits: 2026\n', SAME),
    ("list --from with a two-digit year", {"data.txt": WORKED}, ["list", "--from", "1/1/08"], b"", 2,
     '--from "1/1/08" is not a date: write the year with four digits: 2026, or 0008 for the year 8', SAME),
    ("add: a date with two parts", {"data.txt": WORKED}, ["add", "1/1", "x"], b"", 2, '"1/1" is not a date', SAME),
    ("add: a date with four parts", {"data.txt": WORKED}, ["add", "1/1/2026/1", "x"], b"", 2, "is not a date", SAME),
    ("add: a date with dashes", {"data.txt": WORKED}, ["add", "1-1-2026", "x"], b"", 2, "is not a date", SAME),
    ("add: a date with letters", {"data.txt": WORKED}, ["add", "a/1/2026", "x"], b"", 2, "is not a date", SAME),
    ("add: a day of three digits", {"data.txt": WORKED}, ["add", "123/1/2026", "x"], b"", 2, "is not a date", SAME),
    ("add: a year of five digits", {"data.txt": WORKED}, ["add", "1/1/20261", "x"], b"", 2,
     '"1/1/20261" is not a date: write it as D/M/Y, for example 7/3/2026', SAME),
    ("add: a blank before the date", {"data.txt": WORKED}, ["add", " 1/1/2026", "x"], b"", 2, "is not a date", SAME),
    ("add: an empty date", {"data.txt": WORKED}, ["add", "", "x"], b"", 2, "is not a date", SAME),
    ("add: a name of 20 characters", {"data.txt": WORKED}, ["add", "1/1/2026", "n" * 20], b"", 2,
     "the name has 20 characters; the diary holds at most 19", SAME),
    ("add: 19 characters and one accented more", {"data.txt": WORKED}, ["add", "1/1/2026", "n" * 19 + "é"], b"", 2,
     "the name has 20 characters", SAME),
    ("add: a description of 100 characters", {"data.txt": WORKED}, ["add", "1/1/2026", "x", "d" * 100], b"", 2,
     "the description has 100 characters; the diary holds at most 99", SAME),
    ("add: a line break in the name", {"data.txt": WORKED}, ["add", "1/1/2026", "a\nb"], b"", 2,
     "the name holds a line break", SAME),
    ("add: a carriage return in the description", {"data.txt": WORKED}, ["add", "1/1/2026", "x", "a\rb"], b"", 2,
     "the description holds a line break", SAME),
    ("add: a tab in the description", {"data.txt": WORKED}, ["add", "1/1/2026", "x", "a\tb"], b"", 2,
     "the description holds a tab", SAME),
    ("add: another control character", {"data.txt": WORKED}, ["add", "1/1/2026", "a\x01"], b"", 2,
     "the name holds a control character (U+0001)", SAME),
    ("add: a letter outside Latin-1", {"data.txt": WORKED}, ["add", "1/1/2026", "Łódź"], b"", 2,
     "the name holds Ł (U+0141), which is not in Latin-1", SAME),
    ("add: an emoji", {"data.txt": WORKED}, ["add", "1/1/2026", "x", "cake 🎂"], b"", 2,
     "(U+1F382), which is not in Latin-1", SAME),
    ("add: Latin-1 bytes on the command line are no UTF-8", {"data.txt": WORKED}, [b"add", b"1/1/2026", b"Caf\xe9"],
     b"", 2, "the name is not valid UTF-8", SAME),
    ("add: no name", {"data.txt": WORKED}, ["add", "1/1/2026"], b"", 2, "add takes D/M/Y NAME [DESCRIPTION]", SAME),
    ("add: a word too many", {"data.txt": WORKED}, ["add", "1/1/2026", "a", "b", "c"], b"", 2, "add takes", SAME),

    # --- removed and restore
    ("removed: none kept yet", {"data.txt": WORKED}, ["removed"], b"", 0, "", SAME),
    ("removed: numbered, newest first, Latin-1 out as UTF-8",
     {"data.txt": WORKED, "removed.txt": diary((5, 5, 2005, b"n\xe9wer", b"d"), (1, 1, 2001, b"older", b""))},
     ["removed"], "1\t5/5/2005\tnéwer\td\n2\t1/1/2001\tolder\t\n".encode(), 0, "", SAME),
    ("removed: a file not read whole lists what it can and says so",
     {"removed.txt": b"3\n1 1 2001\nolder\n\nnot a date\n"}, ["removed"], b"1\t1/1/2001\tolder\t\n", 0,
     "removed.txt could not be read whole: only its first 1 entries are listed", SAME),
    ("removed: a removed.txt that cannot be read fails, naming it, rather than list none",
     {"data.txt": WORKED, "removed.txt/": None}, ["removed"], b"", 1,
     "cannot read {dir}/removed.txt: not a regular file", SAME),
    ("restore 1: back in its calendar place, and no longer listed as removed",
     {"data.txt": diary(XMAS), "removed.txt": diary(DENTIST, (1, 1, 2001, b"older", b""))}, ["restore", "1"],
     b"Restored 3/4/2008 Dentist to {dir}/data.txt: entry 1 of 2\n", 0, "",
     {"data.txt": WORKED, "removed.txt": diary((1, 1, 2001, b"older", b""))}),
    ("restore 2: the older one", {"data.txt": diary(XMAS), "removed.txt": diary(DENTIST, (1, 1, 2001, b"older", b""))},
     ["restore", "2"], b"Restored 1/1/2001 older to {dir}/data.txt: entry 1 of 2\n", 0, "",
     {"data.txt": diary((1, 1, 2001, b"older", b""), XMAS), "removed.txt": diary(DENTIST)}),
    ("restore past the last removal", {"data.txt": diary(XMAS), "removed.txt": diary(DENTIST)}, ["restore", "2"],
     b"", 2, "there is no removed entry 2: 1 is kept", SAME),
    ("restore with no removal kept", {"data.txt": WORKED}, ["restore", "1"], b"", 2,
     "there is no removed entry 1: 0 are kept", SAME),
    ("restore from a removed.txt that cannot be read fails, naming it",
     {"data.txt": diary(XMAS), "removed.txt/": None}, ["restore", "1"], b"", 1,
     "cannot read {dir}/removed.txt: not a regular file", SAME),
    ("restore 0", {"data.txt": diary(XMAS), "removed.txt": diary(DENTIST)}, ["restore", "0"], b"", 2,
     "restore takes the number of a removed entry", SAME),
    ("restore a word", {"data.txt": diary(XMAS), "removed.txt": diary(DENTIST)}, ["restore", "one"], b"", 2,
     "restore takes the number", SAME),
    ("restore into a full diary", {"data.txt": FULL, "removed.txt": diary(DENTIST)}, ["restore", "1"], b"", 2,
     "the diary is full", SAME),

    # --- the command line itself: getopt_long's forms, each wrong word named
    ("no command", {"data.txt": WORKED}, [], b"", 2, "which command?", SAME),
    ("an unknown command", {"data.txt": WORKED}, ["lsit"], b"", 2, 'unknown command "lsit"', SAME),
    ("an unknown option", {"data.txt": WORKED}, ["--frobnicate", "list"], b"", 2, 'unknown option "--frobnicate"', SAME),
    ("an unknown option of a command", {"data.txt": WORKED}, ["list", "--until", "1/1/2009"], b"", 2,
     'unknown option "--until" for list; try quorb-diary list --help', SAME),
    ("an unknown short option", {"data.txt": WORKED}, ["list", "-x"], b"", 2, 'unknown option "-x" for list', SAME),
    ("export without a format", {"data.txt": WORKED}, ["export"], b"", 2, "export takes ics|csv|json|md", SAME),
    ("export in a format it does not know", {"data.txt": WORKED}, ["export", "xml"], b"", 2,
     'export takes ics, csv, json or md, not "xml"', SAME),
    ("export in two formats", {"data.txt": WORKED}, ["export", "csv", "md"], b"", 2, "export takes ics|csv|json|md",
     SAME),
    ("upcoming with a negative number of days is an unknown option", {"data.txt": WORKED}, ["upcoming", "-1"], b"", 2,
     'unknown option "-1" for upcoming', SAME),
    ("upcoming with a word", {"data.txt": WORKED}, ["upcoming", "week"], b"", 2,
     'upcoming takes a number of days from 0 to 36500, not "week"', SAME),
    ("--from=D/M/Y and --to D/M/Y", {"data.txt": diary(DENTIST, (4, 4, 2008, b"mid", b""), XMAS)},
     ["list", "--from=4/4/2008", "--to", "4/4/2008"], b"4/4/2008\tmid\t\n", 0, "", SAME),
    ("options after the argument", {"data.txt": WORKED}, ["search", "Dentist", "--to=1/1/2009", "--numbered"],
     b"1\t3/4/2008\tDentist\tBring the insurance card\n", 0, "", SAME),
    ("options after the argument with POSIXLY_CORRECT set", {"data.txt": WORKED},
     ["search", "dentist", "--from", "1/1/2008", "--numbered"], b"1\t3/4/2008\tDentist\tBring the insurance card\n",
     0, "", SAME, {"POSIXLY_CORRECT": "1"}),
    ("the last of an option given twice counts", {"data.txt": WORKED}, ["list", "--from", "1/1/2009", "--from=1/1/2008"],
     b"3/4/2008\tDentist\tBring the insurance card\n25/12/2008\tChristmas\tDinner at seven\n", 0, "", SAME),
    ("--output=FILE", {"data.txt": diary(DENTIST)}, ["export", "md", "--output={dir}/out.md"], b"", 0, "",
     {"data.txt": diary(DENTIST), "out.md": b"# Quorb Organiser diary\n\n## 2008\n\n### April 2008\n\n"
      b"- 3/4/2008 **Dentist**: Bring the insurance card\n"}),
    ("--output FILE before the format", {"data.txt": diary(DENTIST)}, ["export", "--output", "{dir}/out.csv", "csv"],
     b"", 0, "", {"data.txt": diary(DENTIST), "out.csv": b"day,month,year,name,description\r\n"
                  b"3,4,2008,Dentist,Bring the insurance card\r\n"}),
    ("--output - is standard output", {"data.txt": diary(DENTIST)}, ["export", "csv", "--output", "-"],
     b"day,month,year,name,description\r\n3,4,2008,Dentist,Bring the insurance card\r\n", 0, "", SAME),
    ("--diary=FOLDER after the command", {"data.txt": diary(DENTIST)}, ["list", "--diary={dir}"],
     b"3/4/2008\tDentist\tBring the insurance card\n", 0, "", SAME),
    ("-- before a name that begins with -", {"data.txt": WORKED}, ["add", "--", "1/1/2026", "-5", "--all"],
     b"Added 1/1/2026 -5 to {dir}/data.txt: entry 3 of 3\n", 0, "",
     {"data.txt": diary(DENTIST, XMAS, (1, 1, 2026, b"-5", b"--all"))}),
    ("a name that begins with - without -- is an option, and the message says so", {"data.txt": WORKED},
     ["add", "1/1/2026", "-5"], b"", 2, 'unknown option "-5" for add; an argument that begins with "-" goes after "--"',
     SAME),
    ("a longer name that begins with -: the option and the word named", {"data.txt": WORKED},
     ["add", "1/1/2026", "-dash"], b"", 2, 'unknown option "-d" in "-dash" for add; an argument that begins with "-"',
     SAME),
    ("control characters of a wrong word are not sent to the terminal", {"data.txt": WORKED},
     ["\x1b]0;title\x07\x1b[2J", "\u0085"], b"", 2, 'unknown command "?]0;title??[2J"', SAME),
    ("a message about a long name keeps its reason to the end", {"data.txt": WORKED},
     ["export", "csv", "--output", "{dir}/" + "a" * 4000], b"", 1, "a" * 100 + ": File name too long", SAME),
    ("long options are whole words: --out is no --output", {"data.txt": WORKED}, ["export", "csv", "--out", "x"],
     b"", 2, 'unknown option "--out" for export (did you mean --output?)', SAME),
    ("long options are whole words: --num=3", {"data.txt": WORKED}, ["list", "--num"], b"", 2,
     'unknown option "--num" for list', SAME),
    ("a switch given a value", {"data.txt": WORKED}, ["list", "--numbered=yes"], b"", 2,
     '--numbered takes no value, not "yes"', SAME),
    ("an option without its value", {"data.txt": WORKED}, ["list", "--from"], b"", 2,
     "--from needs a value (D/M/Y); try quorb-diary list --help", SAME),
    ("an option with an empty value", {"data.txt": WORKED}, ["export", "csv", "--output="], b"", 2,
     "--output needs a value (FILE)", SAME),
    ("an option's value taken for a forgotten one", {"data.txt": WORKED}, ["export", "csv", "--output", "--help"], b"",
     2, '--output needs a value (FILE), not the option "--help"; one of that name is --output ./--help', SAME),
    ("a command's word too many", {"data.txt": WORKED}, ["removed", "all"], b"", 2,
     'removed takes no arguments, not "all"', SAME),

    # --- years have four digits
    ("add: a two-digit year is refused with a hint", {"data.txt": WORKED}, ["add", "7/3/26", "x"], b"", 2,
     "write the year with four digits: 2026, or 0026 for the year 26", SAME),
    ("add: a three-digit year is refused with a hint", {"data.txt": WORKED}, ["add", "7/3/202", "x"], b"", 2,
     "write the year with four digits: 2026, or 0202 for the year 202", SAME),
    ("add: a year of one digit 0 is hinted at without the year 0000, which is no year", {"data.txt": WORKED},
     ["add", "1/1/0", "x"], b"", 2, '"1/1/0" is not a date: write the year with four digits: 2026\n', SAME),
    ("list --from with a two-digit year", {"data.txt": WORKED}, ["list", "--from=1/1/08"], b"", 2,
     "write the year with four digits", SAME),
    ("add: the year 26 written 0026, listed as written", {"data.txt": diary(DENTIST)}, ["add", "7/3/0026", "old"],
     b"Added 7/3/0026 old to {dir}/data.txt: entry 1 of 2\n", 0, "",
     {"data.txt": diary((7, 3, 26, b"old", b""), DENTIST)}),

    # --- list --numbered and remove: through the window's own change, kept in removed.txt
    ("list --numbered: numbers over the whole diary, whatever --from shows",
     {"data.txt": diary(XMAS, DENTIST)}, ["list", "--numbered", "--from", "1/12/2008"],
     b"2\t25/12/2008\tChristmas\tDinner at seven\n", 0, "", SAME),
    ("remove N: the Nth in calendar order, recorded in removed.txt", {"data.txt": diary(XMAS, DENTIST)},
     ["remove", "2"],
     b"Removed 25/12/2008 Christmas from {dir}/data.txt (it was entry 2 of 2); quorb-diary restore 1 brings it back\n",
     0, "", {"data.txt": diary(DENTIST), "removed.txt": diary(XMAS)}),
    ("remove D/M/Y NAME", {"data.txt": WORKED, "removed.txt": diary((1, 1, 2001, b"older", b""))},
     ["remove", "03/04/2008", "Dentist"],
     b"Removed 3/4/2008 Dentist from {dir}/data.txt (it was entry 1 of 2); quorb-diary restore 1 brings it back\n", 0,
     "", {"data.txt": diary(XMAS), "removed.txt": diary(DENTIST, (1, 1, 2001, b"older", b""))}),
    ("remove D/M/Y NAME: a Latin-1 name typed in UTF-8", {"data.txt": diary((1, 2, 2026, b"Caf\xe9", b""), XMAS)},
     ["remove", "1/2/2026", "Café"],
     "Removed 1/2/2026 Café from {dir}/data.txt (it was entry 2 of 2); quorb-diary restore 1 brings it back\n".encode(),
     0, "", {"data.txt": diary(XMAS), "removed.txt": diary((1, 2, 2026, b"Caf\xe9", b""))}),
    ("remove D/M/Y NAME: of two equal entries one goes", {"data.txt": diary(DENTIST, DENTIST)},
     ["remove", "3/4/2008", "Dentist"],
     b"Removed 3/4/2008 Dentist from {dir}/data.txt (it was entry 1 of 2); quorb-diary restore 1 brings it back\n", 0,
     "", {"data.txt": diary(DENTIST), "removed.txt": diary(DENTIST)}),
    ("remove D/M/Y NAME: a day not in the calendar that the window let in",
     {"data.txt": diary((31, 2, 2026, b"feb", b""), XMAS)}, ["remove", "31/2/2026", "feb"],
     b"Removed 31/2/2026 feb from {dir}/data.txt (it was entry 2 of 2); quorb-diary restore 1 brings it back\n", 0, "",
     {"data.txt": diary(XMAS), "removed.txt": diary((31, 2, 2026, b"feb", b""))}),
    ("remove D/M/Y NAME: ambiguous, none removed, the candidates listed with their numbers",
     {"data.txt": diary(DENTIST, (3, 4, 2008, b"Dentist", b"check-up"), XMAS)}, ["remove", "3/4/2008", "Dentist"], b"",
     2, '2 entries of 3/4/2008 are named "Dentist", and their descriptions differ; nothing was removed: remove one by '
     'its number\nquorb-diary:   1\t3/4/2008\tDentist\tBring the insurance card\nquorb-diary:   2\t3/4/2008\tDentist'
     '\tcheck-up\n', SAME),
    ("remove D/M/Y NAME: the name must be whole and in its case", {"data.txt": WORKED}, ["remove", "3/4/2008", "dentist"],
     b"", 2, 'no entry of 3/4/2008 is named "dentist"; nothing was removed', SAME),
    ("remove past the last entry", {"data.txt": WORKED}, ["remove", "3"], b"", 2,
     "there is no entry 3: the diary holds 2; nothing was removed", SAME),
    ("remove 0", {"data.txt": WORKED}, ["remove", "0"], b"", 2, "remove takes the number of an entry, from 1 to 99", SAME),
    ("remove from no diary", None, ["remove", "1"], b"", 2, "there is nothing to remove", None),
    ("remove with a two-digit year", {"data.txt": WORKED}, ["remove", "3/4/08", "Dentist"], b"", 2,
     "write the year with four digits", SAME),
    ("remove: where removed.txt cannot be written, the record goes to the rescue folder",
     {"data.txt": WORKED, "removed.txt/": None}, ["remove", "1"],
     b"Removed 3/4/2008 Dentist from {dir}/data.txt (it was entry 1 of 2); its record is kept in the file named above\n",
     0, "they are kept in ", {"data.txt": diary(XMAS)}),
    ("remove: where no record can be kept anywhere, the entry stays",
     {"data.txt": WORKED, "removed.txt/": None}, ["remove", "1"], b"", 1, "nothing is removed", SAME,
     {"HOME": "/dev/null", "XDG_DATA_HOME": "/dev/null"}),

    # --- search: case and accents folded by the program's own table, grep's statuses
    ("search: cafe finds Café, and a description", {"data.txt": diary((1, 2, 2026, b"Caf\xe9", b""),
                                                                      (2, 2, 2026, b"x", b"at the CAFE"), XMAS)},
     ["search", "cafe"], "1/2/2026\tCafé\t\n2/2/2026\tx\tat the CAFE\n".encode(), 0, "", SAME),
    ("search: strasse finds Straße, aero finds Ærø", {"data.txt": diary((1, 2, 2026, b"Stra\xdfe", b""),
                                                                        (2, 2, 2026, b"\xc6r\xf8", b""))},
     ["search", "STRASSE"], "1/2/2026\tStraße\t\n".encode(), 0, "", SAME),
    ("search: aero finds Ærø", {"data.txt": diary((1, 2, 2026, b"Stra\xdfe", b""), (2, 2, 2026, b"\xc6r\xf8", b""))},
     ["search", "aero"], "2/2/2026\tÆrø\t\n".encode(), 0, "", SAME),
    ("search: an accent typed as a combining mark (a Mac's é), Ÿ, the capital ẞ and μ for µ",
     {"data.txt": diary((1, 2, 2026, b"Caf\xe9", b""), (2, 2, 2026, b"\xffes", b""), (3, 2, 2026, b"Stra\xdfe", b""),
                        (4, 2, 2026, b"5 \xb5g", b""))},
     ["search", "CAFE\u0301"], "1/2/2026\tCafé\t\n".encode(), 0, "", SAME),
    ("search: Ÿ finds ÿ", {"data.txt": diary((2, 2, 2026, b"\xffes", b""))}, ["search", "Ÿ"],
     "2/2/2026\tÿes\t\n".encode(), 0, "", SAME),
    ("search: the capital ẞ finds ß", {"data.txt": diary((3, 2, 2026, b"Stra\xdfe", b""))}, ["search", "STRAẞE"],
     "3/2/2026\tStraße\t\n".encode(), 0, "", SAME),
    ("search: the Greek μ finds the micro sign", {"data.txt": diary((4, 2, 2026, b"5 \xb5g", b""))}, ["search", "μg"],
     "4/2/2026\t5 µg\t\n".encode(), 0, "", SAME),
    ("search: a character no entry can hold is an error", {"data.txt": WORKED}, ["search", "€"], b"", 2,
     "holds € (U+20AC), which is not in Latin-1", SAME),
    ("search: an accented word finds it unaccented", {"data.txt": diary((1, 2, 2026, b"Cafe", b""))}, ["search", "CAFÉ"],
     b"1/2/2026\tCafe\t\n", 0, "", SAME),
    ("search: calendar order, within --from and --to", {"data.txt": diary(XMAS, DENTIST, (1, 1, 2009, b"Dinner", b""))},
     ["search", "dinner", "--to", "31/12/2008"], b"25/12/2008\tChristmas\tDinner at seven\n", 0, "", SAME),
    ("search: both days of --from and --to are included",
     {"data.txt": diary((1, 3, 2026, b"tea first", b""), (2, 3, 2026, b"tea", b""), (3, 3, 2026, b"tea last", b""),
                        (4, 3, 2026, b"tea after", b""), (28, 2, 2026, b"tea before", b""))},
     ["search", "TEA", "--from", "1/3/2026", "--to=3/3/2026"],
     b"1/3/2026\ttea first\t\n2/3/2026\ttea\t\n3/3/2026\ttea last\t\n", 0, "", SAME),
    ("search: none found is status 1 and silent", {"data.txt": WORKED}, ["search", "dentists"], b"", 1, "", SAME),
    ("search: an error is status 2", {"data.txt": WORKED}, ["search", "x", "--from", "31/2/2008"], b"", 2,
     "--from 31/2/2008 is not in the calendar", SAME),
    ("search: a diary that cannot be read is status 2", {"data.txt/": None}, ["search", "x"], b"", 2,
     "Cannot read data.txt", SAME),
    ("search: text that is no UTF-8 is status 2", {"data.txt": WORKED}, [b"search", b"Caf\xe9"], b"", 2,
     "is not valid UTF-8", SAME),
    ("search: I folds to i whatever the locale", {"data.txt": diary((1, 2, 2026, b"Istanbul", b""))},
     ["search", "istanbul"], b"1/2/2026\tIstanbul\t\n", 0, "", SAME, {"LC_ALL": "C"}),
    # --- upcoming, with today fixed by QUORB_TODAY rather than the clock
    ("upcoming: a week across a month's end", {"data.txt": MONTH_END}, ["upcoming"],
     b"28/1/2026\ttoday\t\n31/1/2026\tlast of January\t\n1/2/2026\tfirst of February\t\n4/2/2026\ta week on\t\n",
     0, "", SAME, today("2026-01-28")),
    ("upcoming 0: today alone", {"data.txt": MONTH_END}, ["upcoming", "0"], b"28/1/2026\ttoday\t\n", 0, "", SAME,
     today("2026-01-28")),
    ("upcoming: across a year's end", {"data.txt": YEAR_END}, ["upcoming", "3"],
     b"30/12/2026\ttoday\t\n2/1/2027\tnew year\t\n", 0, "", SAME, today("2026-12-30")),
    ("upcoming: a day on from 28 February of a leap year is its 29th", {"data.txt": LEAP}, ["upcoming", "1"],
     b"28/2/2024\ttoday\t\n29/2/2024\tleap day\t\n", 0, "", SAME, today("2024-02-28")),
    ("upcoming: QUORB_TODAY on 29/2/2000, in a year divisible by 400", {"data.txt": diary((1, 3, 2000, b"march", b""))},
     ["upcoming", "1"], b"1/3/2000\tmarch\t\n", 0, "", SAME, today("2000-02-29")),
    ("upcoming: QUORB_TODAY on 29/2/1900 is refused", {"data.txt": WORKED}, ["upcoming"], b"", 2,
     'QUORB_TODAY="1900-02-29" is no day', SAME, today("1900-02-29")),
    ("upcoming: QUORB_TODAY on 30/2 is refused", {"data.txt": WORKED}, ["upcoming"], b"", 2,
     'QUORB_TODAY="2026-02-30" is no day: it takes YYYY-MM-DD', SAME, today("2026-02-30")),
    ("upcoming: QUORB_TODAY written D/M/Y is refused", {"data.txt": WORKED}, ["upcoming"], b"", 2,
     'QUORB_TODAY="28/01/2026" is no day', SAME, today("28/01/2026")),
    ("upcoming: QUORB_TODAY without zero padding is refused", {"data.txt": WORKED}, ["upcoming"], b"", 2,
     'QUORB_TODAY="2026-1-28" is no day', SAME, today("2026-1-28")),
    ("--version", {"data.txt": WORKED}, ["--version"], ("quorb-diary (Quorb Organiser) %s\n" % VERSION).encode(),
     0, "", SAME),
]


def files_in(folder):
    """Every regular file in the folder (the lock file and the writers' empty
    turn file aside), by name."""
    if not os.path.isdir(folder):
        return None
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name == "data.txt.turn" and os.path.getsize(path) == 0:
            continue
        if name != "data.txt.lock" and os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def make_folder(folder, files):
    if files is None:
        return
    os.makedirs(folder)
    for name, data in files.items():
        if name.endswith("/"):
            os.makedirs(os.path.join(folder, name))
        else:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


def run(args, env, cwd):
    return subprocess.run([BIN] + args, env=env, cwd=cwd, capture_output=True, timeout=60)


def base_env(work):
    env = {k: v for k, v in os.environ.items() if k not in ("QUORB_DIARY", "XDG_DATA_HOME", "QUORB_TODAY")}
    env["HOME"] = os.path.join(work, "home")
    return env


def main():
    work = tempfile.mkdtemp(prefix="quorb-cli-")
    try:
        for i, row in enumerate(ROWS):
            what, before, args, out, status, err, after = row[:7]
            folder = os.path.join(work, "row%d" % i, "diary")
            make_folder(folder, before)
            expected_files = files_in(folder) if after is SAME else after
            words = [a if isinstance(a, bytes) else a.replace("{dir}", folder).encode() for a in args]
            env = base_env(work)
            env.update(row[7] if len(row) > 7 else {})
            r = run([b"--diary", folder.encode()] + words, env, work)
            want_out = out.replace(b"{dir}", folder.encode())
            want_err = err.replace("{dir}", folder)
            problems = []
            if r.stdout != want_out:
                problems.append("standard output %r, not %r" % (r.stdout, want_out))
            if r.returncode != status:
                problems.append("status %d, not %d" % (r.returncode, status))
            if want_err not in r.stderr.decode("utf-8", "replace"):
                problems.append("standard error %r does not hold %r" % (r.stderr, want_err))
            if status != 0 and err and not r.stderr.startswith(b"quorb-diary: "):
                problems.append("no line on standard error: %r" % r.stderr)
            if not err and r.stderr:
                problems.append("standard error %r, not empty" % r.stderr)
            if files_in(folder) != expected_files:
                problems.append("files %r, not %r" % (files_in(folder), expected_files))
            check(what, not problems, "\n  ".join(problems))

        # A new diary folder is private, as the launcher makes it.
        made = next(i for i, row in enumerate(ROWS) if row[0].startswith("add: a new folder"))
        folder = os.path.join(work, "row%d" % made, "diary")
        check("add: a new diary folder is private (0700)",
              stat.S_IMODE(os.stat(folder).st_mode) == 0o700, oct(os.stat(folder).st_mode))
        r = run(["--help"], base_env(work), work)
        check("--help: the usage, status 0",
              r.returncode == 0 and r.stdout.startswith(b"Usage: quorb-diary [--diary FOLDER] COMMAND"), repr(r))
        # Each command's --help (and -h, before or after its arguments) is
        # that command's usage alone, whatever else is on the line.
        commands = [line.split()[0].decode() for line in
                    r.stdout.split(b"\nCommands:\n")[1].split(b"\n\n")[0].splitlines() if line[:3].strip()]
        check("--help lists the commands (%s)" % " ".join(commands), "remove" in commands and "search" in commands)
        for name in commands:
            for words in ([name, "--help"], [name, "-h"], [name, "1/1/2026", "x", "--help"], ["--help", name]):
                got = run(words, base_env(work), work)
                usage = b"Usage: quorb-diary [--diary FOLDER] " + name.encode()
                own = got.stdout.startswith(usage + b" ") or got.stdout.startswith(usage + b"\n")
                if words[0] == "--help":  # before the command, the program's usage
                    own = got.stdout == r.stdout
                check("%s: %s usage, status 0" % (" ".join(words), "the program's" if words[0] == "--help" else "its own"),
                      got.returncode == 0 and own and (words[0] == "--help" or b"Commands:" not in got.stdout),
                      repr(got))

        # A removal whose save fails leaves no record behind: the entry is
        # still in data.txt, so removed.txt must not list it.
        stuck = os.path.join(work, "stuck")
        make_folder(stuck, {"data.txt": WORKED, "removed.txt": diary((1, 1, 2001, b"older", b""))})
        os.chmod(os.path.join(stuck, "data.txt"), 0o444)
        got = run(["--diary", stuck, "remove", "1"], base_env(work), work)
        check("remove whose save fails: status 1, data.txt and removed.txt as they were",
              got.returncode == 1 and b"Cannot save data.txt" in got.stderr and
              files_in(stuck) == {"data.txt": WORKED, "removed.txt": diary((1, 1, 2001, b"older", b""))},
              "%r %r" % (got, files_in(stuck)))

        # search folds by its own table: a Turkish locale, where I and i are
        # not each other's case, changes nothing.
        locales = os.path.join(work, "locales")
        os.makedirs(locales)
        made = subprocess.run(["localedef", "-i", "tr_TR", "-f", "UTF-8", os.path.join(locales, "tr_TR.UTF-8")],
                              capture_output=True, timeout=120)
        if made.returncode not in (0, 1) or not os.path.isdir(os.path.join(locales, "tr_TR.UTF-8")):
            print("skipped: search under a Turkish locale (localedef: %r)" % made.stderr[-200:])
        else:
            turkish = os.path.join(work, "turkish")
            make_folder(turkish, {"data.txt": diary((1, 2, 2026, b"ISTANBUL", b""), (2, 2, 2026, b"istanbul", b""),
                                                    (3, 2, 2026, b"Izmir \xc7ay", b"\xfd"))})
            for text, want in (("istanbul", "1/2/2026\tISTANBUL\t\n2/2/2026\tistanbul\t\n"),
                               ("IZMIR çAY", "3/2/2026\tIzmir Çay\tý\n"), ("Y", "3/2/2026\tIzmir Çay\tý\n")):
                for env_more in ({"LC_ALL": "C"}, {"LC_ALL": "tr_TR.UTF-8", "LOCPATH": locales}):
                    env = base_env(work)
                    env.update(env_more)
                    got = run(["--diary", turkish, "search", text], env, work)
                    check("search %s under LC_ALL=%s" % (text, env_more["LC_ALL"]),
                          got.returncode == 0 and got.stdout == want.encode() and not got.stderr, repr(got))

        # Which folder: --diary, then QUORB_DIARY, then an absolute
        # XDG_DATA_HOME, then HOME; a relative name from where it starts.
        home = os.path.join(work, "home")
        choices = [
            ("QUORB_DIARY", {"QUORB_DIARY": work + "/q"}, [], work + "/q"),
            ("--diary before QUORB_DIARY", {"QUORB_DIARY": work + "/q2"}, ["--diary", work + "/d"], work + "/d"),
            ("--diary=FOLDER", {}, ["--diary=" + work + "/d2"], work + "/d2"),
            ("a relative --diary, from where it starts", {}, ["--diary", "rel"], work + "/rel"),
            ("XDG_DATA_HOME", {"XDG_DATA_HOME": work + "/xdg"}, [], work + "/xdg/quorb-organiser"),
            ("HOME", {}, [], home + "/.local/share/quorb-organiser"),
            ("a relative XDG_DATA_HOME is ignored", {"XDG_DATA_HOME": "xdg"}, [], home + "/.local/share/quorb-organiser"),
            ("an empty QUORB_DIARY is ignored", {"QUORB_DIARY": ""}, [], home + "/.local/share/quorb-organiser"),
        ]
        for what, env_more, options, where in choices:
            shutil.rmtree(os.path.join(home, ".local"), ignore_errors=True)
            env = base_env(work)
            env.update(env_more)
            r = run(options + ["add", "1/1/2026", "here"], env, work)
            check("folder: " + what,
                  r.returncode == 0 and files_in(where) == {"data.txt": diary((1, 1, 2026, b"here", b""))},
                  "status %d, %r" % (r.returncode, r.stderr))
        # Ten additions at once wait for each other's lock: every entry is
        # kept, none only in a copy.
        together = os.path.join(work, "together")
        runs = [subprocess.Popen([BIN, "--diary", together, "add", "%d/1/2026" % i, "e%d" % i], env=base_env(work),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for i in range(1, 11)]
        errors = [p.communicate(timeout=60)[1] for p in runs]
        check("ten additions at once: all kept, no copy made",
              all(p.returncode == 0 for p in runs) and
              files_in(together) == {"data.txt": diary(*[(i, 1, 2026, b"e%d" % i, b"") for i in range(1, 11)])},
              "%r %r" % (errors, files_in(together)))
        r = run(["--diary", work + "/row1/diary/data.txt", "list"], base_env(work), work)
        check("folder: --diary naming a file is refused with status 1",
              r.returncode == 1 and b"it is a file, not a folder" in r.stderr, repr(r))
        r = run(["--diary", "--help", "list"], base_env(work), work)
        check("folder: --diary followed by an option is refused, and no folder made",
              r.returncode == 2 and not os.path.exists(os.path.join(work, "--help")), repr(r))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    sys.exit(1 if FAILURES else 0)


main()
