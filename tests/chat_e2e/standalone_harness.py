"""Real qbote processes in standalone operation: no RA variable, no RemoteAccess file, the
drop file named on the command line.

A StandaloneBbs is only a door directory laid out by qbote-mkbbs (QBOTE.CFG, QBOTE.KEY, the
screen files) beside a link to qbote. A StandaloneLine is one call: its own start directory
holding the DOOR32.SYS that qbote-mkbbs writes (comm type 2, the handle the door inherits
under its own number, the node), the caller on the other end of a Unix socket pair or of a
TCP connection on loopback, the local console on a pty. It works in a RemoteAccess fixture
(chat_harness.Bbs) too, sharing that fixture's door directory and key, for lines of both
kinds on one network.
"""

import os
import pty
import socket
import subprocess
import tempfile

from chat_harness import BIN, Bbs, Line, Model, set_winsize

MKBBS = os.path.join(BIN, "qbote-mkbbs")


class StandaloneBbs(Bbs):
    """A door directory without a BBS: users are (name, line) as in Bbs."""

    def __init__(self, users, chat_timeout=300, error_timeout=30):
        self.root = tempfile.mkdtemp(prefix="qs", dir="/tmp")
        self.door = os.path.join(self.root, "door")
        os.makedirs(self.door)
        self.users = users
        self.ra = self.nodes = None
        subprocess.run([MKBBS, "--dir", self.door, "qbotecfg", "--chat-timeout", str(chat_timeout),
                        "--error-timeout", str(error_timeout), "key", "screens"],
                       check=True, stdout=subprocess.DEVNULL)
        os.symlink(os.path.join(BIN, "qbote"), os.path.join(self.door, "qbote"))
        # The doors find QBOTE.KEY in their directory; no QBOTE_NET_KEY is set.
        self.key = None
        self.lines = []

    def remove_pages(self):
        pass


class StandaloneLine(Line):
    """One standalone call on line `line`. `drop`: the DOOR32.SYS text to write in place of
    qbote-mkbbs's (a missing or damaged file); None writes none at all when `no_file`."""

    def __init__(self, bbs, line, kind="unix", extra_env=None, drop=None, no_file=False,
                 params=None, name=None):
        self.bbs = bbs
        self.line = line
        self.name = name or next(n for n, l in bbs.users if l == line)
        n = 1
        while os.path.exists(os.path.join(bbs.root, "s%d.%d" % (line, n))):
            n += 1
        self.dir = os.path.join(bbs.root, "s%d.%d" % (line, n))
        os.makedirs(self.dir)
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
        fd = theirs.fileno()
        self.drop_path = os.path.join(self.dir, "DOOR32.SYS")
        if drop is not None:
            with open(self.drop_path, "wb") as f:
                f.write(drop)
        elif not no_file:
            subprocess.run([MKBBS, "--dir", self.dir, "door32sys", "--comm", "2", "--handle",
                            str(fd), "--name", self.name, "--minutes-left", "45",
                            "--emulation", "1", "--node", str(line)],
                           check=True, stdout=subprocess.DEVNULL)
        self.console_master, console_slave = pty.openpty()
        set_winsize(console_slave, 25, 80)
        env = {k: v for k, v in os.environ.items()
               if k != "RA" and (not k.startswith("QBOTE_") or
                                 k in ("QBOTE_BIN_DIR", "QBOTE_SOURCE_DIR"))}
        # The plain settings of today's caller features: the test's socket speaks neither
        # telnet nor UTF-8.
        env.update(TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", QBOTE_TELNET="off",
                   QBOTE_CHARSET="cp437")
        if bbs.key:
            env["QBOTE_NET_KEY"] = bbs.key
        env.update(extra_env or {})
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self.outgoing = b""
        self.chunk = 0
        self.proc = subprocess.Popen(
            [os.path.join(bbs.door, "qbote")] + (["/D:" + self.drop_path] if params is None else params),
            cwd=self.dir, env=env, stdin=console_slave, stdout=console_slave,
            stderr=self.stderr, start_new_session=True, pass_fds=(fd,))
        os.close(console_slave)
        theirs.close()
        self.caller_master = ours.detach()
        self.caller_slave = None
        self.caller = Model("cp437", dos=True)
        self.console = Model("utf-8", dos=False)
        self.caller_bytes = b""
        self.console_bytes = b""


def start_standalone(bbs, line, **kwargs):
    l = StandaloneLine(bbs, line, **kwargs)
    bbs.lines.append(l)
    return l


def files_named(root, *names):
    """Every file below `root` with one of the names (any case)."""
    wanted = {n.upper() for n in names}
    found = []
    for d, _, files in os.walk(root):
        found += [os.path.join(d, f) for f in files if f.upper() in wanted or
                  any(f.upper().startswith(w.rstrip("*")) for w in wanted if w.endswith("*"))]
    return found

