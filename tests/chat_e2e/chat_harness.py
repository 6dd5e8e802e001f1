"""Several real qbote processes chatting on one fixture BBS.

Every line is a qbote process started from a link in one shared door directory, with its own
start directory (DOOR.SYS, EXITINFO.BBS, QBOTE.LOG), its caller on a pty (QBOTE_COM1 names
the slave side, raw mode on both sides) and its local console on a second pty (TERM=xterm,
80x25). The test plays each caller and renders every caller's ANSI stream and every local
console's output through pyte, an independent terminal model, never through the door's own
code. The lines talk over loopback with a key file of the test's own, so tests running at
the same time never hear each other.
"""

import codecs
import os
import pty
import secrets
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pyterm import PcScreen, PcStream  # noqa: E402

BIN = os.environ.get("QBOTE_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
DEADLINE = 15.0


class Model:
    """A byte stream rendered by a PcScreen, decoded with `encoding`."""

    def __init__(self, encoding, dos):
        self.screen = PcScreen(80, 25, dos)
        self.stream = PcStream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)("replace")

    def feed(self, data):
        self.stream.feed(self.decoder.decode(data))

    def row(self, y):
        line = self.screen.buffer[y]
        return "".join(line[x].data for x in range(80))

    def rows(self, first=1, last=23):
        return [self.row(y - 1) for y in range(first, last + 1)]


