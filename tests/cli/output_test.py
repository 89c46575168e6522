#!/usr/bin/env python3
"""Where quorb-diary writes, on a table of targets and standard outputs.

Each row starts from a fresh folder holding a diary (data.txt and
removed.txt) and, at "out", the node the row names: nothing, a regular file,
a link to one, a FIFO with a reader, a copy of /dev/null or /dev/full made
with mknod (root only), a folder or a socket. It runs one command line with
standard output as the row says (a pipe, a log opened for appending that
holds earlier lines, /dev/full, closed, a pipe whose reader has gone) and
checks the exit status (or the signal), a part of standard error, and what
the row's place holds afterwards: the node's type and its bytes. Every row
also checks that the diary's own files are as they were and that nothing
called "-" was made.
"""
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile

BIN = os.environ.get("QUORB_DIARY_BIN")
if not BIN:
    print("skipped: QUORB_DIARY_BIN is not set")
    sys.exit(77)

FAILURES = []
RUN_SECONDS = 20  # no row waits longer, so that a fault cannot hang the test


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + what + ("" if ok else "\n  " + str(detail)))
    if not ok:
        FAILURES.append(what)


def diary(*entries):
    out = b"%d\n" % len(entries)
    for d, m, y, name, desc in entries:
        out += b"%d %d %d\n%s\n%s\n" % (d, m, y, name, desc)
    return out


DIARY = {"data.txt": diary((3, 4, 2008, b"Dentist", b"Bring the card"), (25, 12, 2008, b"Christmas", b"")),
         "removed.txt": diary((1, 1, 2001, b"older", b""))}
OLD = b"old bytes\n"
EARLIER = b"an earlier line\nand another\n"
EXPORT = "the export"  # stands for the bytes of `export csv`, read once below
SIGPIPE = "killed by SIGPIPE"
EXPORT_TO = ["export", "csv", "--output"]

