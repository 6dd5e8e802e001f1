"""A caller on a real pty sees what the door's local screen shows.

Starts a real qbote in a fixture BBS with its caller's line on one pty (QBOTE_COM1 names the
slave side, DOOR.SYS says "COM1:") and its local console on a second pty. The test plays the
caller on the first master (raw mode) and renders both byte streams with terminal models of
its own: the caller's ANSI through pyte with the DOS rules the door relies on, the caller's
AVATAR through a small AVATAR/0 decoder, the local console (ncurses output) through pyte.
Rows 1 to 23 of both must agree, in characters and in colours. Then the caller moves and
toggles entries, starts the chat (the page messages are written), and hangs up.
"""

import os
import pty
import select
import shutil
import subprocess
import tempfile
import sys
import time
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pyterm import Model, set_winsize  # noqa: E402

BIN = os.environ.get("QBOTE_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
DEADLINE = 15.0  # seconds for anything the door is waited for

# ---- Terminal models -------------------------------------------------------------------

# PC colour number of each ANSI colour digit (ANSI 1 is red, PC 1 is blue, and so on).
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def pc_attr(ch):
    """The PC attribute of a PcScreen cell: bold or a colour of 8-15 is a bright foreground,
    blink is bit 7; the terminal's default colours count as light grey on black."""
    fg, bg = int(ch.fg), int(ch.bg)
    fg = 7 if fg < 0 else fg
    bg = 0 if bg < 0 else bg
    if ch.reverse:
        fg, bg = bg, fg
    fg_pc = PC_OF_ANSI[fg & 7] | (8 if fg >= 8 or ch.bold else 0)
    bg_pc = PC_OF_ANSI[bg & 7]
    return fg_pc | (bg_pc << 4) | (0x80 if ch.strikethrough else 0)


class PyteModel(Model):
    """A byte stream rendered by a PcScreen, with the PC attribute of each cell."""

    def attr(self, x, y):
        return pc_attr(self.screen.buffer[y][x])


def cp437(b):
    return bytes([b]).decode("cp437")


class AvatarModel:
    """An AVATAR/0 terminal of 80 x 25 PC cells: ^L clears (attribute 3 afterwards, as the
    standard has it), ^V^A attribute, ^V^B blink, ^V^C-^V^F cursor up/down/left/right,
    ^V^G clear to end of line, ^V^H row column, ^Y character count; CR, LF, BS as a terminal
    does; any other byte is a character (CP437)."""

    def __init__(self):
        self.chars = [[" "] * 80 for _ in range(25)]
        self.attrs = [[7] * 80 for _ in range(25)]
        self.x = self.y = 0
        self.a = 3
        self.pending = b""

    def _put(self, c):
        self.chars[self.y][self.x] = c
        self.attrs[self.y][self.x] = self.a
        self.x += 1
        if self.x >= 80:
            self.x = 0
            self._lf()

    def _lf(self):
        if self.y < 24:
            self.y += 1
        else:
            self.chars = self.chars[1:] + [[" "] * 80]
            self.attrs = self.attrs[1:] + [[self.a] * 80]

    def feed(self, data):
        buf = self.pending + data
        i = 0
        while i < len(buf):
            b = buf[i]
            if b == 0x16:
                if i + 1 >= len(buf):
                    break
                cmd = buf[i + 1]
                need = {1: 3, 8: 4}.get(cmd, 2)
                if i + need > len(buf):
                    break
                if cmd == 1:
                    self.a = buf[i + 2]
                elif cmd == 2:
                    self.a |= 0x80
                elif cmd == 3:
                    self.y = max(0, self.y - 1)
                elif cmd == 4:
                    self.y = min(24, self.y + 1)
                elif cmd == 5:
                    self.x = max(0, self.x - 1)
                elif cmd == 6:
                    self.x = min(79, self.x + 1)
                elif cmd == 7:
                    for x in range(self.x, 80):
                        self.chars[self.y][x] = " "
                        self.attrs[self.y][x] = self.a
                elif cmd == 8:
                    row, col = buf[i + 2], buf[i + 3]
                    if 1 <= row <= 25 and 1 <= col <= 80:
                        self.y, self.x = row - 1, col - 1
                i += need
                continue
            if b == 0x19:
                if i + 3 > len(buf):
                    break
                for _ in range(buf[i + 2]):
                    self._put(cp437(buf[i + 1]))
                i += 3
                continue
            if b == 0x0C:
                for y in range(25):
                    for x in range(80):
                        self.chars[y][x] = " "
                        self.attrs[y][x] = self.a
                self.x = self.y = 0
                self.a = 3
            elif b == 0x0D:
                self.x = 0
            elif b == 0x0A:
                self._lf()
            elif b == 0x08:
                self.x = max(0, self.x - 1)
            elif b == 0x07:
                pass
            else:
                self._put(cp437(b))
            i += 1
        self.pending = buf[i:]

    def row(self, y):
        return "".join(self.chars[y])

    def attr(self, x, y):
        return self.attrs[y][x]


# ---- The fixture BBS and the door process ----------------------------------------------

def put_text(rec, off, maxlen, text):
    b = text.encode("cp437")[:maxlen]
    rec[off] = len(b)
    rec[off + 1:off + 1 + len(b)] = b


def put16(rec, off, v):
    rec[off:off + 2] = (v & 0xFFFF).to_bytes(2, "little")


def qbote_cfg(error_timeout=30, notify_timeout=300, chat_timeout=300):
    """QBOTE.CFG: the 1790-byte header, no language records."""
    rec = bytearray(1790)
    banner = b"QUIRLBOTE Configuration-File\r\nUse SETUP.EXE to modify !\r\n\x00\x1a"
    rec[0:len(banner)] = banner
    put_text(rec, 255, 4, "1.00")
    put_text(rec, 596, 79, "QBOTE.LOG")
    put16(rec, 676, 5)
    put16(rec, 678, error_timeout)
    put16(rec, 680, notify_timeout)
    put16(rec, 682, chat_timeout)
    put16(rec, 684, 0)
    put_text(rec, 686, 79, "QBOTE.PAL")
    return bytes(rec)


def qbote_pal(attrs):
    """QBOTE.PAL: the 264-byte header and one 84-byte entry per element number."""
    data = bytearray(264)
    put_text(data, 256, 5, "v1.00")
    for number, attr in sorted(attrs.items()):
        rec = bytearray(84)
        put_text(rec, 0, 80, "Element %d" % number)
        rec[81] = attr
        put16(rec, 82, number)
        data += rec
    return bytes(data)


USERS = [("Hans Muster", 3), ("Erika Mustermann", 5), ("Test Caller", 2)]
CALLER_LINE = 2


class Door:
    """One qbote process with a caller on one pty and the local console on another."""

    def __init__(self, mode, users=USERS, palette=None, vt_caller=False, text_files=None):
        self.mode = mode
        self.root = tempfile.mkdtemp(prefix="qb", dir="/tmp")
        self.ra, self.line, self.door, self.nodes = (
            os.path.join(self.root, d) for d in ("ra", "l2", "door", "nodes"))
        for d in (self.ra, self.line, self.door, self.nodes):
            os.makedirs(d)
        cmd = [os.path.join(BIN, "qbote-mkbbs"), "--dir", self.ra,
               "config", "--sysop", "Sysop", "--nodes", self.nodes + "/",
               "language", "--new", "--name", "Deutsch", "--text-path", self.ra + "/txt/"]
        first = True
        for name, line in users:
            cmd += ["useron"] + (["--new"] if first else []) + ["--name", name, "--line",
                                                                str(line)]
            first = False
        cmd += ["exitinfo", "--dir", self.line, "--name", "Test Caller", "--city", "Berlin",
                *(["--" + mode] if mode != "plain" else []), "--minutes-left", "45", "--security", "20", "--status-page", "0",
                "doorsys", "--port", "COM1:", "--line", str(CALLER_LINE)]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.door, "QBOTE.CFG"), "wb") as f:
            f.write(qbote_cfg())
        if palette is not None:
            with open(os.path.join(self.door, "QBOTE.PAL"), "wb") as f:
                f.write(qbote_pal(palette))
        os.symlink(os.path.join(BIN, "qbote"), os.path.join(self.door, "qbote"))
        # Screen files in the language's text directory.
        for name, data in (text_files or {}).items():
            os.makedirs(os.path.join(self.ra, "txt"), exist_ok=True)
            with open(os.path.join(self.ra, "txt", name), "wb") as f:
                f.write(data)
        with open(os.path.join(self.line, "EXITINFO.BBS"), "rb") as f:
            self.exitinfo_before = f.read()

        # The caller's line. The slave stays open here too until the caller hangs up (some
        # kernels drop the slave's device node while nobody has it open).
        self.caller_master, self.caller_slave = pty.openpty()
        tty.setraw(self.caller_master)
        tty.setraw(self.caller_slave)
        # The local console.
        self.console_master, self.console_slave = pty.openpty()
        set_winsize(self.console_slave, 25, 80)

        env = dict(os.environ)
        for k in list(env):
            if k.startswith("QBOTE_") and k not in ("QBOTE_BIN_DIR", "QBOTE_SOURCE_DIR"):
                del env[k]
        # The caller's line with the plain values of its settings: the bytes as they are.
        env.update(RA=self.ra, QBOTE_COM1=os.ttyname(self.caller_slave), TERM="xterm",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8", QBOTE_TELNET="off", QBOTE_CHARSET="cp437")
        self.stderr = open(os.path.join(self.root, "stderr.txt"), "wb")
        self.proc = subprocess.Popen(
            [os.path.join(self.door, "qbote")], cwd=self.line, env=env,
            stdin=self.console_slave, stdout=self.console_slave, stderr=self.stderr,
            start_new_session=True, pass_fds=())
        os.close(self.console_slave)

        if mode == "avatar":
            self.caller = AvatarModel()
        elif vt_caller:
            # A terminal of the VT family (an ssh or telnet client in xterm): ESC [2J does not
            # home the cursor, and the BBS has left it in the bottom row.
            self.caller = PyteModel("cp437")
            self.caller.feed(b"\x1b[25;1H")
        else:
            self.caller = PyteModel("cp437", dos=True)
        self.console = PyteModel("utf-8")
        self.caller_bytes = b""
        self.console_bytes = b""

    # -- I/O --

    def pump(self, timeout):
        fds = [fd for fd in (self.caller_master, self.console_master) if fd is not None]
        if not fds:
            return
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                if fd == self.console_master:
                    os.close(self.console_master)
                    self.console_master = None
                continue
            if fd == self.caller_master:
                self.caller_bytes += data
                self.caller.feed(data)
            else:
                self.console_bytes += data
                self.console.feed(data)

    def wait_for(self, what, predicate, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while True:
            if predicate():
                return
            if time.monotonic() > end:
                raise AssertionError("timed out waiting for " + what + "\n" + self.report())
            self.pump(0.05)

    def send(self, data):
        os.write(self.caller_master, data)

    def hang_up(self):
        os.close(self.caller_master)
        os.close(self.caller_slave)
        self.caller_master = None

    def wait_exit(self, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while self.proc.poll() is None:
            if time.monotonic() > end:
                raise AssertionError("the door did not end\n" + self.report())
            self.pump(0.05)
        self.drain()
        return self.proc.returncode

    def drain(self):
        """Reads what the door wrote before it ended and still waits in the ptys."""
        while True:
            before = (len(self.caller_bytes), len(self.console_bytes))
            self.pump(0)
            if (len(self.caller_bytes), len(self.console_bytes)) == before:
                return

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.caller_master, self.console_master):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        if self.caller_master is not None:
            try:
                os.close(self.caller_slave)
            except OSError:
                pass
        self.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # -- Screens --

    def rows(self, model, first=0, last=22):
        return [model.row(y) for y in range(first, last + 1)]

    def attrs(self, model, first=0, last=22):
        return [[model.attr(x, y) for x in range(79)] for y in range(first, last + 1)]

    def caller_matches_console(self):
        return (self.rows(self.caller) == self.rows(self.console) and
                self.attrs(self.caller) == self.attrs(self.console))

    def report(self):
        out = ["caller rows:"] + ["|%s|" % r for r in self.rows(self.caller, 0, 24)]
        out += ["console rows:"] + ["|%s|" % r for r in self.rows(self.console, 0, 24)]
        ca, la = self.attrs(self.caller), self.attrs(self.console)
        for y in range(len(ca)):
            if ca[y] != la[y]:
                x = next(i for i in range(79) if ca[y][i] != la[y][i])
                out.append("row %d differs in colour from column %d: caller %02X local %02X"
                           % (y + 1, x + 1, ca[y][x], la[y][x]))
        out.append("caller bytes: %d, console bytes: %d, door %s" % (
            len(self.caller_bytes), len(self.console_bytes),
            "running" if self.proc.poll() is None else "ended %d" % self.proc.returncode))
        with open(os.path.join(self.root, "stderr.txt"), "rb") as f:
            err = f.read()
        if err:
            out.append("stderr: " + err.decode("utf-8", "replace"))
        return "\n".join(out)

    def caller_attr(self, col, row):
        return self.caller.attr(col - 1, row - 1)

    def console_attr(self, col, row):
        return self.console.attr(col - 1, row - 1)


# The door's built-in palette: the attributes of the selection screen's elements.
MARKED, UNMARKED, BUTTON = 0x2F, 0x4F, 0x3F
HI_MARKED, HI_UNMARKED, HI_BUTTON = 0x1A, 0x1C, 0x1B

# Entries: users 1 and 2 at rows 6 and 7 (the caller's own line is not listed), START at 8,
# ABBRUCH at 9, all in column 3.
ROW_HANS, ROW_ERIKA, ROW_START, ROW_ABORT = 6, 7, 8, 9

PAGE_MESSAGE = (b"\r\n\r\n\x0b]497 Test Caller \x0b]496 2\r\n"
                b"\r\nUser w\x81nscht einen Chat...\r\nBitte den Multiline-Chat starten !\r\n"
                b"\r\n\x0b]258\x01")


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class CallerOnPty(unittest.TestCase):

    def run_session(self, mode):
        door = Door(mode)
        try:
            self.session(door)
        finally:
            door.close()

    def session(self, door):
        # The selection screen, the same on both sides.
        door.wait_for("the selection screen",
                      lambda: "START" in door.caller.row(ROW_START - 1) and
                      door.caller_attr(3, ROW_START) == HI_BUTTON and
                      "Cursortasten" in door.caller.row(22))
        door.wait_for("the local screen to show what the caller sees",
                      door.caller_matches_console)
        self.assertIn("Hans Muster", door.caller.row(ROW_HANS - 1))
        self.assertIn("Erika Mustermann", door.caller.row(ROW_ERIKA - 1))
        self.assertIn("ABBRUCH", door.caller.row(ROW_ABORT - 1))
        self.assertTrue(door.caller.row(0).startswith("ESC"))
        self.assertRegex(door.caller.row(0), r" 4[45] mins $")
        # The status rows are local only.
        door.wait_for("the status rows", lambda: "(Node 2)" in door.console.row(23))
        self.assertNotIn(b"(Node", door.caller_bytes)

        # Up: the highlight moves from START to the second user.
        door.send(b"\x1b[A")
        door.wait_for("Up", lambda: door.caller_attr(3, ROW_ERIKA) == HI_MARKED and
                      door.caller_attr(3, ROW_START) == BUTTON)
        # Enter: that user is no longer marked.
        door.send(b"\r")
        door.wait_for("Enter", lambda: door.caller_attr(3, ROW_ERIKA) == HI_UNMARKED)
        # Down, split as a slow line delivers it: back on START, the user unmarked.
        door.send(b"\x1b")
        door.pump(0.1)
        door.send(b"[B")
        door.wait_for("Down", lambda: door.caller_attr(3, ROW_START) == HI_BUTTON and
                      door.caller_attr(3, ROW_ERIKA) == UNMARKED)
        self.assertEqual(door.caller_attr(3, ROW_HANS), MARKED)
        door.wait_for("the local screen to follow the keys", door.caller_matches_console)

        # START pages the marked user only.
        door.send(b"\r")
        node3 = os.path.join(door.nodes, "NODE3.RA")
        door.wait_for("the page message in NODE3.RA",
                      lambda: read_file(node3) == PAGE_MESSAGE)
        self.assertFalse(os.path.exists(os.path.join(door.nodes, "NODE5.RA")))

        # Hanging up ends the door: "CARRIER LOST" logged, EXITINFO.BBS written back.
        door.hang_up()
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(door.line, "QBOTE.LOG"), "rb") as f:
            log = f.read()
        self.assertRegex(log, rb"! \d\d/\d\d/\d\d \d\d:\d\d:\d\d +CARRIER LOST")
        self.assertIn(b"DOWN", log.split(b"CARRIER LOST", 1)[1])
        with open(os.path.join(door.line, "EXITINFO.BBS"), "rb") as f:
            after = f.read()
        self.assertEqual(len(after), 2363)
        self.assertEqual(door.exitinfo_before[2263], 0)
        self.assertEqual(after[2263], 1, "the status page 0 is written back as 1")

    def test_ansi(self):
        self.run_session("ansi")

    def test_avatar(self):
        self.run_session("avatar")


class DarkForegroundsOnPty(unittest.TestCase):
    """A palette of dark foregrounds on coloured backgrounds: the caller's ANSI terminal keeps
    every background that the colour codes set, so its screen still equals the local one."""

    PALETTE = {1: 0x71, 2: 0x30, 4: 0x64, 5: 0x21, 6: 0x45, 7: 0x36, 8: 0x12, 9: 0x13, 10: 0x16}

    def test_ansi(self):
        door = Door("ansi", palette=self.PALETTE)
        try:
            door.wait_for("the selection screen",
                          lambda: "START" in door.caller.row(ROW_START - 1) and
                          "Cursortasten" in door.caller.row(22))
            door.wait_for("the local screen to show what the caller sees",
                          door.caller_matches_console)
            cells = [((1, 1), 0x30), ((1, 3), 0x71), ((3, ROW_HANS), 0x21),
                     ((3, ROW_ABORT), 0x36), ((3, ROW_START), 0x16), ((3, 21), 0x21),
                     ((42, 21), 0x45), ((1, 23), 0x64)]
            for (col, row), attr in cells:
                self.assertEqual(door.caller_attr(col, row), attr, "column %d row %d" % (col, row))
            # The work area's colours: light grey background, then blue without a reset.
            self.assertIn(b"\x1b[0;47m\x1b[34m", door.caller_bytes)
            # A lone ESC ends the door.
            door.send(b"\x1b")
            self.assertEqual(door.wait_exit(), 0)
        finally:
            door.close()


class RandomPalettesOnPty(unittest.TestCase):
    """Random palettes, bright backgrounds (8-15) included, on a caller's VT-family terminal
    whose cursor was left low: the heading is at the top and every cell's colours equal the
    local screen's, before and after the highlight moves."""

    SEEDS = [1, 7, 1993]

    def test_ansi(self):
        import random
        for seed in self.SEEDS:
            with self.subTest(seed=seed):
                rnd = random.Random(seed)

                def attr(fg_range=16):
                    # The door takes an entry whose foreground equals its background as
                    # missing; such an attribute is drawn again.
                    while True:
                        a = rnd.randrange(fg_range) | (rnd.randrange(16) << 4)
                        if a >> 4 != a & 0x0F:
                            return a

                palette = {n: attr() for n in range(1, 13)}
                # At least one dark foreground (1-7) on a bright background: the work area.
                palette[1] = 0x80 | rnd.randrange(1, 8) | (rnd.randrange(8) << 4)
                door = Door("ansi", palette=palette, vt_caller=True)
                try:
                    door.wait_for("the selection screen",
                                  lambda: "START" in door.caller.row(ROW_START - 1) and
                                  "Cursortasten" in door.caller.row(22))
                    self.assertTrue(door.caller.row(0).startswith("ESC"), door.report())
                    door.wait_for("the local screen to show what the caller sees",
                                  door.caller_matches_console)
                    # What the PC screen shows of a palette attribute: the background's
                    # low three bits, no blink.
                    pc = lambda element: palette[element] & 0x7F
                    # Up: the second user highlighted (element 8), START a button (7).
                    door.send(b"\x1b[A")
                    door.wait_for("Up", lambda: door.caller_attr(3, ROW_ERIKA) == pc(8) and
                                  door.caller_attr(3, ROW_START) == pc(7))
                    door.wait_for("the local screen to follow Up", door.caller_matches_console)
                    # Enter: that user no longer marked (element 9).
                    door.send(b"\r")
                    door.wait_for("Enter", lambda: door.caller_attr(3, ROW_ERIKA) == pc(9))
                    door.wait_for("the local screen to follow Enter",
                                  door.caller_matches_console)
                    door.send(b"\x1b")
                    self.assertEqual(door.wait_exit(), 0)
                finally:
                    door.close()


class ScreenFilesOnPty(unittest.TestCase):
    """The local interpreter of screen files shows what the caller's terminal shows for the
    common codes of ANSI and AVATAR art: the NOUSER notice's file goes to the caller
    unchanged, and both screens agree in characters and colours."""

    E = b"\x1b"
    ANSI = (E + b"[2J" + E + b"[0;44m" + E + b"[1;33mHello" + E + b"[K"  # row 1 blue to its end
            + E + b"[3;1Habc" + E + b"[H" + b"X" + E + b"[;7H" + b"Y"  # omitted numbers are 1
            + E + b"[1;m" + b"plain"  # an empty parameter is 0
            + E + b"[5;20H" + E + b"[0;31;47mred on grey" + E + b"[K"
            + E + b"[6;1H" + b"x" * 30 + E + b"[6;10H" + E + b"[0;42m" + E + b"[1K"
            + E + b"[7;1H" + b"y" * 30 + E + b"[7;10H" + E + b"[0;46m" + E + b"[2K"
            + E + b"[10H" + E + b"[0mrow10" + E + b"[?25h" + E + b"[s" + E + b"[1;5;35mblink"
            + E + b"[0m" + E + b"[12;1HEND")
    AVATAR = (b"\x0c\x16\x01\x1eHello\x16\x07"  # row 1 yellow on blue to its end
              b"\x16\x08\x03\x05abc"
              b"\x16\x01\x4f\x16\x02blink\x16\x07"  # blink on, kept by the clear
              b"\x16\x08\x05\x01\x16\x01\x07\x19-\x0aEND")

    def show(self, mode, name, data):
        door = Door(mode, [("Test Caller", CALLER_LINE)], text_files={name: data})
        try:
            door.wait_for("the screen file on the caller's screen",
                          lambda: any("END" in door.caller.row(y) for y in range(25)))
            door.wait_for("the local screen to show what the caller sees",
                          door.caller_matches_console)
            self.assertEqual(door.caller_bytes.count(data), 1)
            door.send(b"x")
            self.assertEqual(door.wait_exit(), 0)
        finally:
            door.close()
        return door

    def test_ansi(self):
        self.show("ansi", "NOUSER.ANS", self.ANSI)

    def test_avatar(self):
        self.show("avatar", "NOUSER.AVT", self.AVATAR)


class FloodOnPty(unittest.TestCase):
    """A caller who never stops sending cannot keep the SysOp's ESC from being served."""

    def test_local_esc_during_a_flood(self):
        import fcntl
        import threading
        door = Door("ansi")
        stop = threading.Event()
        sent = [0]
        writer = None

        def flood(fd):
            chunk = b"x" * 256
            while not stop.is_set():
                _, writable, _ = select.select([], [fd], [], 0.05)
                if not writable:
                    continue
                try:
                    sent[0] += os.write(fd, chunk)
                except (BlockingIOError, OSError):
                    pass

        try:
            door.wait_for("the selection screen",
                          lambda: "START" in door.caller.row(ROW_START - 1) and
                          "Cursortasten" in door.caller.row(22))
            # The local screen follows once the door has discarded the caller's earlier
            # input and waits for keys; the flood starts after that.
            door.wait_for("the local screen to show what the caller sees",
                          door.caller_matches_console)
            fd = door.caller_master
            fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
            writer = threading.Thread(target=flood, args=(fd,), daemon=True)
            writer.start()
            door.wait_for("the flood to be read", lambda: sent[0] > 200000)
            # The flood goes on until the door has ended: a starved ESC never ends it.
            os.write(door.console_master, b"\x1b")
            self.assertEqual(door.wait_exit(deadline=8.0), 0)
            log = read_file(os.path.join(door.line, "QBOTE.LOG"))
            self.assertIn(b"Lokaler Abbruch durch SysOp...", log)
        finally:
            stop.set()
            if writer is not None:
                writer.join()
            door.close()


NOUSER_TEXT = ["Sie sind im Moment der einzige Online-User", "Drücken Sie eine Taste !"]
NEEDANSI_TEXT = ["Sie benötigen für QUIRLBOTE die ANSI/AVATAR-Emulation...",
                 "Drücken Sie eine Taste !"]


class NoticesOnPty(unittest.TestCase):
    """Without screen files the notices show their built-in texts on both sides; the first
    key from the caller ends the door."""

    def notice(self, mode, users, text, logged):
        door = Door(mode, users)
        try:
            shown = lambda m: [m.row(2), m.row(4)] == [t.ljust(80) for t in text]
            door.wait_for("the notice on the caller's screen", lambda: shown(door.caller))
            door.wait_for("the notice on the local screen", lambda: shown(door.console))
            self.assertEqual(door.rows(door.caller), door.rows(door.console))
            if mode == "plain":
                self.assertNotIn(b"\x1b", door.caller_bytes)
            door.send(b"x")
            self.assertEqual(door.wait_exit(), 0)
            log = read_file(os.path.join(door.line, "QBOTE.LOG"))
            self.assertRegex(log, rb"> \d\d/\d\d/\d\d \d\d:\d\d:\d\d " + logged)
            self.assertIn(b"DOWN", log.split(logged, 1)[1])
            self.assertIn(b"Back to BBS...", door.caller_bytes)
        finally:
            door.close()

    def test_nobody_else_online(self):
        self.notice("ansi", [("Test Caller", CALLER_LINE)], NOUSER_TEXT,
                    b"Keine weiteren User online...")

    def test_caller_without_ansi_or_avatar(self):
        self.notice("plain", USERS, NEEDANSI_TEXT, b"User hat kein ANSI/AVATAR...")


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
