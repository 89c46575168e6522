"""What Radicale never does, from a small server of Python's http.server on
127.0.0.1: a sync-collection cut short (507) over two pages, a token it
refuses, one cut short that never moves its token, redirects to another
host and in a loop, a 503 with Retry-After, and an answer that never comes
(the per-request time-out). caldav_probe is the client; each case checks
its output. The server runs in this process, on a port of its own.
"""

import http.server
import os
import subprocess
import sys
import threading

PROBE = os.environ["CALDAV_PROBE"]
failures = []

MULTI = '<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">%s<d:sync-token>%s</d:sync-token></d:multistatus>'
CHANGED = ('<d:response><d:href>/cal/%s</d:href><d:propstat><d:prop><d:getetag>"%s"</d:getetag></d:prop>'
           '<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>')
GONE = '<d:response><d:href>/cal/%s</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>'
CUT = '<d:response><d:href>/cal/</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>'

# The sync-collection pages by the token asked from: (status, body).
PAGES = {
    "": (207, MULTI % (CHANGED % ("a.ics", "a1") + CHANGED % ("b.ics", "b1") + CUT, "t1")),
    # b.ics, changed on the first page, is removed on the second: removed wins.
    "t1": (207, MULTI % (GONE % "b.ics" + CHANGED % ("c.ics", "c1") + CHANGED % ("a.ics", "a2"), "t2")),
    "stuck": (207, MULTI % (CUT, "stuck")),
    "old": (403, '<?xml version="1.0"?><d:error xmlns:d="DAV:"><d:valid-sync-token/></d:error>'),
}


class Stub(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body="", headers=()):
        data = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except BrokenPipeError:
            pass  # the client that timed out on purpose

    def do_PROPFIND(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        port = self.server.server_address[1]
        if self.path == "/elsewhere/":
            self.answer(301, headers=[("Location", "http://localhost:%d/" % port)])
        elif self.path.startswith("/loop"):
            self.answer(302, headers=[("Location", "/loop%d" % (len(self.path)))])
        elif self.path == "/busy/":
            self.answer(503, headers=[("Retry-After", "120")])
        elif self.path == "/slow/":
            self.server.release.wait(10)
            self.answer(404)
        else:
            self.answer(404)

    def do_REPORT(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        start = body.find("<d:sync-token>")
        token = body[start + 14:body.find("</d:sync-token>")] if start >= 0 else ""
        status, text = PAGES.get(token, (500, ""))
        self.answer(status, text)


def probe(*args, seconds=None):
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    if seconds:
        env["QUORB_PROBE_REQUEST_SECONDS"] = str(seconds)
    run = subprocess.run([PROBE] + list(args), env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, timeout=60)
    return run.returncode, run.stdout


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stub)
    server.release = threading.Event()
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    cal = base + "cal/"
    cases = [
        ("a listing cut short is followed to its end", ["changes", cal, "-"], 0,
         ["changed %sa.ics \"a2\"" % cal, "changed %sc.ics \"c1\"" % cal, "removed %sb.ics" % cal,
          "token t2", "requests: 2"],
         ["changed %sb.ics" % cal, "changed %sa.ics \"a1\"" % cal]),
        ("a refused token says to list everything", ["changes", cal, "old"], 1,
         ["token refused", "(403)"], ["changed"]),
        ("a listing cut short that never moves its token ends", ["changes", cal, "stuck"], 1,
         ["cut its list of changes short without a new sync token"], []),
        ("a redirect to another host is not followed", ["discover", base + "elsewhere/"], 1,
         ["not followed", "http://localhost:"], []),
        ("redirects in a loop end", ["discover", base + "loop/"], 1, ["more than 5 redirects"], []),
        ("a busy server's wait is named", ["discover", base + "busy/"], 1,
         ["the server is busy; it asks to wait 120 seconds (503)"], []),
    ]
    for name, args, status, wanted, unwanted in cases:
        code, out = probe(*args)
        ok = code == status and all(w in out for w in wanted) and not any(u in out for u in unwanted)
        print(("ok: " if ok else "FAIL: ") + name)
        if not ok:
            print(out)
            failures.append(name)

    code, out = probe("discover", base + "slow/", seconds=1)
    server.release.set()
    ok = code == 1 and "timed out" in out.lower()
    print(("ok: " if ok else "FAIL: ") + "a server that never answers is given up after the request's time-out")
    if not ok:
        print(out)
        failures.append("time-out")
    server.shutdown()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
