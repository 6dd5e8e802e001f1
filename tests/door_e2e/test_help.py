"""qbote --help (and -h, /?) prints its help and ends with exit code 0, opening nothing.

The door is started in a complete fixture BBS, in which it would otherwise start for its
caller, with QBOTE_COM1 naming a FIFO. inotify (through ctypes, no package needed) watches
the FIFO for being opened and the door, start and RA directories for any file being opened
or created: the help must leave no such event. Each watch is first shown to work.
"""

import ctypes
import ctypes.util
import os
import select
import shutil
import struct
import subprocess
import tempfile
import unittest

BIN = os.environ.get("QBOTE_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build"))

IN_OPEN = 0x20
IN_CREATE = 0x100

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


class Inotify:
    def __init__(self):
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.names = {}

    def watch(self, path, mask):
        wd = libc.inotify_add_watch(self.fd, os.fsencode(path), mask)
        if wd < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + path)
        self.names[wd] = path

    def events(self, timeout=0.0):
        """The events waiting (after up to `timeout` seconds for the first)."""
        out = []
        if not select.select([self.fd], [], [], timeout)[0]:
            return out
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return out
            i = 0
            while i < len(data):
                wd, mask, _, length = struct.unpack_from("iIII", data, i)
                name = data[i + 16:i + 16 + length].rstrip(b"\0").decode()
                out.append((self.names.get(wd, "?"), name, mask))
                i += 16 + length

    def close(self):
        os.close(self.fd)


class Help(unittest.TestCase):

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qh", dir="/tmp")
        self.ra, self.line, self.door = (
            os.path.join(self.root, d) for d in ("ra", "line", "door"))
        for d in (self.ra, self.line, self.door):
            os.makedirs(d)
        subprocess.run([os.path.join(BIN, "qbote-mkbbs"), "--dir", self.ra, "config",
                        "--nodes", self.ra + "/", "language", "--new", "--name", "Deutsch",
                        "useron", "--new", "--name", "Otto", "--line", "2",
                        "exitinfo", "--dir", self.line, "--name", "Otto", "--ansi",
                        "doorsys", "--port", "COM1:", "--line", "2",
                        "qbotecfg", "--dir", self.door],
                       check=True, stdout=subprocess.DEVNULL)
        os.symlink(os.path.join(BIN, "qbote"), os.path.join(self.door, "qbote"))
        self.fifo = os.path.join(self.root, "com1")
        os.mkfifo(self.fifo)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("QBOTE_")}
        self.env.update(RA=self.ra, QBOTE_COM1=self.fifo, QBOTE_CONSOLE="none")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_help_opens_nothing_and_ends_with_0(self):
        ino = Inotify()
        try:
            ino.watch(self.fifo, IN_OPEN)
            for d in (self.ra, self.line, self.door):
                ino.watch(d, IN_OPEN | IN_CREATE)
            # The watches work: opening the FIFO and a file of each directory is seen.
            os.close(os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK))
            for d in (self.ra, self.line, self.door):
                with open(os.path.join(d, "probe"), "wb"):
                    pass
            seen = {(path, name) for path, name, _ in ino.events(5.0)}
            self.assertIn((self.fifo, ""), seen)
            for d in (self.ra, self.line, self.door):
                self.assertIn((d, "probe"), seen)
                os.unlink(os.path.join(d, "probe"))
            ino.events(0.2)

            for flag in ("--help", "-h", "/?", "--HELP", "-H"):
                with self.subTest(flag=flag):
                    p = subprocess.run([os.path.join(self.door, "qbote"), "/NODE:X", flag],
                                       cwd=self.line, env=self.env, stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=20)
                    self.assertEqual(p.returncode, 0)
                    self.assertEqual(ino.events(0.1), [])
                    out = p.stdout.decode("utf-8")
                    self.assertTrue(out.startswith("Usage: qbote "), out)
                    for text in ("/D:PATH, -D PATH", "DOOR32.SYS", "QBOTE_COM1..8", "RA ",
                                 "QBOTE_NET_KEY", "QBOTE_CONSOLE", "QBOTE_TELNET",
                                 "QBOTE_CHARSET", "QBOTE_LANGUAGE", "QBOTE_SYSOP", "mqtt://",
                                 "QBOTE_NET_USER", "QBOTE_NET_PASSWORD_FILE", "QBOTE_NET_CA",
                                 "QBOTE_NET_LINE_OFFSET"):
                        self.assertIn(text, out)
                    # Where the door looks: this start's own directories.
                    self.assertIn("door directory      " + self.door + "\n", out)
                    self.assertIn("start directory     " + self.line + "\n", out)
                    self.assertIn("RA                  " + self.ra + "\n", out)
                    self.assertEqual(p.stderr, b"")
            self.assertEqual(sorted(os.listdir(self.door)), ["QBOTE.CFG", "qbote"])
            self.assertNotIn("QBOTE.LOG", os.listdir(self.line))
        finally:
            ino.close()

    def test_help_without_ra_names_it_unset(self):
        env = {k: v for k, v in self.env.items() if k != "RA"}
        p = subprocess.run([os.path.join(self.door, "qbote"), "-h"], cwd=self.line, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        self.assertEqual(p.returncode, 0)
        self.assertIn("RA                  (not set)\n", p.stdout.decode("utf-8"))


if __name__ == "__main__":
    # Exits 77 (skipped in CTest) when every test was skipped, naming each skip.
    import os as _os
    import sys as _sys
    _sys.path.insert(0, _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
