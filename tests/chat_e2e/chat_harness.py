"""Several real qbote processes chatting on one fixture BBS.

Every line is a qbote process started from a link in one shared door directory, with its own
start directory (DOOR.SYS, EXITINFO.BBS, QBOTE.LOG), its caller on a pty (QBOTE_COM1 names
the slave side, raw mode on both sides) and its local console on a second pty (TERM=xterm,
80x25). The test plays each caller and renders every caller's ANSI stream and every local
console's output through pyte, an independent terminal model, never through the door's own
code. The lines talk over loopback with a key file of the test's own, so tests running at
the same time never hear each other.
"""

import os
import pty
import secrets
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pyterm import Model, set_winsize  # noqa: E402

BIN = os.environ.get("QBOTE_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
DEADLINE = 15.0


class Bbs:
    """The fixture: RA directory, NODE<n>.RA directory, door directory, the users online."""

    def __init__(self, users, sysop="Sigrid Sysop", chat_timeout=300):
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
        # "--dir" among a command's options applies to that command: after the last useron's
        # options it would put that record into the door directory.
        cmd += ["qbotecfg", "--dir", self.door, "--chat-timeout", str(chat_timeout)]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        os.symlink(os.path.join(BIN, "qbote"), os.path.join(self.door, "qbote"))
        self.key = self.new_key("net.key")
        self.lines = []

    def start(self, line, env=None, prefix=None):
        """Starts line `line`; `prefix` is a command run in front of qbote (nsenter ...)."""
        l = Line(self, line, env or {}, prefix or [])
        self.lines.append(l)
        return l

    def pump(self, timeout=0.05):
        """Reads what is there (waiting at most `timeout`), writes what a paste has left.
        Returns the number of bytes read."""
        fds = {}
        writers = {}
        for l in self.lines:
            for fd in l.fds():
                fds[fd] = l
            if l.outgoing and l.caller_master is not None:
                writers[l.caller_master] = l
        if not fds and not writers:
            time.sleep(timeout)
            return 0
        ready, writable, _ = select.select(list(fds), list(writers), [], timeout)
        got = 0
        for fd in ready:
            got += fds[fd].read(fd)
        for fd in writable:
            writers[fd].write_some()
        return got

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

    def quiet(self, quiet=1.0, deadline=DEADLINE):
        """Reads until no line has written anything for `quiet` seconds and every paste is
        sent; fails at the deadline."""
        end = time.monotonic() + deadline
        last = time.monotonic()
        while time.monotonic() - last < quiet or any(l.outgoing for l in self.lines):
            if time.monotonic() > end:
                raise AssertionError("the lines did not settle\n" + self.report())
            if self.pump(0.05) or any(l.outgoing for l in self.lines):
                last = time.monotonic()

    def at_selection(self, l):
        """Waits until line `l`'s caller sees the selection screen and has read it."""
        self.wait_for("selection screen of line %d" % l.line,
                      lambda: any("START" in r for r in l.caller.rows()))
        # The door discards what the caller sent before the screen was drawn; a caller
        # reads the screen before pressing a key.
        self.settle(0.5)

    def enter_chat(self, l):
        """Line `l`'s caller waits for the selection screen and presses ENTER on START."""
        self.at_selection(l)
        l.type(b"\r")
        self.wait_for("line %d in the chat" % l.line,
                      lambda: frame_top(l.caller, 3, l.name))

    def remove_pages(self):
        """Removes every page message (so no line's message box opens)."""
        for _, line in self.users:
            if os.path.exists(self.node_file(line)):
                os.remove(self.node_file(line))

    def new_key(self, name):
        """A key file (mode 0600) in the fixture; lines with another one do not hear these."""
        path = os.path.join(self.root, name)
        with open(path, "w") as f:
            f.write(secrets.token_hex(32) + "\n")
        os.chmod(path, 0o600)
        return path

    def node_file(self, line):
        return os.path.join(self.nodes, "NODE%d.RA" % line)

    def report(self):
        return "\n".join(l.report() for l in self.lines)

    def close(self):
        for l in self.lines:
            l.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Line:
    # Descriptors the door inherits under their own numbers (a subclass sets them before
    # this __init__ runs, e.g. a caller's socket for QBOTE_COM1=fd:N).
    pass_fds = ()

    def __init__(self, bbs, line, extra_env, prefix=()):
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
        # The caller's line with the plain values of its settings unless the test gives
        # others: the bytes as they are.
        env.update(RA=bbs.ra, QBOTE_COM1=os.ttyname(self.caller_slave), TERM="xterm",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8", QBOTE_NET_KEY=bbs.key,
                   QBOTE_TELNET="off", QBOTE_CHARSET="cp437")
        env.update(extra_env)
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self.outgoing = b""
        self.chunk = 0
        self.proc = subprocess.Popen(list(prefix) + [os.path.join(bbs.door, "qbote")],
                                     cwd=self.dir, env=env,
                                     stdin=console_slave, stdout=console_slave,
                                     stderr=self.stderr, start_new_session=True,
                                     pass_fds=self.pass_fds)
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
            return 0
        return self.take(fd, data)

    def take(self, fd, data):
        """Renders `data`, read from `fd` (one of fds()), on the caller's or local screen;
        returns its length."""
        if fd == self.caller_master:
            self.caller_bytes += data
            self.caller.feed(data)
        else:
            self.console_bytes += data
            self.console.feed(data)
        return len(data)

    def paste(self, data, chunk=256):
        """The caller's terminal sends `data` as a paste: in writes of at most `chunk` bytes,
        each as soon as the pty takes it (Bbs.pump writes them)."""
        self.outgoing += data
        self.chunk = chunk
        os.set_blocking(self.caller_master, False)

    def write_some(self):
        try:
            n = os.write(self.caller_master, self.outgoing[:self.chunk])
        except BlockingIOError:
            return
        self.outgoing = self.outgoing[n:]

    def type(self, data):
        """The caller types `data` (all at once)."""
        os.write(self.caller_master, data)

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

    def error_lines(self):
        """The log's error lines (marker '!')."""
        return [r for r in self.log().splitlines() if r.startswith("!")]


def window_rows(model, top, bottom, left=1, right=79):
    """The text rows inside a window frame (rows top+1 .. bottom-1, columns left+1..right-2)."""
    return [model.row(y - 1)[left:right - 2].rstrip() for y in range(top + 1, bottom)]


# ---- Process figures and a network of the test's own ------------------------------------

def cpu_seconds(pid):
    """The CPU time a process has used so far (from /proc/<pid>/schedstat)."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def wakeups(pid):
    """A process's voluntary context switches so far: every wait that blocked and was woken
    counts one."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise AssertionError("no voluntary_ctxt_switches in /proc/%d/status" % pid)


def in_own_network(mark):
    """Runs this script again in a network namespace of its own (unshare -rn, loopback up),
    so the broadcasts of other programs on the host do not reach the doors, where one can be
    made; the environment variable `mark` tells the new run that it is in one. Returns
    whether this run is in one; does not return when it starts the new run."""
    if os.environ.get(mark):
        return True
    if not shutil.which("unshare") or not shutil.which("ip"):
        return False
    if subprocess.run(["unshare", "-rn", "true"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        return False
    env = dict(os.environ, **{mark: "1"})
    os.execvpe("unshare", ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                           sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


# ---- Faults: callers on sockets, a faster minute, what an ended line leaves behind --------

# EXITINFO.BBS: its size and the offsets of the fields the door writes back (16-bit words).
EXIT_SIZE, EXIT_MINUTES_USED, EXIT_MINUTES_LEFT, EXIT_STATUS_PAGE = 2363, 721, 1293, 2263


def exit_info(line):
    """The bytes of EXITINFO.BBS in a line's start directory."""
    with open(os.path.join(line.dir, "EXITINFO.BBS"), "rb") as f:
        return f.read()


def word(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def minute_soon_env(seconds=8):
    """Settings that run a door's clock so that its next minute begins about `seconds` after
    now (libfaketime shifts the clock, it does not speed it up). Every line of one test gets
    the same shift, so their datagram time stamps still agree."""
    now = time.time()
    shift = (60 - seconds - int(now) % 60) % 60
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
            "FAKETIME": "+%d" % shift, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


def session_gone(line):
    """Whether no process of the line's session is left (the door started it as a session of
    its own, so its id is the group's)."""
    try:
        os.killpg(line.proc.pid, 0)
    except ProcessLookupError:
        return True
    return False


def locks_on(path):
    """The lines of /proc/locks that hold a lock on the file at `path` (by device and inode)."""
    st = os.stat(path)
    key = " %02x:%02x:%d " % (os.major(st.st_dev), os.minor(st.st_dev), st.st_ino)
    with open("/proc/locks") as f:
        return [l for l in f if key in l]


class SocketLine(Line):
    """A line whose caller is on a socket the door inherits (QBOTE_COM1=fd:N): one end of a
    Unix socket pair (kind "unix") or of a TCP connection on loopback (kind "tcp"); the test
    plays the caller on the other end."""

    def __init__(self, bbs, line, kind="unix", extra_env=None):
        if kind == "unix":
            ours, theirs = socket.socketpair()
        else:
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            ours = socket.create_connection(listener.getsockname())
            theirs, _ = listener.accept()
            listener.close()
        self.kind = kind
        self.pass_fds = (theirs.fileno(),)
        env = dict(extra_env or {})
        env["QBOTE_COM1"] = "fd:%d" % theirs.fileno()
        super().__init__(bbs, line, env)
        theirs.close()
        # The pty that Line opened for a caller is not used.
        os.close(self.caller_master)
        os.close(self.caller_slave)
        self.caller_slave = None
        self.caller_master = ours.detach()
        self.holding = False

    def fds(self):
        return [fd for fd in Line.fds(self) if not (self.holding and fd == self.caller_master)]

    def hold_output(self):
        """Stops reading what the door sends the caller: it stays in the socket."""
        self.holding = True

    def unread(self):
        import fcntl
        return struct.unpack("i", fcntl.ioctl(self.caller_master, termios.FIONREAD,
                                              b"\0\0\0\0"))[0]

    def reset(self):
        """Drops the connection: TCP closed with linger 0 sends a reset; a Unix stream socket
        closed with unread bytes makes the door's next read fail with ECONNRESET."""
        s = socket.socket(fileno=self.caller_master)
        if self.kind == "tcp":
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
        self.caller_master = None


def start_socket_line(bbs, line, kind="unix", env=None):
    l = SocketLine(bbs, line, kind, env)
    bbs.lines.append(l)
    return l


class StartGate:
    """Holds the processes started behind it until release(), so that several start at the
    same moment: each waits (in sh, before it execs the program) for a line from a FIFO that
    the gate keeps open."""

    def __init__(self, root):
        self.path = os.path.join(root, "gate")
        os.mkfifo(self.path)
        self.fd = os.open(self.path, os.O_RDWR)
        self.count = 0

    def prefix(self):
        self.count += 1
        return ["sh", "-c", 'read _ < "$0"; exec "$@"', self.path]

    def release(self):
        os.write(self.fd, b"\n" * self.count)

    def close(self):
        os.close(self.fd)


def count_windows(model):
    """The number of window frames on a screen."""
    return sum(r.count("┌─") for r in model.rows())


def frame_top(model, row, name):
    """Whether a window frame with `name` starts on (1-based) `row`."""
    return model.row(row - 1).startswith("┌─" + name + "─")


def strip_ansi(data):
    """The printable text of a caller's byte stream: escape sequences and control bytes
    removed (CP437 decoded)."""
    import re
    text = re.sub(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[@-Z\\-_]", b"", data)
    return bytes(b for b in text if b >= 0x20 and b != 0x7F).decode("cp437")


class NetNamespaces:
    """Network namespaces of the test's own, each held by a sleeping process started with
    `unshare -n` (with a user namespace as well when not run as root). Every link and
    address made lives inside them; they vanish with their last process, so a test that dies
    leaves nothing behind. Raises Unavailable when they cannot be made here."""

    class Unavailable(Exception):
        pass

    def __init__(self):
        self.holders = []
        self.user = os.geteuid() != 0

    @staticmethod
    def _die_with_parent():
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG

    def _check(self, pid):
        own = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + 5
        while True:
            try:
                theirs = os.readlink("/proc/%d/ns/net" % pid)
            except OSError:
                theirs = None
            # The holder's own namespace, never ours: nothing is ever set up outside.
            if theirs and theirs != own:
                return
            if time.monotonic() > deadline or self.holders[-1].poll() is not None:
                raise NetNamespaces.Unavailable("unshare -n did not give a namespace")
            time.sleep(0.01)

    def add(self):
        """A new namespace (inside the first one's user namespace, if any); returns its
        index."""
        if not shutil.which("unshare") or not shutil.which("nsenter") or not shutil.which("ip"):
            raise NetNamespaces.Unavailable("unshare, nsenter or ip is missing")
        if not self.user:
            cmd = ["unshare", "-n"]
        elif not self.holders:
            cmd = ["unshare", "-Urn"]
        else:
            cmd = self.enter(0, net=False) + ["unshare", "-n"]
        try:
            p = subprocess.Popen(cmd + ["--", "sleep", "600"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 preexec_fn=self._die_with_parent)
        except OSError as e:
            raise NetNamespaces.Unavailable(str(e))
        self.holders.append(p)
        self._check(p.pid)
        return len(self.holders) - 1

    def enter(self, i, net=True):
        """The command prefix that runs a program in namespace `i`."""
        cmd = ["nsenter", "-t", str(self.holders[i].pid)]
        if self.user:
            cmd += ["-U", "--preserve-credentials"]
        return cmd + (["-n"] if net else []) + ["--"]

    def run(self, i, *args):
        r = subprocess.run(self.enter(i) + list(args), stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise NetNamespaces.Unavailable("%s: %s" % (" ".join(args),
                                                        r.stderr.decode().strip()))

    def veth(self, a, name_a, addr_a, b, name_b, addr_b):
        """Joins namespaces a and b by a veth pair with the two addresses (CIDR)."""
        for i in (a, b):
            self.run(i, "ip", "link", "set", "lo", "up")
        self.run(a, "ip", "link", "add", name_a, "type", "veth", "peer", "name", name_b,
                 "netns", str(self.holders[b].pid))
        self.run(a, "ip", "addr", "add", addr_a, "dev", name_a)
        self.run(b, "ip", "addr", "add", addr_b, "dev", name_b)
        self.run(a, "ip", "link", "set", name_a, "up")
        self.run(b, "ip", "link", "set", name_b, "up")

    def close(self):
        for p in self.holders:
            if p.poll() is None:
                p.kill()
            p.wait()
            if p.stderr:
                p.stderr.close()
        self.holders = []
