"""Helpers of the attack tests: a network namespace of the test's own, an attacker process
under an unprivileged account (attacker.py), the doors' unicast ports, screen snapshots.

The attacks flood or replay on the loopback broadcast port that every door on a host shares,
so each test runs in a network namespace of its own. Under root (as CI runs) the namespace is
made without a user namespace (`unshare -n`), so that the attacker can change to the account
nobody inside it; under any other account with one (`unshare -rn`), and the attacker then
keeps the test's account, which has no privilege either.
"""

import atexit
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ATTACKER = os.path.join(HERE, "attacker.py")


def own_network(mark):
    """Runs this script again in a network namespace of its own with loopback up (the
    environment variable `mark` tells the new run that it is in one). Returns the reason
    when none can be made here, None in the new run; does not return when it starts it."""
    if os.environ.get(mark):
        return None
    for tool in ("unshare", "ip"):
        if not shutil.which(tool):
            return tool + " is missing"
    flags = "-n" if os.geteuid() == 0 else "-rn"
    r = subprocess.run(["unshare", flags, "true"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    if r.returncode != 0:
        return "unshare %s: %s" % (flags, r.stderr.decode().strip())
    env = dict(os.environ, **{mark: "1"})
    sys.stdout.flush()
    os.execvpe("unshare", ["unshare", flags, "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                           sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


def attacker_account():
    """The account the attacker runs under: nobody under root, else the test's own."""
    if os.geteuid() != 0:
        return None
    return pwd.getpwnam("nobody")


def _drop():
    os.setsid()
    a = attacker_account()
    if a is not None:
        os.setgroups([])
        os.setgid(a.pw_gid)
        os.setuid(a.pw_uid)


class Attacker:
    """attacker.py in a process of its own under the attacker's account. Its output lines
    are collected by a thread, each with the time it was read (time.monotonic())."""

    def __init__(self, *args, stdin_text=None, program=None):
        if program is None:
            with open(ATTACKER) as f:
                program = [sys.executable, "-c", f.read()]
        self.proc = subprocess.Popen(program + [str(a) for a in args],
                                     stdin=subprocess.PIPE if stdin_text is not None
                                     else subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=_drop, cwd="/")
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if stdin_text is not None:
            self.proc.stdin.write(stdin_text.encode())
            self.proc.stdin.close()

    def _read(self):
        for raw in self.proc.stdout:
            with self.lock:
                self.lines.append((time.monotonic(), raw.decode().rstrip("\n")))

    def output(self):
        with self.lock:
            return list(self.lines)

    def wait_line(self, pred, deadline=10):
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            for _, l in self.output():
                if pred(l):
                    return l
            if self.proc.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.01)
        raise AssertionError("attacker: no such line; output %r, errors %r" % (
            self.output()[-5:], self.errors()))

    def errors(self):
        if self.proc.poll() is None:
            return ""
        return self.proc.stderr.read().decode(errors="replace")

    def wait(self, deadline=30):
        try:
            self.proc.wait(deadline)
        except subprocess.TimeoutExpired:
            self.stop()
            raise AssertionError("the attacker did not end")
        self.reader.join(5)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.reader.join(5)
        for f in (self.proc.stdout, self.proc.stderr, self.proc.stdin):
            if f:
                try:
                    f.close()
                except OSError:
                    pass


def runnable_by_attacker(path):
    """A copy of the program `path` that the attacker's account may run: the build tree can
    lie in a directory that only the test's own account may enter (mktemp -d makes 0700).
    The copy goes with the test process."""
    d = tempfile.mkdtemp(prefix="qbote-attacker-")
    atexit.register(shutil.rmtree, d, True)
    os.chmod(d, 0o755)
    copy = os.path.join(d, os.path.basename(path))
    shutil.copy(path, copy)
    os.chmod(copy, 0o755)
    return copy


def flooder(seconds, kind, *targets):
    """qbote-bench-flood under the attacker's account, sending `kind` datagrams to `targets`
    (HOST:PORT) for at most `seconds`; it says "ready" once it sends."""
    import chat_harness
    program = runnable_by_attacker(os.path.join(chat_harness.BIN, "qbote-bench-flood"))
    return Attacker(seconds, kind, *targets, program=[program])


class Capture:
    """An attacker capturing the broadcasts; every datagram is filed under the phase that
    was current when it was read (phase() switches; a phase's datagrams are those heard
    until the next switch)."""

    def __init__(self):
        self.att = Attacker("capture")
        self.att.wait_line(lambda l: l == "ready")
        self.marks = []  # (time, phase)

    def phase(self, name):
        self.marks.append((time.monotonic(), name))

    def datagrams(self, name):
        """The "<port> <hex>" lines heard during phase `name`."""
        out = []
        for t, line in self.att.output():
            if line == "ready":
                continue
            current = None
            for mt, mn in self.marks:
                if mt <= t:
                    current = mn
            if current == name:
                out.append(line)
        return out

    def stop(self):
        self.att.stop()


def replay(lines):
    """An attacker sends the captured `lines` again, from their senders' addresses; returns
    (sent, busy): how many it sent and how many it could not (their sender's port taken)."""
    a = Attacker("replay", stdin_text="".join(l + "\n" for l in lines))
    try:
        a.wait()
        out = a.wait_line(lambda l: l.startswith("sent "))
    finally:
        a.stop()
    _, sent, _, busy = out.split()
    return int(sent), int(busy)


def unicast_port(pid):
    """The loopback port of the door `pid`'s own unicast socket (from /proc)."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    with open("/proc/%d/net/udp" % pid) as f:
        next(f)
        for row in f:
            cols = row.split()
            addr, port = cols[1].split(":")
            if cols[9] in inodes and addr == "0100007F":
                return int(port, 16)
    raise AssertionError("no unicast socket of process %d" % pid)


def snapshot(lines, first=2, last=25):
    """Rows `first`..`last` of every caller's and local screen of `lines`, the minutes left
    (which the clock counts down in the status row) masked."""
    import re
    return {(l.line, side): [re.sub(r"\d+ mins", "# mins", r)
                             for r in getattr(l, side).rows(first, last)]
            for l in lines for side in ("caller", "console")}


def differences(before, after):
    """Readable differences of two snapshots."""
    out = []
    for k in before:
        for i, (a, b) in enumerate(zip(before[k], after[k])):
            if a != b:
                out.append("line %d %s row %d:\n  was |%s|\n  now |%s|" % (k[0], k[1], i + 2,
                                                                          a, b))
    return "\n".join(out)
