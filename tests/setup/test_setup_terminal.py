"""qbote-setup and the terminal it runs in: a terminal type it cannot use, a terminal below
80x25 that is enlarged later, and a cursor key whose ESC arrives on its own (as over ssh).

The program runs on a pty that is its controlling terminal (so that resizing it sends
SIGWINCH), its output is rendered by an independent terminal model (pyte). Every wait has a
deadline; every process started here is ended here.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import pyte

BIN = os.environ.get("QBOTE_BIN_DIR", "build")
SETUP = os.path.join(BIN, "qbote-setup")
MKBBS = os.path.join(BIN, "qbote-mkbbs")
DEADLINE = 15.0

F10 = b"\x1b[21~"
ENTER = b"\r"


class Screen(pyte.Screen):
    """pyte's screen, tolerant of the private-mode forms of CSI r that ncurses sends."""

    def set_margins(self, *args, **kwargs):
        if kwargs.get("private"):
            return
        super().set_margins(*args)


def set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def take_terminal():
    """In the child, after its new session: the pty on stdin becomes its controlling
    terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Terminal:
    def __init__(self, cwd, env, rows=25, cols=80):
        self.master, slave = pty.openpty()
        set_size(slave, rows, cols)
        self.proc = subprocess.Popen([SETUP], cwd=cwd, env=env, stdin=slave, stdout=slave,
                                     stderr=slave, start_new_session=True, close_fds=True,
                                     preexec_fn=take_terminal)
        os.close(slave)
        self.screen = Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.code = None

    def pump(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: the program has closed the terminal
            data = b""
        if not data:
            self.poll_exit(0.05)
            return
        self.raw += data
        self.stream.feed(data)

    def poll_exit(self, timeout):
        try:
            self.code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pass

    def resize(self, rows, cols):
        self.screen.resize(rows, cols)
        set_size(self.master, rows, cols)

    def has(self, needle):
        return any(needle in row for row in self.screen.display)

    def wait_for(self, needle, gone=False):
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            if self.has(needle) != gone:
                return
            if self.code is not None:
                break
            self.pump(0.1)
        raise AssertionError("waiting for %r%s; screen:\n%s" %
                             (needle, " to go" if gone else "", "\n".join(self.screen.display)))

    def send(self, data):
        os.write(self.master, data)

    def wait_exit(self):
        end = time.monotonic() + DEADLINE
        while self.code is None and time.monotonic() < end:
            self.pump(0.1)
            self.poll_exit(0)
        if self.code is None:
            raise AssertionError("qbote-setup did not end; screen:\n" +
                                 "\n".join(self.screen.display))
        self.pump(0)
        return self.code

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)


class SetupAndItsTerminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qbs", dir="/tmp")
        self.cwd = os.path.join(self.dir, "cfg")
        self.ra = os.path.join(self.dir, "ra")
        os.mkdir(self.cwd)
        os.mkdir(self.ra)
        subprocess.run([MKBBS, "--dir", self.ra, "language", "--new", "--name", "Deutsch"],
                       check=True)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
                    "HOME": self.dir, "LANG": "C", "RA": self.ra}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def past_the_first_boxes(self, t):
        t.wait_for("Setup für QUIRLBOTE")
        t.send(ENTER)
        t.wait_for("Keine Konfigurations-Datei gefunden.")
        t.send(ENTER)
        t.wait_for("Keine Konfigurations-Datei", gone=True)

    def test_an_unknown_terminal_type_is_named(self):
        env = dict(self.env, TERM="qbote-no-such-terminal")
        t = Terminal(self.cwd, env)
        try:
            self.assertEqual(t.wait_exit(), 1)
        finally:
            t.close()
        out = t.raw.decode("utf-8", "replace")
        self.assertIn('unknown terminal type "qbote-no-such-terminal"', out)
        self.assertNotIn("needs a terminal", out)

    def test_a_small_terminal_gets_a_message_until_it_is_enlarged(self):
        t = Terminal(self.cwd, self.env, rows=20, cols=60)
        try:
            t.wait_for("at least 80x25")
            self.assertFalse(t.has("Setup für QUIRLBOTE"))
            t.resize(25, 80)
            # The whole screen at once, without a key: SETUP is waiting for one.
            t.wait_for("Setup für QUIRLBOTE")
            t.wait_for("at least 80x25", gone=True)
            self.past_the_first_boxes(t)
            t.send(b"\x1bx")  # Alt-X: nothing changed, SETUP ends
            self.assertEqual(t.wait_exit(), 0)
        finally:
            t.close()

    def test_a_cursor_key_split_after_its_esc_is_still_the_key(self):
        t = Terminal(self.cwd, self.env)
        try:
            self.past_the_first_boxes(t)
            t.send(F10)
            t.wait_for("Beenden")
            t.send(b"t")
            t.wait_for("Fehler-Timeout")
            t.wait_for("  30  ")
            # Right, its ESC in a packet of its own 150 ms before the rest: one key, which
            # steps the field, and the dialog stays open.
            t.send(b"\x1b")
            time.sleep(0.15)
            t.send(b"[C")
            t.wait_for("  31  ")
            self.assertTrue(t.has("Fehler-Timeout"))
            # A lone ESC still cancels the dialog.
            t.send(b"\x1b")
            t.wait_for("Fehler-Timeout", gone=True)
            t.send(b"\x1bx")
            self.assertEqual(t.wait_exit(), 0)
        finally:
            t.close()


if __name__ == "__main__":
    unittest.main()
