"""minicom as the caller's terminal program, on the door's serial line.

The caller's line is a pty: the door takes its master side as QBOTE_COM1=fd:N (DOOR.SYS
says "COM1:"), minicom opens the slave side with -D, in a tmux pane of a tmux server of the
test's own in a UTF-8 locale, with -o and a configuration of its own (no modem init or reset
strings, no status line). QBOTE_CHARSET is left at its default (auto for this ANSI caller):
the door asks the terminal where its cursor stands after EF BB BF, and minicom's own VT100
emulation answers ESC[6n (with column 4 as a CP437 terminal, column 2 as a UTF-8 one), so
the door decides by minicom's report, not by the half second without one. A second line (a
pty caller with the plain settings, read through pyte) is the other side of the chat.

  - a CP437 terminal, minicom behind luit -encoding CP437 (minicom in the C locale with -8,
    passing the line's bytes as they are; where the luit installed cannot do CP437, the
    tests' stand-in for it): detected as CP437; its screen shows what the local screen
    shows, frames and umlauts, and its typed umlauts arrive on the other line as CP437;
  - minicom in UTF-8: detected as UTF-8, which only minicom's report can tell the door (the
    umlauts on its screen are UTF-8), and its typed umlauts arrive as CP437. Its screen is
    not compared: minicom 2.8 garbles a UTF-8 character split over two of its reads.

minicom opens its device again by name once the line hangs up, and would then read the bytes
of whatever pty is made later under that name (another test's caller line): the line keeps
its own end of the pty open until minicom is gone, and a third test checks that a pty made
after the door ended has no second reader.

minicom's own conversion (-R CP437) is no CP437 terminal for these tests: minicom 2.8 drops
characters of a read of 128 bytes or more (a frame's row), and sends the keys in the
locale's UTF-8.
"""

import os
import pty
import select
import shutil
import signal
import stat
import sys
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "chat_e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from chat_harness import DEADLINE, Bbs, Line  # noqa: E402
from test_caller_clients import SRC, Tmux, luit_knows_cp437  # noqa: E402
import test_caller_clients  # noqa: E402

MINICOM = shutil.which("minicom")
TMUX = shutil.which("tmux")

# minicom's configuration: the line as it is (no modem strings sent, no flow control, no
# carrier expected) and every row of the pane for the terminal.
MINIRC = """pu port             /dev/null
pu baudrate         38400
pu bits             8
pu parity           N
pu stopbits         1
pu minit
pu mreset
pu mhangup
pu rtscts           No
pu xonxoff          No
pu hasdcd           No
pu statusline       disabled
"""


