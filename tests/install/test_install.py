"""The installed programs: `cmake --install` of the build into a fresh prefix puts the three
programs into bin/ and their manual pages into share/man/man1, the pages render without
warnings, and the installed door, started through a link in a door directory as the README
tells a sysop, takes that directory as its program directory (QBOTE.CFG read there, the
network key created there with mode 0600) and serves a caller on an inherited socket.

Every wait has a deadline; every process started here is ended here.
"""
import os
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ.get("QBOTE_BIN_DIR", "build")
CMAKE = os.environ.get("QBOTE_CMAKE") or shutil.which("cmake") or "cmake"
PROGRAMS = ["qbote", "qbote-setup", "qbote-mkbbs"]
DEADLINE = 15.0


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qbote-install-")
        cls.prefix = os.path.join(cls.tmp, "p")
        r = subprocess.run([CMAKE, "--install", BIN, "--prefix", cls.prefix],
                           capture_output=True, text=True, timeout=60)
        cls.install_output = r.stdout + r.stderr
        cls.install_rc = r.returncode

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_install_succeeds(self):
        self.assertEqual(self.install_rc, 0, self.install_output)

    def test_programs_in_bin(self):
        for p in PROGRAMS:
            with self.subTest(program=p):
                path = os.path.join(self.prefix, "bin", p)
                self.assertTrue(os.path.isfile(path), path)
                self.assertTrue(os.access(path, os.X_OK), path)

    def test_one_manual_page_a_program(self):
        man1 = os.path.join(self.prefix, "share", "man", "man1")
        self.assertEqual(sorted(os.listdir(man1)), sorted(p + ".1" for p in PROGRAMS))

    def test_manual_pages_render_without_warnings(self):
        groff = shutil.which("groff")
        if groff is None:
            self.skipTest("groff is not installed")
        for p in PROGRAMS:
            with self.subTest(page=p):
                page = os.path.join(self.prefix, "share", "man", "man1", p + ".1")
                r = subprocess.run([groff, "-man", "-ww", "-Tutf8", page], capture_output=True,
                                   timeout=30)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"", r.stderr.decode(errors="replace"))
                # Bold and underline come as overstrikes (c BS c, _ BS c): keep the characters.
                out = re.sub(".\x08", "", r.stdout.decode("utf-8", errors="replace"))
                # The page's title and its NAME line name the program.
                self.assertIn(p.upper() + "(1)", out)
                self.assertIn("NAME", out)
                self.assertIn(p + " -", out.replace("\u2010", "-").replace("\u2212", "-"))

    def test_installed_mkbbs_runs(self):
        r = subprocess.run([os.path.join(self.prefix, "bin", "qbote-mkbbs"), "--help"],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Usage: qbote-mkbbs", r.stdout)

    def test_door_through_a_link_in_the_door_directory(self):
        bindir = os.path.join(self.prefix, "bin")
        bbs = os.path.join(self.tmp, "bbs")
        door_dir = os.path.join(bbs, "qbote")
        line = os.path.join(bbs, "line2")
        os.makedirs(door_dir)
        os.symlink(os.path.join(bindir, "qbote"), os.path.join(door_dir, "qbote"))
        r = subprocess.run(
            [os.path.join(bindir, "qbote-mkbbs"),
             "--dir", door_dir, "qbotecfg",
             "config", "--dir", bbs, "--sysop", "Hans Müller", "--nodes", bbs + "/",
             "language", "--new", "--name", "Deutsch", "--text-path", bbs + "/",
             "useron", "--new", "--name", "Erika Muster", "--line", "1",
             "useron", "--name", "Otto Normal", "--line", "2",
             "exitinfo", "--dir", line, "--name", "Otto Normal", "--ansi",
             "doorsys", "--port", "COM1:", "--line", "2"],
            capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)

        caller, door_end = socket.socketpair()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("QBOTE_") and k != "RA"}
        # The BBS hands the caller's connection over as descriptor 3.
        env.update(RA=bbs, QBOTE_COM1="fd:3", PATH=bindir + ":" + env.get("PATH", ""),
                   QBOTE_TELNET="off", QBOTE_CHARSET="cp437")

        def hand_over():
            os.dup2(door_end.fileno(), 3)

        p = subprocess.Popen([os.path.join(door_dir, "qbote")], cwd=line, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, preexec_fn=hand_over, pass_fds=(3,))
        door_end.close()
        try:
            seen = b""
            end = time.monotonic() + DEADLINE
            while b"Erika Muster" not in seen and time.monotonic() < end:
                ready, _, _ = select.select([caller], [], [], 0.5)
                if ready:
                    data = caller.recv(4096)
                    if not data:
                        break
                    seen += data
            self.assertIn(b"Erika Muster", seen, seen[-400:])
            caller.close()  # the caller hangs up
            p.wait(timeout=DEADLINE)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stderr.close()
        self.assertEqual(p.returncode, 0)

        key = os.path.join(door_dir, "QBOTE.KEY")
        self.assertTrue(os.path.isfile(key), os.listdir(door_dir))
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        self.assertFalse(os.path.exists(os.path.join(bindir, "QBOTE.KEY")))
        self.assertFalse(os.path.exists(os.path.join(door_dir, "QBOTE.SEM")))
        with open(os.path.join(line, "QBOTE.LOG"), "rb") as f:
            log = f.read()
        self.assertIn(b"User: Otto Normal", log)
        self.assertTrue(log.endswith(b"DOWN\r\n\r\n"), log[-80:])


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
