"""quorb-diary sync end to end, against a real Radicale with python3-caldav
as the phone.

A table of two-way cases: each starts from a diary and a calendar a first
sync left in step, changes one side or both, syncs, and compares the
diary's entries and the server's events with what they should be; a second
sync then sends no PUT nor DELETE, leaves data.txt's bytes and every ETag as
they were. Then: ten syncs with no change, a deleted state file, a sync cut
after each of its requests in turn (QUORB_TEST_EXIT_AFTER_REQUESTS) and
finished by the next, two syncs at once, a wrong password and a settings
file others may write. Requests are counted from QUORB_SYNC_TRACE's lines.
Every server is started here on 127.0.0.1 and ended by its PID; status 77
(a skip) when Radicale or python3-caldav is missing.
"""

import collections
import fcntl
import http.client
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from radicale_fixture import Radicale, RadicaleMissing  # noqa: E402

QUORB = os.environ["QUORB_DIARY"]
USER, PASSWORD = "ann", "s3cret"
BOB = ("bob", "b0b-pw")  # a user with no calendar yet
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Diary:
    """One diary folder with its own HOME (~/.netrc), settings and state."""

    def __init__(self, root, name, password=PASSWORD, user=USER):
        self.root = os.path.join(root, name)
        self.home = os.path.join(self.root, "home")
        self.folder = os.path.join(self.root, "diary")
        os.makedirs(self.home)
        netrc = os.path.join(self.home, ".netrc")
        with open(netrc, "w") as f:
            f.write("machine 127.0.0.1 login %s password %s\n" % (user, password))
        os.chmod(netrc, 0o600)
        self.env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_STATE_HOME=os.path.join(self.root, "state"), TZ="UTC", QUORB_SYNC_TRACE="1")
        self.env.pop("QUORB_DIARY", None)

    def run(self, *args, extra=None):
        env = dict(self.env, **(extra or {}))
        r = subprocess.run([QUORB, "--diary", self.folder] + list(args), env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=60)
        return r

    def sync(self, *args, extra=None):
        r = self.run("sync", *args, extra=extra)
        out = [l for l in r.stderr.splitlines() if not l.startswith("request: ")]
        print("".join("  | " + l + "\n" for l in r.stdout.splitlines() + out), end="")
        return r

    def entries(self):
        r = self.run("list")
        return sorted(tuple(l.split("\t")) for l in r.stdout.splitlines())

    def removed(self):
        return self.run("removed").stdout

    def data(self):
        try:
            with open(os.path.join(self.folder, "data.txt"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def state_files(self):
        folder = os.path.join(self.root, "state", "quorb-organiser")
        return [os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".state")]


def writes(r):
    return [l for l in r.stderr.splitlines() if l.startswith("request: PUT") or l.startswith("request: DELETE")]


def requests(r):
    return [l for l in r.stderr.splitlines() if l.startswith("request: ")]


def unfold(text):
    return re.sub(r"\r?\n[ \t]", "", text).replace("\r", "")


def prop(text, name):
    m = re.search(r"^" + name + r"(;[^:\n]*)?:(.*)$", unfold(text), re.M)
    return m.group(2) if m else None


def day_of(value):
    return "%d/%d/%s" % (int(value[6:8]), int(value[4:6]), value[0:4])


def server_events(cal):
    """(date, summary) of each event on the server, as a sorted list."""
    out = []
    for ev in cal.events():
        out.append((day_of(prop(ev.data, "DTSTART")), prop(ev.data, "SUMMARY")))
    return sorted(out)


def etags(cal):
    return sorted((str(ev.url), ev.props.get("{DAV:}getetag", "")) for ev in cal.events())


def event_ics(uid, summary, start, extra=""):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:%s\r\n"
            "DTSTAMP:20261218T090000Z\r\nDTSTART%s\r\nSUMMARY:%s\r\n%sEND:VEVENT\r\nEND:VCALENDAR\r\n"
            % (uid, start, summary, extra))