def slave_holders(device_number):
    """The processes other than this one with the pty slave `device_number` open."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            fds = os.listdir("/proc/%s/fd" % entry)
        except OSError:
            continue
        for fd in fds:
            try:
                st = os.stat("/proc/%s/fd/%s" % (entry, fd))
            except OSError:
                continue
            if stat.S_ISCHR(st.st_mode) and st.st_rdev == device_number:
                pids.append(int(entry))
                break
    return pids


class MinicomLine(Line):
    """A line whose caller is minicom in a tmux pane, on the slave side of the pty whose
    master the door takes as QBOTE_COM1=fd:N. `command` is the pane's command with
    %(minicom)s for minicom's own command line."""

    def __init__(self, bbs, line, command, env):
        master, slave = pty.openpty()
        tty.setraw(master)
        home = os.path.join(bbs.root, "minicom%d" % line)
        os.makedirs(home)
        with open(os.path.join(home, ".minirc.dfl"), "w") as f:
            f.write(MINIRC)
        minicom = "%s -o -D %s" % (MINICOM, os.ttyname(slave))
        tmux_env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        tmux_env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm", HOME=home)
        self.pass_fds = (master,)
        env = dict(env, QBOTE_COM1="fd:%d" % master)
        self.device = os.ttyname(slave)
        self.device_number = os.fstat(slave).st_rdev
        # The master stays open here until minicom is gone (end_minicom): minicom opens its
        # device again by name once the line hangs up, and a pty made meanwhile under the
        # freed number (another test's caller line) would get minicom as a second reader,
        # which takes the bytes its caller types.
        self.pinned_master = master
        self.tmux = None
        try:
            self.tmux = Tmux(command % dict(minicom=minicom), tmux_env)
            # minicom reads the line once its greeting is on the screen; the door's question
            # must find it reading.
            bbs.wait_for("minicom's greeting", lambda: any(
                "Press CTRL-A Z" in r for r in self.tmux.rows()))
            super().__init__(bbs, line, env)
        except BaseException:
            self.end_minicom()
            raise
        finally:
            os.close(slave)
        # The pty Line opened for a caller is not used: the caller is in the pane.
        os.close(self.caller_master)
        os.close(self.caller_slave)
        self.caller_master = self.caller_slave = None

    def screen(self):
        return self.tmux.rows()

    def end_minicom(self):
        """Ends the tmux server and every process that still has the pty's slave open
        (minicom outlives the server's hang-up by seconds), then frees the pty."""
        if self.tmux:
            self.tmux.close()
            self.tmux = None
        end = time.monotonic() + DEADLINE
        while True:
            pids = slave_holders(self.device_number)
            if not pids:
                break
            if time.monotonic() > end:
                raise AssertionError("still on %s: %s" % (self.device, pids))
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.05)
        if self.pinned_master is not None:
            os.close(self.pinned_master)
            self.pinned_master = None

    def close(self):
        super().close()
        self.end_minicom()

    def report(self):
        return super().report() + "\n" + "\n".join("pane   |%s|" % r for r in self.screen())


def luit_command():
    """minicom in a CP437 terminal: behind luit -encoding CP437 (or, where the installed luit
    cannot do CP437, the tests' stand-in for it), in the C locale with -8 so that it passes
    the line's bytes to its terminal as they are and its keys to the line."""
    minicom = "env LANG=C LC_ALL=C %(minicom)s -8"
    if luit_knows_cp437():
        return "%s -encoding CP437 -- %s" % (test_caller_clients.LUIT, minicom)
    return "%s %s %s" % (sys.executable, os.path.join(SRC, "tests", "support", "cp437_term.py"),
                         minicom)


