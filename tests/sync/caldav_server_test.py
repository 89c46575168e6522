"""The CalDAV client against a real Radicale, with python3-caldav as the
phone beside it.

caldav_probe (C++, the sync library) finds the calendar from the server's
bare address, makes one, writes with If-None-Match and If-Match, follows sync
tokens and removes; the phone reads the event the probe wrote and writes one
the probe then finds. A wrong password is a 401 named as such. Over HTTPS
with a certificate made here, the probe connects with it as its CA file and
is refused without it. Every server is started here on 127.0.0.1 and ended
by its PID. Status 77 (a skip) when Radicale or python3-caldav is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from radicale_fixture import Radicale, RadicaleMissing, make_certificate  # noqa: E402

PROBE = os.environ["CALDAV_PROBE"]
USER, PASSWORD, WRONG = "ann", "s3cret", "wrong-pw"
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def probe(home, *args):
    """The probe with `home` as HOME (its ~/.netrc) and no proxy in the way."""
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["HOME"] = home
    run = subprocess.run([PROBE] + list(args), env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, timeout=60)
    print(run.stdout, end="")
    check(PASSWORD not in run.stdout and WRONG not in run.stdout, "no password in the probe's output")
    return run


def netrc_home(root, name, password):
    home = os.path.join(root, name)
    os.makedirs(home)
    path = os.path.join(home, ".netrc")
    with open(path, "w") as f:
        f.write("machine 127.0.0.1 login %s password %s\n" % (USER, password))
    os.chmod(path, 0o600)
    return home


def main():
    try:
        import caldav
    except ImportError:
        print("python3-caldav is not installed (scripts/setup.sh installs it)")
        return 77
    root = tempfile.mkdtemp(prefix="quorb-caldav-")
    good = netrc_home(root, "good", PASSWORD)
    wrong = netrc_home(root, "wrong", WRONG)
    try:
        with Radicale(os.path.join(root, "plain"), {USER: PASSWORD}) as server:
            run = probe(good, "steps", server.url)
            check(run.returncode == 0, "the probe's steps against Radicale")
            calendar = [l.split(": ", 1)[1] for l in run.stdout.splitlines() if l.startswith("calendar: ")]
            if not check(len(calendar) == 1, "the probe names its calendar"):
                return 1
            calendar = calendar[0]

            phone = caldav.DAVClient(url=server.url, username=USER, password=PASSWORD)
            diary = phone.calendar(url=calendar)
            ours = diary.event_by_uid("probe-1@quorb-test")
            check("SUMMARY:Christmas Eve!" in ours.data, "the phone reads the probe's event")
            diary.save_event("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n"
                             "UID:phone-1@example.org\r\nDTSTAMP:20261218T090000Z\r\n"
                             "DTSTART:20261231T233000Z\r\nDURATION:PT1H\r\nSUMMARY:New Year\r\n"
                             "END:VEVENT\r\nEND:VCALENDAR\r\n")
            run = probe(good, "has", calendar, "phone-1@example.org")
            check(run.returncode == 0 and "SUMMARY:New Year" in run.stdout, "the probe finds the phone's event")

            run = probe(wrong, "discover", server.url)
            check(run.returncode == 1 and "the server refused the user name or password (401)" in run.stdout,
                  "a wrong password is a 401, named")

        cert, key = make_certificate(root)
        with Radicale(os.path.join(root, "tls"), {USER: PASSWORD}, certificate=(cert, key)) as server:
            run = probe(good, "discover", server.url, cert)
            check(run.returncode == 0, "https with the server's certificate as the CA file")
            run = probe(good, "discover", server.url)
            check(run.returncode == 1 and "certificate" in run.stdout.lower(),
                  "https refused without it, the certificate named")
    except RadicaleMissing as e:
        print(e)
        return 77
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