# (what, node at "out", arguments ({out}, {log}, {diary} filled in), standard
#  output as, status, a part of standard error ("" when there must be none),
#  the place checked afterwards, its type, its bytes (None: not read))
# Nodes: None, ("file", bytes), ("link", bytes of its target), "fifo",
# ("chr", major, minor), "folder", "socket". Standard output: "pipe", "log"
# (appended to a file holding EARLIER), "full" (/dev/full), "closed",
# "gone" (a pipe with no reader), "gone, SIGPIPE ignored".
# Places: "out", "log", "stdout", "diary" (its own files, checked every row).
ROWS = [
    ("a regular file is replaced whole", ("file", OLD), EXPORT_TO + ["{out}"], "pipe", 0, "", "out", "file", EXPORT),
    ("a new name is made", None, EXPORT_TO + ["{out}"], "pipe", 0, "", "out", "file", EXPORT),
    ("a link to a regular file stays a link; its target gets the export", ("link", OLD), EXPORT_TO + ["{out}"], "pipe",
     0, "", "out", "link", EXPORT),
    ("- is standard output, and no file is made", None, EXPORT_TO + ["-"], "pipe", 0, "", "stdout", "pipe", EXPORT),
    ("a FIFO: its reader gets the whole export and it stays a FIFO", "fifo", EXPORT_TO + ["{out}"], "pipe", 0, "",
     "out", "fifo", EXPORT),
    ("a copy of /dev/null (1,3) is written into and stays a device", ("chr", 1, 3), EXPORT_TO + ["{out}"], "pipe", 0, "",
     "out", "chr 1,3", None),
    ("a copy of /dev/full (1,7): status 1, the reason, and it stays a device", ("chr", 1, 7), EXPORT_TO + ["{out}"],
     "pipe", 1, "cannot write {out}: No space left on device", "out", "chr 1,7", None),
    ("/dev/stdout appended to a log: its earlier lines stay", None, EXPORT_TO + ["/dev/stdout"], "log", 0, "", "log",
     "file", EARLIER + b"{EXPORT}"),
    ("/proc/self/fd/1 appended to a log: its earlier lines stay", None, EXPORT_TO + ["/proc/self/fd/1"], "log", 0, "",
     "log", "file", EARLIER + b"{EXPORT}"),
    ("the log's own name while standard output appends to it", None, EXPORT_TO + ["{log}"], "log", 0, "", "log", "file",
     EARLIER + b"{EXPORT}"),
    ("/dev/stdout into a pipe", None, EXPORT_TO + ["/dev/stdout"], "pipe", 0, "", "stdout", "pipe", EXPORT),
    ("- into /dev/full: status 1 and the reason", None, EXPORT_TO + ["-"], "full", 1,
     "cannot write standard output: No space left on device", "out", "absent", None),

    # The diary's own files, by name, by a name not yet made, by a link.
    ("data.txt is refused", None, EXPORT_TO + ["{diary}/data.txt"], "pipe", 2, "will not write {diary}/data.txt", "diary",
     "folder", None),
    ("removed.txt is refused", None, EXPORT_TO + ["{diary}/removed.txt"], "pipe", 2,
     "will not write {diary}/removed.txt", "diary", "folder", None),
    ("data.txt.lock is refused, and not made", None, EXPORT_TO + ["{diary}/data.txt.lock"], "pipe", 2,
     "will not write {diary}/data.txt.lock", "diary", "folder", None),
    ("data.txt.turn, the writers' turn, is refused and not replaced", None, EXPORT_TO + ["{diary}/data.txt.turn"],
     "pipe", 2, "will not write {diary}/data.txt.turn", "diary", "folder", None),
    ("data.txt.turn-2, the turn's other name, is refused", None, EXPORT_TO + ["{diary}/data.txt.turn-2"], "pipe", 2,
     "will not write {diary}/data.txt.turn-2", "diary", "folder", None),
    ("a link to data.txt is refused, naming data.txt", ("link to", "diary/data.txt"), EXPORT_TO + ["{out}"], "pipe", 2,
     "will not write {out}: it is the diary's own file {diary}/data.txt", "out", "link", DIARY["data.txt"]),
    ("standard output appending to data.txt is refused", None, EXPORT_TO + ["/dev/stdout"], "data.txt", 2,
     "will not write /dev/stdout", "diary", "folder", None),

    # What is neither written nor replaced.
    ("a folder is refused", "folder", EXPORT_TO + ["{out}"], "pipe", 2, "will not write {out}: it is a folder", "out",
     "folder", None),
    ("a loop of links is neither followed nor replaced: status 1 and the reason", "loop", EXPORT_TO + ["{out}"], "pipe",
     1, "cannot write {out}: Too many levels of symbolic links", "out", "link", None),
    ("a socket is refused", "socket", EXPORT_TO + ["{out}"], "pipe", 2, "will not write {out}: it is a socket", "out",
     "socket", None),

    # Standard output checked at the end of every command.
    ("list > /dev/full: status 1 and the reason", None, ["list"], "full", 1,
     "cannot write standard output: No space left on device", "out", "absent", None),
    ("list with standard output closed: status 1 and the reason", None, ["list"], "closed", 1,
     "cannot write standard output: Bad file descriptor", "out", "absent", None),
    ("list with nothing to list and standard output closed: nothing lost, status 0", None,
     ["list", "--from", "1/1/3000"], "closed", 0, "", "out", "absent", None),
    ("--help > /dev/full: status 1", None, ["--help"], "full", 1, "cannot write standard output: No space left on device",
     "out", "absent", None),

    # A reader that has gone ends the program quietly.
    ("list into a pipe whose reader has gone", None, ["list"], "gone", SIGPIPE, "", "out", "absent", None),
    ("list into a pipe whose reader has gone, SIGPIPE ignored", None, ["list"], "gone, SIGPIPE ignored", SIGPIPE, "",
     "out", "absent", None),
    ("--output /dev/stdout into a pipe whose reader has gone, SIGPIPE ignored", None, EXPORT_TO + ["/dev/stdout"],
     "gone, SIGPIPE ignored", SIGPIPE, "", "out", "absent", None),
]


