"""A door started from DOOR32.SYS, its caller on a socket inherited from the "BBS".

Each test lays out a fixture BBS (qbote-mkbbs: CONFIG.RA, LANGUAGE.RA, USERON.BBS and the
caller's EXITINFO.BBS, but no DOOR.SYS), writes a DOOR32.SYS with comm type 2 into a drop
directory of its own and starts a real qbote with `-D <directory>` or `/D:<file>`, the
caller's socket passed as the descriptor DOOR32.SYS names: one end of a socket pair, or a
TCP connection accepted on loopback. QBOTE_COM1 names a device that does not exist, so a
door that used it would fail. The test plays the caller on the other end and reads its
screen through pyte, and the door's local screen on a pty of its own through a second pyte.
With comm type 1 the handle is the pty the door runs on, whose local screen then stays in
memory. A handle that is not open, or not a socket, fails the serial step with
that handle's number in the step's error text.
"""

import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from test_caller_pty import (  # noqa: E402
    BUTTON, HI_BUTTON, HI_MARKED, ROW_ERIKA, ROW_HANS, ROW_START, USERS, PyteModel, qbote_cfg)
from pyterm import set_winsize  # noqa: E402

BIN = os.environ.get("QBOTE_BIN_DIR", os.path.join(HERE, "../../build"))
DEADLINE = 15.0
NODE = 2


def door32_text(comm, handle, node=NODE, minutes=99, emulation=1):
    lines = [str(comm), str(handle), "38400", "Test BBS 1.0", "3", "Test Caller", "Testy",
             "20", str(minutes), str(emulation), str(node)]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


