"""A real CalDAV server for the tests: Debian's Radicale on 127.0.0.1.

    with Radicale(folder, users={"ann": "s3cret"}) as server:
        server.url            # "http://127.0.0.1:PORT/"
        ...

Each server has its own storage, password file and configuration under
`folder`, a free port of its own, and plain http or, given a certificate and
its key, https. It is started and waited for here, and ended by its PID, so
a test never touches a Radicale it did not start. Radicale missing is
RadicaleMissing, which a test turns into a skip (status 77).

Run alone, it starts one server, prints its base URL and serves until
standard input closes: `python3 radicale_fixture.py FOLDER [USER PASSWORD]`.
"""

import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
import ssl


class RadicaleMissing(Exception):
    pass


def free_port():
    """A port nobody listens on now; a server that then loses the race to it
    fails to start, and start() tries again on another."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificate(folder, host="127.0.0.1"):
    """A self-signed certificate for `host` made by openssl: (cert, key)."""
    cert = os.path.join(folder, "server.pem")
    key = os.path.join(folder, "server.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + host, "-addext", "subjectAltName=IP:" + host,
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Radicale:
    def __init__(self, folder, users=None, certificate=None):
        if not shutil.which("radicale"):
            raise RadicaleMissing("radicale is not installed (scripts/setup.sh installs it)")
        self.folder = folder
        self.users = users or {"ann": "s3cret"}
        self.certificate = certificate  # (cert, key) for https
        self.process = None
        self.url = None

    def _configure(self, port):
        os.makedirs(os.path.join(self.folder, "collections"), exist_ok=True)
        users = os.path.join(self.folder, "users")
        with open(users, "w") as f:
            for name, password in self.users.items():
                f.write("%s:%s\n" % (name, password))
        tls = ""
        if self.certificate:
            tls = "ssl = True\ncertificate = %s\nkey = %s\n" % self.certificate
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            f.write("[server]\nhosts = 127.0.0.1:%d\n%s\n" % (port, tls))
            # No delay after a wrong password: the tests make one on purpose.
            f.write("[auth]\ntype = htpasswd\nhtpasswd_filename = %s\n"
                    "htpasswd_encryption = plain\ndelay = 0\n\n" % users)
            f.write("[rights]\ntype = owner_only\n\n")
            f.write("[storage]\nfilesystem_folder = %s\n\n" % os.path.join(self.folder, "collections"))
            f.write("[web]\ntype = none\n\n[logging]\nlevel = warning\n")
        return config

    def _answers(self):
        context = None
        if self.certificate:
            context = ssl.create_default_context(cafile=self.certificate[0])
        try:
            urllib.request.urlopen(urllib.request.Request(self.url, method="OPTIONS"), timeout=2,
                                   context=context)
            return True
        except urllib.error.HTTPError:
            return True  # any HTTP answer means it is serving
        except (urllib.error.URLError, OSError):
            return False

    def start(self):
        for attempt in range(3):
            port = free_port()
            config = self._configure(port)
            scheme = "https" if self.certificate else "http"
            self.url = "%s://127.0.0.1:%d/" % (scheme, port)
            log = open(os.path.join(self.folder, "radicale.log"), "ab")
            # -C replaces the system's configuration files, so /etc/radicale
            # and the user's own play no part.
            self.process = subprocess.Popen(["radicale", "-C", config], stdout=log, stderr=log,
                                            stdin=subprocess.DEVNULL)
            log.close()
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.process.poll() is None:
                if self._answers():
                    return self
                time.sleep(0.05)
            self.stop()
        raise RuntimeError("radicale did not start; see " + os.path.join(self.folder, "radicale.log"))

    def stop(self):
        if self.process and self.process.poll() is None:
            os.kill(self.process.pid, 15)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, 9)
                self.process.wait()
        self.process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


if __name__ == "__main__":
    if len(sys.argv) not in (2, 4):
        sys.exit("usage: radicale_fixture.py FOLDER [USER PASSWORD]")
    users = {sys.argv[2]: sys.argv[3]} if len(sys.argv) == 4 else None
    try:
        with Radicale(sys.argv[1], users) as server:
            print(server.url, flush=True)
            sys.stdin.read()
    except RadicaleMissing as e:
        print(e)
        sys.exit(77)