def kind_of(path):
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return "absent"
    if stat.S_ISLNK(st.st_mode):
        return "link"
    if stat.S_ISREG(st.st_mode):
        return "file"
    if stat.S_ISFIFO(st.st_mode):
        return "fifo"
    if stat.S_ISCHR(st.st_mode):
        return "chr %d,%d" % (os.major(st.st_rdev), os.minor(st.st_rdev))
    if stat.S_ISDIR(st.st_mode):
        return "folder"
    if stat.S_ISSOCK(st.st_mode):
        return "socket"
    return "other"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def diary_files(folder):
    return {name: read(os.path.join(folder, name)) for name in sorted(os.listdir(folder))}


def devices_work(work):
    """Whether mknod works here and the folder allows devices (not nodev)."""
    probe = os.path.join(work, "probe-null")
    try:
        os.mknod(probe, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        fd = os.open(probe, os.O_WRONLY)
        os.close(fd)
        return True
    except OSError as e:
        print("skipped rows: the device copies cannot be made or opened here (%s)" % e.strerror)
        return False
    finally:
        if os.path.lexists(probe):
            os.unlink(probe)


def make_node(node, out, here, keep):
    """Puts the row's node at `out`; returns a reader process for a FIFO."""
    if node is None:
        return None
    if node == "fifo":
        os.mkfifo(out)
        # The reader first, as a shell's reader would be: the writer's open
        # waits for it.
        return subprocess.Popen(["cat", out], stdout=subprocess.PIPE)
    if node == "folder":
        os.mkdir(out)
    elif node == "loop":
        os.symlink(os.path.basename(out) + ".other", out)
        os.symlink(os.path.basename(out), out + ".other")
    elif node == "socket":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(out)
        keep.append(s)
    elif node[0] == "file":
        with open(out, "wb") as f:
            f.write(node[1])
    elif node[0] == "link":
        with open(out + ".target", "wb") as f:
            f.write(node[1])
        os.symlink(os.path.basename(out) + ".target", out)
    elif node[0] == "link to":
        os.symlink(os.path.join(here, node[1]), out)
    elif node[0] == "chr":
        os.mknod(out, stat.S_IFCHR | 0o666, os.makedev(node[1], node[2]))
    return None


def run(args, stdout_as, here, log, folder):
    """Runs the program with standard output as the row says: (status or
    SIGPIPE, standard output's bytes when it was a pipe, standard error)."""
    stdout, pre, opened = subprocess.PIPE, None, []
    if stdout_as in ("log", "data.txt", "full"):
        path = {"log": log, "data.txt": os.path.join(folder, "data.txt"), "full": "/dev/full"}[stdout_as]
        if stdout_as == "log":
            with open(log, "wb") as f:
                f.write(EARLIER)
        stdout = os.open(path, os.O_WRONLY | os.O_APPEND)
        opened.append(stdout)
    elif stdout_as == "closed":
        stdout, pre = None, lambda: os.close(1)
    elif stdout_as.startswith("gone"):
        r, w = os.pipe()
        os.close(r)
        stdout = w
        opened.append(w)
        if stdout_as.endswith("ignored"):
            pre = lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    try:
        r = subprocess.run([BIN, "--diary", folder] + args, stdout=stdout, stderr=subprocess.PIPE, cwd=here,
                           timeout=RUN_SECONDS, preexec_fn=pre)
    finally:
        for fd in opened:
            os.close(fd)
    status = SIGPIPE if r.returncode == -signal.SIGPIPE else r.returncode
    return status, r.stdout, r.stderr


def main():
    work = tempfile.mkdtemp(prefix="quorb-output-")
    try:
        devices = os.geteuid() == 0 and devices_work(work)
        if os.geteuid() != 0:
            print("skipped rows: mknod needs root")
        # The bytes every export row expects, written to a plain file, which
        # the export's own tests read back with a CSV parser.
        ref = os.path.join(work, "ref")
        os.makedirs(os.path.join(ref, "diary"))
        for name, data in DIARY.items():
            with open(os.path.join(ref, "diary", name), "wb") as f:
                f.write(data)
        r = subprocess.run([BIN, "--diary", os.path.join(ref, "diary"), "export", "csv", "--output",
                            os.path.join(ref, "x.csv")], capture_output=True, timeout=RUN_SECONDS)
        export = read(os.path.join(ref, "x.csv")) if r.returncode == 0 else b""
        if b"Dentist" not in export or b"Christmas" not in export:
            check("the reference export", False, repr(r))
            sys.exit(1)
        for i, (what, node, args, stdout_as, status, err, place, kind, data) in enumerate(ROWS):
            if isinstance(node, tuple) and node[0] == "chr" and not devices:
                print("skipped: " + what)
                continue
            here = os.path.join(work, "row%d" % i)
            folder = os.path.join(here, "diary")
            out, log = os.path.join(here, "out"), os.path.join(here, "log")
            os.makedirs(folder)
            for name, content in DIARY.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(content)
            keep = []
            reader = make_node(node, out, here, keep)
            words = [a.replace("{out}", out).replace("{log}", log).replace("{diary}", folder) for a in args]
            problems = []
            try:
                got_status, got_out, got_err = run(words, stdout_as, here, log, folder)
            except subprocess.TimeoutExpired:
                got_status, got_out, got_err = "no end in %d seconds" % RUN_SECONDS, b"", b""
            if reader:
                try:
                    fifo_bytes = reader.communicate(timeout=RUN_SECONDS)[0]
                except subprocess.TimeoutExpired:
                    reader.kill()
                    fifo_bytes = reader.communicate()[0]
                    problems.append("the FIFO's reader got no end of file")
            for s in keep:
                s.close()

            want_err = err.replace("{out}", out).replace("{diary}", folder)
            text = got_err.decode("utf-8", "replace")
            if got_status != status:
                problems.append("status %r, not %r" % (got_status, status))
            if want_err and want_err not in text:
                problems.append("standard error %r does not hold %r" % (text, want_err))
            if not want_err and got_err:
                problems.append("standard error %r, not empty" % text)
            want = export if data == EXPORT else data
            if isinstance(want, bytes):
                want = want.replace(b"{EXPORT}", export)
            where = {"out": out, "log": log, "diary": folder}.get(place)
            got_kind = "pipe" if place == "stdout" else kind_of(where)
            if got_kind != kind:
                problems.append("%s is %s, not %s" % (place, got_kind, kind))
            if want is not None:
                if place == "stdout":
                    got = got_out
                elif kind == "fifo":
                    got = fifo_bytes
                else:
                    got = read(where) if kind in ("file", "link") else None
                if got != want:
                    problems.append("%s holds %r, not %r" % (place, got, want))
            if place != "stdout" and stdout_as == "pipe" and got_out:
                problems.append("standard output %r, not empty" % got_out)
            if diary_files(folder) != DIARY:
                problems.append("the diary's files are now %r" % diary_files(folder))
            if os.path.lexists(os.path.join(here, "-")):
                problems.append('a file called "-" was made')
            check(what, not problems, "\n  ".join(problems))

        # A real pipeline: a reader that takes one byte and goes.
        p1 = subprocess.Popen([BIN, "--diary", os.path.join(ref, "diary"), "list"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        p2 = subprocess.Popen(["head", "-c", "1"], stdin=p1.stdout, stdout=subprocess.PIPE)
        p1.stdout.close()
        head = p2.communicate(timeout=RUN_SECONDS)[0]
        err = p1.communicate(timeout=RUN_SECONDS)[1]
        check("list | head -c 1: one byte, and the program ends quietly",
              head == b"3" and err == b"" and p1.returncode in (0, -signal.SIGPIPE),
              "head got %r; status %d, standard error %r" % (head, p1.returncode, err))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    sys.exit(1 if FAILURES else 0)


main()