@unittest.skipUnless(MINICOM and TMUX, "needs minicom and tmux (scripts/deps.sh)")
class Minicom(unittest.TestCase):
    USERS = [("Hans Muster", 1), ("Erika Mustermann", 2)]

    def setUp(self):
        self.bbs = Bbs(self.USERS)
        self.addCleanup(self.bbs.close)

    def pane_matches_local(self, l, rows=23):
        pane = l.screen()
        local = l.console.rows(1, rows)
        return len(pane) >= rows and [p.rstrip() for p in pane[:rows]] == [
            r.rstrip() for r in local]

    def start_minicom(self, command):
        # QBOTE_CHARSET empty: its default (the harness sets the plain value otherwise).
        l = MinicomLine(self.bbs, 1, command, dict(QBOTE_CHARSET=""))
        self.bbs.lines.append(l)
        return l

    def chat_with_line2(self, l, in_chat):
        """Enter on START opens the chat in the pane; line 2 joins it; umlauts typed in
        minicom arrive on line 2 as CP437 (line 2's terminal model reads its bytes as
        CP437). `in_chat(l, name)` tells whether `name`'s window is open on line 1."""
        bbs = self.bbs
        l.tmux.keys("Enter")
        bbs.wait_for("the chat in the pane", lambda: in_chat(l, "Hans Muster"))
        bbs.wait_for("the page for line 2", lambda: os.path.exists(bbs.node_file(2)))
        bbs.remove_pages()
        other = bbs.start(2)
        bbs.wait_for("line 2's window in the pane", lambda: in_chat(l, "Erika Mustermann"))
        l.tmux.text("Grüße äöü")
        bbs.wait_for("the typed text on line 2",
                     lambda: any("Grüße äöü" in r for r in other.caller.rows()))
        bbs.wait_for("the typed text on line 2's local screen",
                     lambda: any("Grüße äöü" in r for r in other.console.rows()))
        return other

    def test_cp437_minicom_through_luit(self):
        bbs = self.bbs
        l = self.start_minicom(luit_command())
        # The pane matches the local screen only in the character set the door chose: a
        # UTF-8 umlaut or frame in a CP437 terminal shows as two or three glyphs.
        bbs.wait_for("the selection screen in the pane",
                     lambda: any("START" in r for r in l.screen()) and
                     self.pane_matches_local(l))
        other = self.chat_with_line2(l, lambda l, text: any(
            r.startswith("┌─%s─" % text) for r in l.screen()))
        bbs.wait_for("the typed text in the pane, as on the local screen",
                     lambda: any("Grüße äöü" in r for r in l.screen()) and
                     self.pane_matches_local(l))
        # Line 2's umlauts in the pane, the same as on the local screen.
        other.type("Tschüß".encode("cp437"))
        bbs.wait_for("line 2's text in the pane",
                     lambda: any("Tschüß" in r for r in l.screen()) and
                     self.pane_matches_local(l))

    def test_utf8_minicom(self):
        l = self.start_minicom("%(minicom)s")
        # CP437's ä (84h) is no UTF-8: only a door that chose UTF-8 puts it on this screen
        # (twice in the row, in case minicom loses one).
        self.bbs.wait_for("the selection screen with its umlauts in the pane", lambda: any(
            "START" in r for r in l.screen()) and any("ählen" in r for r in l.screen()))
        self.chat_with_line2(l, lambda l, text: any(
            r.startswith("┌─%s─" % text) for r in l.console.rows()))

    def test_a_pty_made_after_the_door_ended_has_no_second_reader(self):
        """minicom opens its device again by name once the line has hung up. After the door
        has ended (minicom still running), a pty made afterwards, under that name if the
        kernel gives it out, is read by its own slave alone: keys written on its master
        during the seconds minicom would need to open it arrive there whole."""
        l = self.start_minicom("%(minicom)s")
        self.bbs.wait_for("the selection screen in the pane",
                          lambda: any("START" in r for r in l.screen()))
        l.proc.kill()
        l.proc.wait()
        pairs = []
        self.addCleanup(lambda: [os.close(fd) for pair in pairs for fd in pair])

        def number(fd):
            return int(os.ttyname(fd).rsplit("/", 1)[1])

        # The kernel gives out the lowest free number: ptys below the line's are kept, so
        # that the line's own comes next once it is free.
        wanted = int(l.device.rsplit("/", 1)[1])
        end = time.monotonic() + 3.0
        while True:
            pair = pty.openpty()
            if number(pair[1]) <= wanted or time.monotonic() > end:
                pairs.append(pair)
                if number(pair[1]) == wanted or time.monotonic() > end:
                    break
            else:
                os.close(pair[0])
                os.close(pair[1])
                time.sleep(0.05)
        master, slave = pairs[-1]
        tty.setraw(master)
        tty.setraw(slave)
        end = time.monotonic() + 3.0
        k = 0
        while time.monotonic() < end:
            key = b"key%03d" % k
            k += 1
            os.write(master, key)
            got = b""
            deadline = time.monotonic() + 1.0
            while len(got) < len(key) and select.select([slave], [], [], max(
                    0.0, deadline - time.monotonic()))[0]:
                got += os.read(slave, 64)
            holders = slave_holders(os.fstat(slave).st_rdev)
            self.assertEqual((got, holders), (key, []), "another reader on " + os.ttyname(slave))
            time.sleep(0.05)

if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