def phone_add(cal, summary, day, uid=None, extra=""):
    cal.save_event(event_ics(uid or "phone-%s-%s@example.org" % (summary.replace(" ", ""), day), summary,
                             ";VALUE=DATE:" + day, extra))


def find(cal, summary):
    return [ev for ev in cal.events() if prop(ev.data, "SUMMARY") == summary]


def phone_edit(cal, summary, new_summary):
    ev = find(cal, summary)[0]
    ev.data = ev.data.replace("SUMMARY:" + summary, "SUMMARY:" + new_summary)
    ev.save()


def phone_delete(cal, summary):
    find(cal, summary)[0].delete()


XMAS = ("24/12/2026", "Christmas Eve", "presents")
DENTIST = ("3/3/2027", "Dentist", "10:00")
START = [XMAS, DENTIST]


def ev(entry):
    return (entry[0], entry[1])


# name, change(diary, cal), the diary's entries after, the server's events after,
# a text the sync's output must hold, a text removed.txt must hold.
CASES = [
    ("an entry added in the diary",
     lambda d, c: d.run("add", "5/5/2026", "Phone call", "from the diary"),
     START + [("5/5/2026", "Phone call", "from the diary")],
     [ev(XMAS), ev(DENTIST), ("5/5/2026", "Phone call")], "+ 5/5/2026 Phone call -> server", None),
    ("an entry removed in the diary",
     lambda d, c: d.run("remove", "3/3/2027", "Dentist"),
     [XMAS], [ev(XMAS)], "- 3/3/2027 Dentist -> server", None),
    ("an entry edited in the diary",
     lambda d, c: (d.run("remove", "3/3/2027", "Dentist"), d.run("add", "4/3/2027", "Dentist", "10:00")),
     [XMAS, ("4/3/2027", "Dentist", "10:00")], [ev(XMAS), ("4/3/2027", "Dentist")], "-> server", None),
    ("an event added on the phone",
     lambda d, c: phone_add(c, "Concert", "20270110"),
     START + [("10/1/2027", "Concert", "")], [ev(XMAS), ev(DENTIST), ("10/1/2027", "Concert")],
     "+ 10/1/2027 Concert <- server", None),
    ("an event removed on the phone",
     lambda d, c: phone_delete(c, "Christmas Eve"),
     [DENTIST], [ev(DENTIST)], "- 24/12/2026 Christmas Eve <- server", "Christmas Eve"),
    ("an event edited on the phone",
     lambda d, c: phone_edit(c, "Dentist", "Dentist moved"),
     [XMAS, ("3/3/2027", "Dentist moved", "10:00")], [ev(XMAS), ("3/3/2027", "Dentist moved")],
     "Dentist moved <- server", "Dentist"),
    ("the same entry added on both sides",
     lambda d, c: (d.run("add", "6/6/2026", "Picnic"), phone_add(c, "Picnic", "20260606")),
     START + [("6/6/2026", "Picnic", "")], [ev(XMAS), ev(DENTIST), ("6/6/2026", "Picnic")], "Synced", None),
    ("different entries added on both sides",
     lambda d, c: (d.run("add", "6/6/2026", "Picnic"), phone_add(c, "Barbecue", "20260607")),
     START + [("6/6/2026", "Picnic", ""), ("7/6/2026", "Barbecue", "")],
     [ev(XMAS), ev(DENTIST), ("6/6/2026", "Picnic"), ("7/6/2026", "Barbecue")], "Synced", None),
    ("an edit on the phone against a removal in the diary",
     lambda d, c: (phone_edit(c, "Dentist", "Dentist moved"), d.run("remove", "3/3/2027", "Dentist")),
     [XMAS, ("3/3/2027", "Dentist moved", "10:00")], [ev(XMAS), ("3/3/2027", "Dentist moved")], "Synced", None),
    ("an edit in the diary against a removal on the phone",
     lambda d, c: (d.run("remove", "3/3/2027", "Dentist"), d.run("add", "4/3/2027", "Dentist", "10:00"),
                   phone_delete(c, "Dentist")),
     [XMAS, ("4/3/2027", "Dentist", "10:00")], [ev(XMAS), ("4/3/2027", "Dentist")], "Synced", None),
    ("a summary too long for the diary",
     lambda d, c: phone_add(c, "A summary far too long for the diary", "20270202"),
     START, [ev(XMAS), ev(DENTIST), ("2/2/2027", "A summary far too long for the diary")],
     "stays on the server", None),
    ("a timed event from the phone",
     lambda d, c: c.save_event(event_ics("timed@example.org", "Flight", ":20260610T233000Z",
                                         "DESCRIPTION:to Kiritimati\r\n")),
     START + [("10/6/2026", "Flight", "23:30 to Kiritimati")], [ev(XMAS), ev(DENTIST), ("10/6/2026", "Flight")],
     "+ 10/6/2026 Flight <- server", None),
    ("a repeating event from the phone",
     lambda d, c: phone_add(c, "Yoga", "20260901", extra="RRULE:FREQ=WEEKLY\r\n"),
     START, [ev(XMAS), ev(DENTIST), ("1/9/2026", "Yoga")], "stays on the server", None),
    ("an impossible date in the diary",
     lambda d, c: write_raw(d, START + [("30/2/2026", "Leap", "")]),
     START + [("30/2/2026", "Leap", "")], [ev(XMAS), ev(DENTIST)], "30/2/2026", None),
]


