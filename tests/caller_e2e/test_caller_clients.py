"""Real terminal programs as callers, on a socket that a TCP listener handed to the door.

The test listens on a loopback port, starts Debian's telnet client in a tmux pane of a tmux
server of its own, and hands the connection it accepts to the door as QBOTE_COM1=fd:N with
QBOTE_TELNET=on (the door negotiates itself, as behind inetd or socat) and QBOTE_CHARSET
left at its default (auto: the door asks the terminal). The pane is read with
`tmux capture-pane` and typed into with `tmux send-keys`, as a person would. A second line
(a pty caller with the plain settings, read through pyte) is the other side of the chat.

  - a UTF-8 terminal (the tmux pane in a UTF-8 locale, telnet straight in it): detected as
    UTF-8; its screen shows the same characters as the door's local screen, with no byte of
    negotiation; Enter works, START pages and opens the chat, and typed umlauts arrive on
    the other line as CP437;
  - a CP437 terminal (the same telnet behind luit -encoding CP437): detected as CP437, so
    its screen too shows what the local screen shows, and its umlauts arrive as CP437;
  - a small window (a 60x20 pane): the caller reads the door's notice before the first
    screen.
"""

import importlib.util
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "chat_e2e"))
from chat_harness import DEADLINE, Bbs, Line, frame_top  # noqa: E402

TELNET = shutil.which("telnet")
TMUX = shutil.which("tmux")
LUIT = shutil.which("luit")
SRC = os.environ.get("QBOTE_SOURCE_DIR",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class Tmux:
    """A tmux server of the test's own with one pane running `command`."""

    def __init__(self, command, env, width=80, height=25):
        self.socket = "qbt-" + uuid.uuid4().hex[:12]
        self.env = env
        self.run("-f", "/dev/null", "new-session", "-d", "-s", "caller", "-x", str(width),
                 "-y", str(height), command)
        self.run("set-option", "-t", "caller", "status", "off")
        self.run("set-option", "-t", "caller", "remain-on-exit", "on")

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                              env=self.env, check=check)

    def rows(self):
        out = self.run("capture-pane", "-p", "-t", "caller").stdout.decode("utf-8", "replace")
        return out.split("\n")

    def keys(self, *keys):
        self.run("send-keys", "-t", "caller", *keys)

    def text(self, text):
        self.run("send-keys", "-t", "caller", "-l", text)

    def close(self):
        self.run("kill-server", check=False)
        # The server leaves its socket behind.
        try:
            os.unlink(os.path.join(os.environ.get("TMUX_TMPDIR") or "/tmp",
                                   "tmux-%d" % os.getuid(), self.socket))
        except OSError:
            pass


class ListenerLine(Line):
    """A line whose caller is the connection a TCP listener accepted from the client in the
    tmux pane; the door inherits it as QBOTE_COM1=fd:N."""

    def __init__(self, bbs, line, client, env, size=(80, 25)):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        tmux_env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        tmux_env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
        self.tmux = Tmux(client % dict(port=port), tmux_env, *size)
        try:
            listener.settimeout(DEADLINE)
            conn, _ = listener.accept()
        except BaseException:
            self.tmux.close()
            raise
        finally:
            listener.close()
        self.pass_fds = (conn.fileno(),)
        env = dict(env)
        env["QBOTE_COM1"] = "fd:%d" % conn.fileno()
        try:
            super().__init__(bbs, line, env)
        except BaseException:
            self.tmux.close()
            raise
        finally:
            conn.close()
        # The pty Line opened for a caller is not used: the caller is in the pane.
        os.close(self.caller_master)
        os.close(self.caller_slave)
        self.caller_master = self.caller_slave = None

    def screen(self):
        return self.tmux.rows()

    def close(self):
        super().close()
        self.tmux.close()

    def report(self):
        return super().report() + "\n" + "\n".join("pane   |%s|" % r for r in self.screen())


def luit_knows_cp437():
    """Whether the luit installed shows CP437 as UTF-8 (luit 1 of x11-utils does not): the
    demo relay's own probe."""
    if not LUIT:
        return False
    spec = importlib.util.spec_from_file_location(
        "demo_caller", os.path.join(SRC, "scripts", "demo_caller.py"))
    relay = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(relay)
    return relay.probe_luit()