def set_winsize(fd, rows, cols):
    import fcntl
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class Bbs:
    """The fixture: RA directory, NODE<n>.RA directory, door directory, the users online."""

    def __init__(self, users, sysop="Sigrid Sysop", chat_timeout=300, key=None):
        self.root = tempfile.mkdtemp(prefix="qc", dir="/tmp")
        self.ra, self.nodes, self.door = (os.path.join(self.root, d)
                                          for d in ("ra", "nodes", "door"))
        for d in (self.ra, self.nodes, self.door):
            os.makedirs(d)
        self.users = users  # [(name, line)]
        cmd = [os.path.join(BIN, "qbote-mkbbs"), "--dir", self.ra,
               "config", "--sysop", sysop, "--nodes", self.nodes + "/",
               "language", "--new", "--name", "Deutsch", "--text-path", self.ra + "/txt/"]
        first = True
        for name, line in users:
            cmd += ["useron"] + (["--new"] if first else []) + ["--name", name, "--line",
                                                                str(line)]
            first = False
        cmd += ["--dir", self.door, "qbotecfg", "--chat-timeout", str(chat_timeout)]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        os.symlink(os.path.join(BIN, "qbote"), os.path.join(self.door, "qbote"))
        self.key = os.path.join(self.root, "net.key")
        with open(os.path.join(self.root, "net.key"), "w") as f:
            f.write(key if key is not None else secrets.token_hex(32) + "\n")
        os.chmod(self.key, 0o600)
        self.lines = []

    def start(self, line, env=None):
        l = Line(self, line, env or {})
        self.lines.append(l)
        return l

    def pump(self, timeout=0.05):
        fds = {}
        for l in self.lines:
            for fd in l.fds():
                fds[fd] = l
        if not fds:
            time.sleep(timeout)
            return
        ready, _, _ = select.select(list(fds), [], [], timeout)
        for fd in ready:
            fds[fd].read(fd)

    def wait_for(self, what, predicate, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while not predicate():
            if time.monotonic() > end:
                raise AssertionError("timed out waiting for " + what + "\n" + self.report())
            self.pump()

    def settle(self, seconds=0.3):
        """Reads everything the doors write for a while (for checks that nothing changes)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.02)

    def node_file(self, line):
        return os.path.join(self.nodes, "NODE%d.RA" % line)

    def report(self):
        return "\n".join(l.report() for l in self.lines)

    def close(self):
        for l in self.lines:
            l.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Line:
    def __init__(self, bbs, line, extra_env):
        self.bbs = bbs
        self.line = line
        self.name = next(n for n, l in bbs.users if l == line)
        self.dir = os.path.join(bbs.root, "l%d" % line)
        os.makedirs(self.dir)
        subprocess.run([os.path.join(BIN, "qbote-mkbbs"), "--dir", self.dir,
                        "exitinfo", "--name", self.name, "--ansi", "--minutes-left", "45",
                        "doorsys", "--port", "COM1:", "--line", str(line)],
                       check=True, stdout=subprocess.DEVNULL)
        self.caller_master, self.caller_slave = pty.openpty()
        tty.setraw(self.caller_master)
        tty.setraw(self.caller_slave)
        self.console_master, console_slave = pty.openpty()
        set_winsize(console_slave, 25, 80)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("QBOTE_") or k in ("QBOTE_BIN_DIR", "QBOTE_SOURCE_DIR")}
        env.update(RA=bbs.ra, QBOTE_COM1=os.ttyname(self.caller_slave), TERM="xterm",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8", QBOTE_NET_KEY=bbs.key)
        env.update(extra_env)
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self.proc = subprocess.Popen([os.path.join(bbs.door, "qbote")], cwd=self.dir, env=env,
                                     stdin=console_slave, stdout=console_slave,
                                     stderr=self.stderr, start_new_session=True)
        os.close(console_slave)
        self.caller = Model("cp437", dos=True)
        self.console = Model("utf-8", dos=False)
        self.caller_bytes = b""
        self.console_bytes = b""

    def fds(self):
        return [fd for fd in (self.caller_master, self.console_master) if fd is not None]

    def read(self, fd):
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b""
        if not data:
            if fd == self.console_master:
                os.close(self.console_master)
                self.console_master = None
            elif fd == self.caller_master:
                os.close(self.caller_master)
                self.caller_master = None
            return
        self.take(fd, data)

    def take(self, fd, data):
        """Renders `data`, read from `fd` (one of fds()), on the caller's or local screen."""
        if fd == self.caller_master:
            self.caller_bytes += data
            self.caller.feed(data)
        else:
            self.console_bytes += data
            self.console.feed(data)

    def type(self, data, pause=0.0):
        """The caller types `data` (all at once, or a byte every `pause` seconds)."""
        if pause <= 0:
            os.write(self.caller_master, data)
            return
        for i in range(len(data)):
            os.write(self.caller_master, data[i:i + 1])
            self.bbs.settle(pause)

    def sysop_keys(self, data):
        os.write(self.console_master, data)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while self.proc.poll() is None:
            if time.monotonic() > end:
                raise AssertionError("line %d did not end\n%s" % (self.line, self.report()))
            self.bbs.pump()
        self.bbs.settle(0.1)
        return self.proc.returncode

    def log(self):
        try:
            with open(os.path.join(self.dir, "QBOTE.LOG"), "rb") as f:
                return f.read().decode("cp437")
        except OSError:
            return ""

    def hang_up(self):
        if self.caller_master is not None:
            os.close(self.caller_master)
            self.caller_master = None
        if self.caller_slave is not None:
            os.close(self.caller_slave)
            self.caller_slave = None

    def report(self):
        out = ["---- line %d (%s) ----" % (self.line, "running" if self.running() else
                                           "ended %s" % self.proc.returncode)]
        out += ["caller |%s|" % r for r in self.caller.rows(1, 25)]
        out += ["local  |%s|" % r for r in self.console.rows(1, 25)]
        with open(os.path.join(self.dir, "stderr.txt"), "rb") as f:
            err = f.read()
        if err:
            out.append("stderr: " + err.decode("utf-8", "replace"))
        out.append("log: " + self.log())
        if os.environ.get("QBOTE_DUMP_DIR"):
            with open(os.path.join(os.environ["QBOTE_DUMP_DIR"], "console%d.bin" % self.line), "wb") as f:
                f.write(self.console_bytes)
        return "\n".join(out)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.caller_master, self.console_master, self.caller_slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.caller_master = self.console_master = self.caller_slave = None
        self.stderr.close()


def window_rows(model, top, bottom, left=1, right=79):
    """The text rows inside a window frame (rows top+1 .. bottom-1, columns left+1..right-2)."""
    return [model.row(y - 1)[left:right - 2].rstrip() for y in range(top + 1, bottom)]