def write_raw(d, entries):
    """data.txt as the window writes it, for what add refuses."""
    with open(os.path.join(d.folder, "data.txt"), "w", encoding="latin-1") as f:
        f.write("%d\n" % len(entries))
        for date, name, desc in entries:
            f.write("%s\n%s\n%s\n" % (date.replace("/", " "), name, desc))


def fresh(server, root, name, phone, entries=START, password=PASSWORD):
    """A diary holding `entries` set up with a calendar of its own, synced once."""
    d = Diary(root, name, password)
    cal = phone.make_calendar(name=name, cal_id=name)
    for e in entries:
        d.run("add", *e)
    r = d.sync("--setup", str(cal.url))
    check(r.returncode == 0, name + ": set up")
    r = d.sync()
    check(r.returncode == 0, name + ": the first sync")
    return d, cal


def settled(d, cal, name):
    """A sync that should change nothing: no write, the same bytes and ETags."""
    before, tags = d.data(), etags(cal)
    r = d.sync()
    check(r.returncode == 0 and writes(r) == [], name + ": the next sync sends no PUT nor DELETE " + str(writes(r)))
    check(d.data() == before, name + ": the next sync leaves data.txt's bytes")
    check(etags(cal) == tags, name + ": the next sync leaves the server's events")


def two_way_table(server, root, phone):
    for i, (name, change, diary_after, server_after, said, removed) in enumerate(CASES):
        print("--- " + name, flush=True)
        d, cal = fresh(server, root, "case%d" % i, phone)
        change(d, cal)
        r = d.sync()
        check(r.returncode == 0, name + ": synced")
        check(said in r.stdout + r.stderr, name + ": the output says " + said)
        check(d.entries() == sorted(diary_after), name + ": the diary holds " + str(sorted(diary_after)) +
              ", not " + str(d.entries()))
        check(server_events(cal) == sorted(server_after), name + ": the server holds " + str(sorted(server_after)) +
              ", not " + str(server_events(cal)))
        if removed:
            check(removed in d.removed(), name + ": removed.txt holds " + removed)
        settled(d, cal, name)


