"""The demo as a person uses it: scripts/demo.sh starts its tmux session (detached, on a tmux
server of the test's own), the test presses keys in the callers' panes with `tmux send-keys`
and reads every pane with `tmux capture-pane`: line 1's caller sees the selection screen
(in English, the caller's language), Enter on START opens the chat, lines 2 and 3 call in and
join, typed text (umlauts too) appears on the other callers' and the local screens, Alt-X on
a local screen ends every door (each caller sees the end text of its own language), and the
kill command the script prints ends the session and everything in it. With --standalone the
same three lines run from DOOR32.SYS alone: line 1's caller waits alone in the chat, the
others join, leave and call in again.
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

SRC = os.environ.get("QBOTE_SOURCE_DIR",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BIN = os.environ.get("QBOTE_BIN_DIR", os.path.join(SRC, "build"))
DEMO = os.path.join(SRC, "scripts", "demo.sh")
DEADLINE = 20.0
SESSION = "qbote-demo"


def demo_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("QBOTE_") and k != "TMUX"}
    env.update(QBOTE_BIN_DIR=BIN, TERM=os.environ.get("TERM") or "xterm", LANG="C.UTF-8",
               LC_ALL="C.UTF-8")
    return env


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed: the demo needs it")
@unittest.skipUnless(os.path.exists(os.path.join(BIN, "qbote")), "qbote is not built")
class Demo(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qd", dir="/tmp")
        self.socket = "qbote-test-" + uuid.uuid4().hex[:12]

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)
        socket = os.path.join(os.environ.get("TMUX_TMPDIR") or "/tmp", "tmux-%d" % os.getuid(),
                              self.socket)
        if os.path.exists(socket):
            os.remove(socket)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                              text=True, check=check, env=demo_env())

    def pane(self, target):
        return self.tmux("capture-pane", "-p", "-t", "=%s:%s" % (SESSION, target)).stdout

    def keys(self, target, *keys, literal=False):
        self.tmux("send-keys", "-t", "=%s:%s" % (SESSION, target),
                  *(["-l"] if literal else []), *keys)

    def wait_for(self, targets, text):
        end = time.monotonic() + DEADLINE
        while True:
            screens = {t: self.pane(t) for t in targets}
            if all(text in s for s in screens.values()):
                return
            if time.monotonic() > end:
                shown = "\n".join("---- %s ----\n%s" % kv for kv in screens.items())
                self.fail("timed out waiting for %r\n%s" % (text, shown))
            time.sleep(0.1)

    def start(self, *options):
        out = subprocess.run(["bash", DEMO, "--detached", "--socket", self.socket, *options,
                              self.dir],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=60, env=demo_env())
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return out.stdout

    def test_three_lines_chat(self):
        printed = self.start()
        kill = "tmux -L %s kill-session -t %s" % (self.socket, SESSION)
        self.assertIn("To leave the demo:  " + kill + "\n", printed)
        self.assertIn("tmux -L %s attach -t %s" % (self.socket, SESSION), printed)

        # The sample BBS: the shared key is private, every language has its screen files.
        key = os.path.join(self.dir, "net.key")
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        with open(key) as f:
            self.assertRegex(f.read(), r"^[0-9a-f]{64}\n$")
        for lang in ("de", "en"):
            for name in ("NEEDANSI", "NOUSER", "NOTASK"):
                for ext in (".ASC", ".ANS", ".AVT"):
                    self.assertTrue(os.path.isfile(
                        os.path.join(self.dir, "ra", "txt", lang, name + ext)), name + ext)

        panes = self.tmux("list-panes", "-s", "-t", "=" + SESSION, "-F",
                          "#{window_index}.#{pane_index} #{pane_width}x#{pane_height}").stdout
        self.assertEqual(panes.split("\n")[:-1],
                         ["%d.%d 80x25" % (w, p) for w in (1, 2, 3) for p in (0, 1)])

        # Line 1's caller is on the selection screen in English; its local screen shows it.
        self.wait_for(["1.0", "1.1"], "Which users do you want to page ?")
        self.wait_for(["1.0", "1.1"], "START")
        self.keys("1.0", "Enter")
        self.wait_for(["1.0", "1.1"], "┌─Jane Doe─")

        # Lines 2 and 3 wait for their callers, then join the chat.
        self.wait_for(["2.0", "3.0"], "Press Enter to call in")
        self.keys("2.0", "Enter")
        self.wait_for(["1.0", "2.0", "2.1"], "┌─Erika Muster─")
        self.keys("3.0", "Enter")
        self.wait_for(["1.0", "2.0", "3.0", "3.1"], "┌─Hans Meier─")

        self.keys("2.0", "Grüß dich, Jane!", literal=True)
        self.wait_for(["1.0", "1.1", "2.0", "3.0", "3.1"], "│Grüß dich, Jane!")
        self.keys("1.0", "Hello from line 1", literal=True)
        self.wait_for(["1.0", "2.0", "2.1", "3.0"], "│Hello from line 1")

        # Alt-X on line 1's local screen ends every door; the callers wait to call in again.
        self.keys("1.1", "M-x")
        self.wait_for(["1.0"], "QUIRLBOTE was ended by the SysOp...")
        self.wait_for(["2.0", "3.0"], "QUIRLBOTE wurde vom SysOp beendet...")
        for n in (1, 2, 3):
            self.wait_for(["%d.0" % n], "[The door on line %d ended (exit code 0).]" % n)
            self.wait_for(["%d.1" % n], "Waiting for the caller")
            with open(os.path.join(self.dir, "line%d" % n, "QBOTE.LOG"), "rb") as f:
                self.assertTrue(f.read().rstrip().endswith(b"DOWN"), n)

        # The printed command ends the session and with it the tmux server.
        subprocess.run(kill, shell=True, check=True, env=demo_env())
        end = time.monotonic() + DEADLINE
        while self.tmux("list-sessions", check=False).returncode == 0:
            self.assertLess(time.monotonic(), end, "the session did not end")
            time.sleep(0.1)

    def test_standalone_three_lines_chat(self):
        printed = self.start("--standalone")
        self.assertIn("standalone door", printed)
        # Only drop files and the door's own: no RemoteAccess file anywhere.
        self.assertFalse(os.path.exists(os.path.join(self.dir, "ra")))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "net.key")))
        for n, name in ((1, "Jane Doe"), (2, "Erika Muster"), (3, "Hans Meier")):
            line = os.path.join(self.dir, "line%d" % n)
            with open(os.path.join(line, "DOOR32.SYS"), "rb") as f:
                lines = f.read().split(b"\r\n")
            self.assertEqual([lines[0], lines[1], lines[5], lines[10]],
                             [b"1", b"3", name.encode(), str(n).encode()])
            for gone in ("DOOR.SYS", "EXITINFO.BBS"):
                self.assertFalse(os.path.exists(os.path.join(line, gone)), gone)
        key = os.path.join(self.dir, "door", "QBOTE.KEY")
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        for name in ("NEEDANSI", "NOUSER", "NOTASK"):
            self.assertTrue(os.path.isfile(os.path.join(self.dir, "door", name + ".ANS")))

        # Line 1's caller has entered the door: the chat, opened alone.
        self.wait_for(["1.0", "1.1"], "┌─Jane Doe─")
        self.wait_for(["1.0"], "60 mins")
        self.wait_for(["2.0", "3.0"], "Press Enter to call in")
        self.keys("2.0", "Enter")
        self.wait_for(["1.0", "2.0", "2.1"], "┌─Erika Muster─")
        self.keys("3.0", "Enter")
        self.wait_for(["1.0", "2.0", "3.0", "3.1"], "┌─Hans Meier─")
        self.keys("3.0", "Grüß euch!", literal=True)
        self.wait_for(["1.0", "2.0", "3.0", "1.1"], "│Grüß euch!")

        # Line 3 leaves with ESC and calls in again; Alt-X then ends every door, each
        # caller seeing the end text of its language (line 1 English).
        self.keys("3.0", "Escape")
        self.wait_for(["3.0"], "[The door on line 3 ended (exit code 0).]")
        self.keys("3.0", "Enter")
        self.wait_for(["1.0", "3.0"], "┌─Hans Meier─")
        self.keys("2.1", "M-x")
        self.wait_for(["1.0"], "QUIRLBOTE was ended by the SysOp...")
        self.wait_for(["2.0", "3.0"], "QUIRLBOTE wurde vom SysOp beendet...")
        for n in (1, 2, 3):
            self.wait_for(["%d.0" % n], "[The door on line %d ended (exit code 0)." % n)
            with open(os.path.join(self.dir, "line%d" % n, "QBOTE.LOG"), "rb") as f:
                self.assertTrue(f.read().rstrip().endswith(b"DOWN"), n)
            self.assertFalse(os.path.exists(os.path.join(self.dir, "line%d" % n,
                                                         "EXITINFO.BBS")))

    def test_without_a_terminal_it_says_what_it_needs(self):
        out = subprocess.run(["bash", DEMO, "--socket", self.socket, self.dir],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=30, env=demo_env())
        self.assertEqual(out.returncode, 2)
        self.assertIn("needs a terminal", out.stderr)
        self.assertIn("bash scripts/demo.sh --detached", out.stderr)
        self.assertNotEqual(self.tmux("list-sessions", check=False).returncode, 0)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
