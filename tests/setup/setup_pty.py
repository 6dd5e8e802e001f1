"""qbote-setup on a pty, its output rendered by an independent terminal model (pyte), for the
tests of the program in a real terminal. Every wait has a deadline."""

import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pyterm import PcByteStream, PcScreen, set_winsize  # noqa: E402

BIN = os.environ.get("QBOTE_BIN_DIR", "build")
SETUP = os.path.join(BIN, "qbote-setup")
MKBBS = os.path.join(BIN, "qbote-mkbbs")
DEADLINE = 15.0

F10 = b"\x1b[21~"
ENTER = b"\r"


def take_terminal():
    """In the child, after its new session: the pty on stdin becomes its controlling
    terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Terminal:
    """qbote-setup on a pty of `rows` x `cols`, in a session of its own; with `controlling`
    the pty is its controlling terminal (so that resizing it sends SIGWINCH)."""

    def __init__(self, cwd, env, rows=25, cols=80, controlling=False):
        self.master, slave = pty.openpty()
        set_winsize(slave, rows, cols)
        self.proc = subprocess.Popen([SETUP], cwd=cwd, env=env, stdin=slave, stdout=slave,
                                     stderr=slave, start_new_session=True, close_fds=True,
                                     preexec_fn=take_terminal if controlling else None)
        os.close(slave)
        self.screen = PcScreen(cols, rows)
        self.stream = PcByteStream(self.screen)
        self.raw = b""
        self.code = None

    def pump(self, timeout):
        """Renders what the program wrote (waiting at most `timeout`); False once the
        program has closed the terminal and everything it wrote is read."""
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: the program has closed the terminal
            data = b""
        if not data:
            self.poll_exit(0.05)
            return False
        self.raw += data
        self.stream.feed(data)
        return True

    def poll_exit(self, timeout):
        try:
            self.code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pass

    def resize(self, rows, cols):
        self.screen.resize(rows, cols)
        set_winsize(self.master, rows, cols)

    def rows(self):
        return self.screen.display

    def has(self, needle):
        return any(needle in row for row in self.rows())

    def wait_for(self, needle, gone=False):
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            if self.has(needle) != gone:
                return
            if self.code is not None:
                break
            self.pump(0.1)
        raise AssertionError("waiting for %r%s; screen:\n%s" %
                             (needle, " to go" if gone else "", "\n".join(self.rows())))

    def send(self, data):
        os.write(self.master, data)

    def wait_exit(self):
        """The program's exit code, once everything it wrote is rendered."""
        end = time.monotonic() + DEADLINE
        while self.code is None and time.monotonic() < end:
            self.pump(0.1)
            self.poll_exit(0)
        if self.code is None:
            raise AssertionError("qbote-setup did not end; screen:\n" + "\n".join(self.rows()))
        while time.monotonic() < end and self.pump(end - time.monotonic()):
            pass
        return self.code

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None


class SetupCase(unittest.TestCase):
    """A fresh configuration directory (cwd) and an RA directory whose LANGUAGE.RA holds
    LANGUAGES; env is what the program gets (RA set, LANG=C)."""

    LANGUAGES = ["Deutsch"]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qbs", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.cwd = os.path.join(self.dir, "cfg")
        self.ra = os.path.join(self.dir, "ra")
        os.mkdir(self.cwd)
        os.mkdir(self.ra)
        cmd = [MKBBS, "--dir", self.ra]
        for i, name in enumerate(self.LANGUAGES):
            cmd += ["language"] + (["--new"] if i == 0 else []) + ["--name", name]
        subprocess.run(cmd, check=True)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
                    "HOME": self.dir, "LANG": "C", "RA": self.ra}