def telnet_command(cp437=False):
    """The client in the pane: telnet, for a CP437 terminal behind luit -encoding CP437 (or,
    where the installed luit cannot do CP437, the tests' stand-in for it)."""
    telnet = "%s 127.0.0.1 %%(port)d" % TELNET
    if not cp437:
        return telnet
    if luit_knows_cp437():
        return "%s -encoding CP437 -- %s" % (LUIT, telnet)
    return "%s %s %s" % (sys.executable, os.path.join(SRC, "tests", "support", "cp437_term.py"),
                         telnet)


@unittest.skipUnless(TELNET and TMUX, "needs telnet and tmux (scripts/deps.sh)")
class RealClients(unittest.TestCase):
    USERS = [("Hans Muster", 1), ("Erika Mustermann", 2)]

    def setUp(self):
        self.bbs = Bbs(self.USERS)
        self.addCleanup(self.bbs.close)

    def start_caller(self, client, env=None, size=(80, 25)):
        # QBOTE_CHARSET empty: its default (the harness sets the plain value otherwise).
        settings = dict(QBOTE_TELNET="on", QBOTE_CHARSET="")
        settings.update(env or {})
        l = ListenerLine(self.bbs, 1, client, settings, size)
        self.bbs.lines.append(l)
        return l

    def pane_matches_local(self, l, rows=23):
        pane = l.screen()
        local = l.console.rows(1, rows)
        return len(pane) >= rows and [p.rstrip() for p in pane[:rows]] == [
            r.rstrip() for r in local]

    def check_session(self, l):
        bbs = self.bbs
        bbs.wait_for("the selection screen in the pane",
                     lambda: any("START" in r for r in l.screen()) and
                     self.pane_matches_local(l))
        # Nothing the door's telnet left on the screen, in no row.
        pane = "\n".join(l.screen())
        for garbage in ("\ufffd", "ÿ", "û", "ý"):
            self.assertNotIn(garbage, pane, l.report())
        # Enter on START: the chat opens, and the page for line 2 is written.
        l.tmux.keys("Enter")
        bbs.wait_for("the chat in the pane", lambda: any(
            r.startswith("┌─Hans Muster─") for r in l.screen()))
        bbs.wait_for("the page for line 2", lambda: os.path.exists(bbs.node_file(2)))
        bbs.remove_pages()
        # The other line, on a pty with the plain settings, joins the running chat.
        other = bbs.start(2)
        bbs.wait_for("line 2 in the chat", lambda: any(
            r.startswith("┌─Erika Mustermann─") for r in other.caller.rows()))
        bbs.wait_for("line 2's window in the pane", lambda: any(
            r.startswith("┌─Erika Mustermann─") for r in l.screen()))
        # Umlauts typed in the pane arrive on line 2 as CP437.
        l.tmux.text("Grüße äöü")
        # (Line 2's terminal model reads its bytes as CP437.)
        bbs.wait_for("the typed text on line 2",
                     lambda: any("Grüße äöü" in r for r in other.caller.rows()))
        bbs.wait_for("the typed text on line 2's local screen",
                     lambda: any("Grüße äöü" in r for r in other.console.rows()))
        # Line 2's text in the pane, the same as on the local screen.
        other.type("Tschüß".encode("cp437"))
        bbs.wait_for("line 2's text in the pane",
                     lambda: any("Tschüß" in r for r in l.screen()) and
                     self.pane_matches_local(l))

    def test_utf8_terminal_over_telnet(self):
        l = self.start_caller(telnet_command())
        self.check_session(l)

    def test_cp437_terminal_through_luit(self):
        l = self.start_caller(telnet_command(cp437=True))
        self.check_session(l)

    def test_small_window_gets_a_notice(self):
        l = self.start_caller(telnet_command(), size=(60, 20))
        notice = "Ihr Bildschirm ist mit 60x20 Zeichen kleiner als 80x24"
        self.bbs.wait_for("the notice", lambda: any(notice in r for r in l.screen()))
        self.bbs.wait_for("the selection screen after it",
                          lambda: any("START" in r for r in l.screen()))


if __name__ == "__main__":
    unittest.main()