def no_change(server, root, phone):
    print("--- ten syncs with no change", flush=True)
    d, cal = fresh(server, root, "still", phone)
    before = d.data()
    sent = 0
    for _ in range(10):
        r = d.sync("--quiet")
        check(r.returncode == 0 and r.stdout == "", "a quiet sync with no change prints nothing")
        check(writes(r) == [], "no PUT nor DELETE: " + str(writes(r)))
        sent = max(sent, len(requests(r)))
    print("most requests of a no-change sync: %d" % sent)
    check(d.data() == before, "data.txt byte for byte the same after ten syncs")


def lost_state(server, root, phone):
    print("--- a deleted state file", flush=True)
    d, cal = fresh(server, root, "lost", phone, START + [("24/12/2026", "Christmas Eve", "presents")])
    for path in d.state_files():
        os.unlink(path)
    entries, events = d.entries(), server_events(cal)
    r = d.sync()
    check(r.returncode == 0 and writes(r) == [], "after a lost state nothing is sent: " + str(writes(r)))
    check(d.entries() == entries and server_events(cal) == events, "after a lost state nothing is added")


def cut_everywhere(server, root, phone):
    """A sync with adds, removals and edits both ways, cut after its k-th request, for every k."""
    print("--- cut after each request", flush=True)

    def world(name):
        d, cal = fresh(server, root, name, phone,
                       START + [("1/4/2027", "Easter", ""), ("5/5/2027", "Fair", "stalls")])
        d.run("add", "6/6/2026", "Picnic")
        d.run("remove", "1/4/2027", "Easter")
        d.run("remove", "5/5/2027", "Fair")
        d.run("add", "6/5/2027", "Fair", "stalls")
        phone_add(cal, "Concert", "20270110")
        phone_delete(cal, "Christmas Eve")
        phone_edit(cal, "Dentist", "Dentist moved")
        return d, cal

    want_diary = sorted([("3/3/2027", "Dentist moved", "10:00"), ("6/5/2027", "Fair", "stalls"),
                         ("6/6/2026", "Picnic", ""), ("10/1/2027", "Concert", "")])
    want_server = sorted((e[0], e[1]) for e in want_diary)
    d, cal = world("cutfull")
    r = d.sync()
    total = len(requests(r))
    check(r.returncode == 0 and d.entries() == want_diary and server_events(cal) == want_server,
          "the uncut sync does every change (%d requests)" % total)
    for k in range(1, total + 1):
        d, cal = world("cut%d" % k)
        r = d.sync(extra={"QUORB_TEST_EXIT_AFTER_REQUESTS": str(k)})
        check(r.returncode != 0, "cut after request %d: the sync ended there" % k)
        r = d.sync()
        check(r.returncode == 0, "cut after request %d: the next sync finished" % k)
        check(d.entries() == want_diary, "cut after request %d: the diary holds %s" % (k, d.entries()))
        check(server_events(cal) == want_server, "cut after request %d: the server holds %s" % (k, server_events(cal)))
        settled(d, cal, "cut after request %d" % k)