class Door32Door:
    """One qbote started from DOOR32.SYS; `door_end` is the descriptor handed to it (closed
    here once the door has it)."""

    def __init__(self, door32, door_end=None, use_file=False, extra_fds=(), stdio=None,
                 console="none", console_pty=False):
        self.root = tempfile.mkdtemp(prefix="qd", dir="/tmp")
        self.ra, self.line, self.door, self.nodes, self.drop = (
            os.path.join(self.root, d) for d in ("ra", "l2", "door", "nodes", "drop"))
        for d in (self.ra, self.line, self.door, self.nodes, self.drop):
            os.makedirs(d)
        cmd = [os.path.join(BIN, "qbote-mkbbs"), "--dir", self.ra,
               "config", "--sysop", "Sysop", "--nodes", self.nodes + "/",
               "language", "--new", "--name", "Deutsch", "--text-path", self.ra + "/txt/"]
        first = True
        for name, line in USERS:
            cmd += ["useron"] + (["--new"] if first else []) + ["--name", name, "--line",
                                                                str(line)]
            first = False
        cmd += ["exitinfo", "--dir", self.line, "--name", "Test Caller", "--ansi",
                "--minutes-left", "45", "--status-page", "0"]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.door, "QBOTE.CFG"), "wb") as f:
            f.write(qbote_cfg())
        os.symlink(os.path.join(BIN, "qbote"), os.path.join(self.door, "qbote"))
        # The name in another case: the door finds it all the same.
        drop_file = os.path.join(self.drop, "door32.sys")
        with open(drop_file, "wb") as f:
            f.write(door32)
        args = ["/D:" + drop_file] if use_file else ["-D", self.drop]

        env = {k: v for k, v in os.environ.items()
               if not k.startswith("QBOTE_") or k in ("QBOTE_BIN_DIR", "QBOTE_SOURCE_DIR")}
        # The caller-line settings at their plain values (telnet off, CP437), where the door
        # has them: the test reads the door's own bytes.
        env.update(RA=self.ra, QBOTE_COM1="/nonexistent/tty", QBOTE_CONSOLE=console,
                   QBOTE_TELNET="off", QBOTE_CHARSET="cp437", TERM="xterm",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.stderr_path = os.path.join(self.root, "stderr.txt")
        fds = tuple(extra_fds) + ((door_end,) if door_end is not None else ())
        # The local console on a pty of its own, shown through a second pyte.
        self.console = self.console_master = None
        if console_pty:
            self.console_master, stdio = pty.openpty()
            set_winsize(stdio, 25, 80)
            env["QBOTE_CONSOLE"] = "auto"
            self.console = PyteModel("utf-8")
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(
                [os.path.join(self.door, "qbote")] + args, cwd=self.line, env=env,
                stdin=subprocess.DEVNULL if stdio is None else stdio,
                stdout=subprocess.DEVNULL if stdio is None else stdio, stderr=err,
                start_new_session=True, pass_fds=fds)
        if door_end is not None:
            os.close(door_end)
        if console_pty:
            os.close(stdio)
        self.caller = PyteModel("cp437", dos=True)
        self.caller_bytes = b""
        self.sock = None
        self.master = None  # the caller's side of a pty, when the line is one

    def pump(self, timeout):
        caller = self.master if self.master is not None else (
            self.sock.fileno() if self.sock is not None else None)
        fds = [fd for fd in (caller, self.console_master) if fd is not None]
        if not fds:
            time.sleep(timeout)
            return
        for fd in select.select(fds, [], [], timeout)[0]:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if fd == self.console_master:
                if not data:
                    os.close(self.console_master)
                    self.console_master = None
                else:
                    self.console.feed(data)
            elif data:
                self.caller_bytes += data
                self.caller.feed(data)

    def wait_for(self, what, predicate, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while not predicate():
            if time.monotonic() > end:
                raise AssertionError("timed out waiting for " + what + "\n" + self.report())
            self.pump(0.05)

    def wait_exit(self, deadline=DEADLINE):
        try:
            return self.proc.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise AssertionError("the door did not end\n" + self.report())

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def report(self):
        rows = ["|%s|" % self.caller.row(y) for y in range(25)]
        return "\n".join(["caller rows:"] + rows + [
            "caller bytes: %d, door %s" % (len(self.caller_bytes), "running" if
                                           self.proc.poll() is None else
                                           "ended %d" % self.proc.returncode),
            "stderr: " + self.stderr()])

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.sock is not None:
            self.sock.close()
        if self.console_master is not None:
            os.close(self.console_master)
        shutil.rmtree(self.root, ignore_errors=True)


def socket_pair():
    door_end, caller = socket.socketpair()
    return door_end.detach(), caller


def tcp_connection():
    with socket.create_server(("127.0.0.1", 0)) as server:
        caller = socket.create_connection(server.getsockname())
        accepted, _ = server.accept()
    return accepted.detach(), caller


class Door32Socket(unittest.TestCase):

    def session(self, connect, use_file):
        door_end, caller = connect()
        door = Door32Door(door32_text(2, door_end), door_end, use_file=use_file,
                          console_pty=True)
        door.sock = caller
        try:
            door.wait_for("the selection screen",
                          lambda: "START" in door.caller.row(ROW_START - 1) and
                          "Cursortasten" in door.caller.row(22))
            # The local screen is shown on the door's terminal (the caller is elsewhere), and
            # shows the selection only once the door has drawn it whole and dropped what the
            # caller typed before: keys typed from then on count.
            door.wait_for("the local screen",
                          lambda: door.console.rows(1, 23) == door.caller.rows(1, 23) and
                          door.console.attr(2, ROW_START - 1) == HI_BUTTON)
            self.assertNotIn(b"(Node", door.caller_bytes)
            self.assertIn("Hans Muster", door.caller.row(ROW_HANS - 1))
            # The caller's record comes from EXITINFO.BBS (45 minutes), not from DOOR32.SYS
            # (99).
            self.assertRegex(door.caller.row(0), r" 4[45] mins $")
            # Keys arrive: Up moves the highlight from START to the second user.
            self.assertEqual(door.caller.attr(2, ROW_START - 1), HI_BUTTON)
            caller.sendall(b"\x1b[A")
            door.wait_for("Up", lambda: door.caller.attr(2, ROW_ERIKA - 1) == HI_MARKED and
                          door.caller.attr(2, ROW_START - 1) == BUTTON)
            # Hanging up ends the door as a lost carrier; EXITINFO.BBS is written back.
            caller.close()
            door.sock = None
            self.assertEqual(door.wait_exit(), 0)
            with open(os.path.join(door.line, "QBOTE.LOG"), "rb") as f:
                log = f.read()
            self.assertIn(b"CARRIER LOST", log)
            with open(os.path.join(door.line, "EXITINFO.BBS"), "rb") as f:
                self.assertEqual(f.read()[2263], 1, "the status page 0 is written back as 1")
        finally:
            door.close()

    def test_socket_pair_with_the_directory(self):
        self.session(socket_pair, use_file=False)

    def test_accepted_tcp_connection_with_the_file(self):
        self.session(tcp_connection, use_file=True)


class Door32Tty(unittest.TestCase):
    """Comm type 1: the handle is a tty, here the pty the door runs on as its standard input
    and output (handle 0). The caller's line is then the door's own terminal, so the local
    screen stays in memory: the caller gets the door's ANSI screen and nothing of the SysOp's
    (no status rows, no ncurses)."""

    def test_serial_handle_on_the_doors_own_terminal(self):
        master, slave = pty.openpty()
        tty.setraw(master)
        door = Door32Door(door32_text(1, 0), stdio=slave, console="auto")
        os.close(slave)
        door.master = master
        try:
            door.wait_for("the selection screen",
                          lambda: "START" in door.caller.row(ROW_START - 1) and
                          "Cursortasten" in door.caller.row(22))
            self.assertNotIn(b"(Node", door.caller_bytes)
            self.assertNotIn(b"\x1b[?1049h", door.caller_bytes)  # no ncurses screen
            # Hanging up ends the door.
            os.close(master)
            door.master = None
            self.assertEqual(door.wait_exit(), 0)
        finally:
            if door.master is not None:
                os.close(door.master)
            door.close()


class Door32BadHandle(unittest.TestCase):
    """The serial step checks the handle: not open, or not of the comm type's kind."""

    def expect_failure(self, door32, handle, extra_fds=()):
        door = Door32Door(door32, extra_fds=extra_fds)
        try:
            self.assertEqual(door.wait_exit(), 0)
            err = door.stderr()
            self.assertIn("DOOR32.SYS lesen...  OK", err)
            self.assertIn("Schnittstelle initialisieren...\n\n"
                          "Die Schnittstelle %d konnte nicht initialisiert werden...\n"
                          "Ausführung nicht möglich !" % handle, err)
            self.assertFalse(os.path.exists(os.path.join(door.line, "QBOTE.LOG")))
        finally:
            door.close()

    def test_handle_not_open(self):
        self.expect_failure(door32_text(2, 250), 250)

    def test_socket_handle_that_is_a_pipe(self):
        r, w = os.pipe()
        try:
            os.set_inheritable(w, True)
            self.expect_failure(door32_text(2, w), w, extra_fds=(w,))
        finally:
            os.close(r)
            os.close(w)

    def test_serial_handle_that_is_a_socket(self):
        door_end, caller = socket_pair()
        try:
            self.expect_failure(door32_text(1, door_end), door_end, extra_fds=(door_end,))
        finally:
            os.close(door_end)
            caller.close()


if __name__ == "__main__":
    unittest.main()