def at_once(server, root, phone):
    print("--- two syncs at once", flush=True)
    d, cal = fresh(server, root, "twice", phone)
    for i in range(20):
        d.run("add", "%d/7/2026" % (i + 1), "Day %d" % i)
    results = [None, None]

    def one(i):
        results[i] = d.sync()

    threads = [threading.Thread(target=one, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(all(r.returncode == 0 for r in results), "two syncs at once both end well (one waits)")
    names = collections.Counter(e[1] for e in server_events(cal))
    check(all(n == 1 for n in names.values()) and len(server_events(cal)) == 22,
          "two syncs at once double nothing: %s" % sorted(names.items()))

    # A sync holding the lock: the next waits a little, then names it.
    with open(d.state_files()[0] + ".lock", "r+") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        lock.seek(0)
        lock.truncate()
        lock.write("%d\n" % os.getpid())
        lock.flush()
        r = d.sync()
    check(r.returncode == 1 and requests(r) == [] and ("process %d" % os.getpid()) in r.stderr,
          "a sync that finds the lock held sends nothing and names the holder")


def refusals(server, root, phone):
    print("--- a wrong password, a settings file others may write", flush=True)
    d, cal = fresh(server, root, "pw", phone)
    with open(os.path.join(d.home, ".netrc"), "w") as f:
        f.write("machine 127.0.0.1 login %s password wrong-pw\n" % USER)
    before = d.data()
    r = d.sync()
    lines = [l for l in r.stderr.splitlines() if not l.startswith("request: ")]
    check(r.returncode == 1 and len(lines) == 1 and "401" in lines[0] and "127.0.0.1" in lines[0],
          "a wrong password: one line naming the server and the 401")
    check("wrong-pw" not in r.stdout + r.stderr, "the password is never printed")
    check(d.data() == before, "a refused sync changes nothing")

    d, cal = fresh(server, root, "open", phone)
    config = os.path.join(d.root, "config", "quorb-organiser")
    settings = [os.path.join(config, n) for n in os.listdir(config) if n.endswith(".conf")]
    os.chmod(settings[0], 0o666)
    r = d.sync()
    check(r.returncode != 0 and writes(r) == [] and requests(r) == [] and "written by others" in r.stderr,
          "a settings file others may write is refused before any request")
    os.chmod(settings[0], 0o600)

    d = Diary(root, "none")
    r = d.sync()
    check(r.returncode == 2 and "--setup" in r.stderr, "no set-up: one line saying how, status 2")


def set_ups(server, root, phone):
    print("--- set-ups", flush=True)
    # More events than the diary holds: a warning at set-up.
    cal = phone.make_calendar(name="big", cal_id="big")
    for i in range(100):
        phone_add(cal, "Day %d" % i, "2028%02d%02d" % (1 + i // 28, 1 + i % 28))
    d = Diary(root, "big")
    r = d.sync("--setup", str(cal.url))
    check(r.returncode == 0 and "warning" in r.stderr and "100 events" in r.stderr,
          "a calendar of 100 events is warned about at set-up")
    phone.make_calendar(name="other", cal_id="other")

    d = Diary(root, "many")
    r = d.sync("--setup", server.url)
    listed = [l for l in r.stdout.splitlines() if l.startswith(server.url)]
    check(r.returncode == 2 and len(listed) >= 2, "several calendars are listed, nothing set up")
    check(d.sync().returncode == 2, "after a listing, sync is still not set up")

    d = Diary(root, "bob", BOB[1], BOB[0])
    r = d.sync("--setup", server.url)
    check(r.returncode == 2 and "--create" in r.stderr, "no calendar: refused, --create named")
    r = d.sync("--setup", server.url, "--create")
    check(r.returncode == 0 and "Made the calendar" in r.stdout, "--create makes a calendar")
    d.run("add", "24/12/2026", "Christmas Eve")
    r = d.sync()
    bob = caldav.DAVClient(url=server.url, username=BOB[0], password=BOB[1]).principal()
    check(r.returncode == 0 and [server_events(c) for c in bob.calendars()] == [[("24/12/2026", "Christmas Eve")]],
          "the calendar made by --create takes the diary's entry")



class Relay(http.server.ThreadingHTTPServer):
    """Radicale behind a relay on 127.0.0.1 that does what Radicale never
    does: `weak` turns every ETag weak (a compressing proxy), `bare_put`
    drops the ETag of a PUT's answer, and `race` is called with the path of
    the first DELETE just before it goes on (the phone editing the event
    between the sync's listing and its write)."""

    def __init__(self, target):
        self.target = target  # "127.0.0.1", port
        self.weak = self.bare_put = False
        self.race = None
        super().__init__(("127.0.0.1", 0), RelayHandler)
        self.url = "http://127.0.0.1:%d/" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()


class RelayHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def relay(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.command == "DELETE" and self.server.race:
            race, self.server.race = self.server.race, None
            race(self.path)
        connection = http.client.HTTPConnection(*self.server.target, timeout=30)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection", "keep-alive")}
        connection.request(self.command, self.path, body, headers)
        answer = connection.getresponse()
        data = answer.read()
        if self.server.weak:
            data = re.sub(rb'getetag>"', b'getetag>W/"', data)
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() in ("content-length", "connection", "transfer-encoding", "date", "server"):
                continue
            if name.lower() == "etag":
                if self.command == "PUT" and self.server.bare_put:
                    continue
                if self.server.weak and not value.startswith("W/"):
                    value = "W/" + value
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        connection.close()

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_OPTIONS = do_MKCALENDAR = relay


def through_relay(server, root, phone):
    """A 412 race, PUTs answered without an ETag, and weak ETags everywhere."""
    print("--- what Radicale never does, through a relay", flush=True)
    target = ("127.0.0.1", int(server.url.rsplit(":", 1)[1].strip("/")))
    relay = Relay(target)
    try:
        cases = [
            ("the phone edits an event between the listing and its DELETE",
             {"race": True}, [XMAS, ("3/3/2027", "Dentist moved", "10:00")],
             [ev(XMAS), ("3/3/2027", "Dentist moved")]),
            ("PUTs answered without an ETag", {"bare_put": True}, [XMAS, ("6/6/2026", "Picnic", "")],
             [ev(XMAS), ("6/6/2026", "Picnic")]),
            ("weak ETags everywhere", {"weak": True}, [XMAS, ("6/6/2026", "Picnic", "")],
             [ev(XMAS), ("6/6/2026", "Picnic")]),
        ]
        for i, (name, how, diary_after, server_after) in enumerate(cases):
            print("--- " + name, flush=True)
            d = Diary(root, "relay%d" % i)
            cal = phone.make_calendar(name="relay%d" % i, cal_id="relay%d" % i)
            for e in START:
                d.run("add", *e)
            check(d.sync("--setup", relay.url + str(cal.url).split("/", 3)[3]).returncode == 0, name + ": set up")
            relay.weak = how.get("weak", False)
            relay.bare_put = how.get("bare_put", False)
            check(d.sync().returncode == 0, name + ": the first sync")
            d.run("remove", "3/3/2027", "Dentist")
            if how.get("race"):
                relay.race = lambda path: phone_edit(cal, "Dentist", "Dentist moved")
            else:
                d.run("add", "6/6/2026", "Picnic")
            r = d.sync()
            check(r.returncode == 0, name + ": synced")
            deletes = [l for l in requests(r) if l.startswith("request: DELETE")]
            if how.get("race"):
                check(relay.race is None and len(deletes) == 1, name + ": the race was run, the DELETE refused once")
            if how.get("bare_put"):
                check(any(l.startswith("request: GET") for l in requests(r)), name + ": the PUT's ETag asked by GET")
            if how.get("weak"):
                check(len(deletes) == 4, name + ": three DELETEs refused for their weak ETag, then one without "
                      "(%d sent)" % len(deletes))
            check(d.entries() == sorted(diary_after), name + ": the diary holds " + str(d.entries()))
            check(server_events(cal) == sorted(server_after), name + ": the server holds " + str(server_events(cal)))
            settled(d, cal, name)
    finally:
        relay.shutdown()
        relay.server_close()


def main():
    global caldav
    try:
        import caldav
    except ImportError:
        print("python3-caldav is not installed (scripts/setup.sh installs it)")
        return 77
    root = tempfile.mkdtemp(prefix="quorb-sync-")
    try:
        with Radicale(os.path.join(root, "server"), {USER: PASSWORD, BOB[0]: BOB[1]}) as server:
            phone = caldav.DAVClient(url=server.url, username=USER, password=PASSWORD).principal()
            only = os.environ.get("SYNC_TEST_ONLY", "")
            for part in (two_way_table, no_change, lost_state, cut_everywhere, at_once, refusals, set_ups, through_relay):
                if not only or only == part.__name__:
                    part(server, root, phone)
    except RadicaleMissing as e:
        print(e)
        return 77
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
