"""A pyte terminal model that keeps the colour state a PC attribute needs, shared by the
tests that render a program's terminal output independently of the program, and the size of
the pty such a program runs on.

Import it by path: sys.path.insert(0, <source dir>/tests/support); import pyterm.
"""

import codecs
import fcntl
import struct
import termios

import pyte


def set_winsize(fd, rows, cols):
    """Gives the pty of `fd` (either side) a size of `rows` x `cols`."""
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class PcScreen(pyte.Screen):
    """pyte keeping the colour state a PC attribute needs. pyte itself has no blink and folds
    the bright colours into the normal ones, so SGR is interpreted here: each cell's fg/bg
    hold the ANSI colour numbers (0-15, -1 for the terminal's default), bold and reverse as
    pyte has them, blink in the otherwise unused strikethrough flag. Erasing gives every cell
    the current colours, also the cells pyte has not stored yet (background colour erase).
    With `dos` set, ESC [2J also homes the cursor, as DOS's ANSI driver does."""

    def __init__(self, columns, lines, dos=False):
        super().__init__(columns, lines)
        self.dos = dos
        self.sgr = dict(fg=-1, bg=-1, bold=False, blink=False, reverse=False)
        self.last = " "
        self._apply()

    def _apply(self):
        s = self.sgr
        self.cursor.attrs = self.cursor.attrs._replace(
            fg=str(s["fg"]), bg=str(s["bg"]), bold=s["bold"], strikethrough=s["blink"],
            reverse=s["reverse"])

    def set_margins(self, *args, **kwargs):
        kwargs.pop("private", None)
        return super().set_margins(*args, **kwargs)

    def select_graphic_rendition(self, *attrs, private=False):
        if private:
            return
        a = list(attrs) or [0]
        s = self.sgr
        i = 0
        while i < len(a):
            v = a[i]
            if v == 0:
                s.update(fg=-1, bg=-1, bold=False, blink=False, reverse=False)
            elif v == 1:
                s["bold"] = True
            elif v == 22:
                s["bold"] = False
            elif v == 5:
                s["blink"] = True
            elif v == 25:
                s["blink"] = False
            elif v == 7:
                s["reverse"] = True
            elif v == 27:
                s["reverse"] = False
            elif 30 <= v <= 37:
                s["fg"] = v - 30
            elif v == 39:
                s["fg"] = -1
            elif 40 <= v <= 47:
                s["bg"] = v - 40
            elif v == 49:
                s["bg"] = -1
            elif 90 <= v <= 97:
                s["fg"] = v - 90 + 8
            elif 100 <= v <= 107:
                s["bg"] = v - 100 + 8
            elif v in (38, 48) and i + 2 < len(a) and a[i + 1] == 5:
                s["fg" if v == 38 else "bg"] = a[i + 2]
                i += 2
            i += 1
        self._apply()

    def erase_in_display(self, how=0, *args, **kwargs):
        if how == 0:
            lines = range(self.cursor.y + 1, self.lines)
            self.erase_in_line(0)
        elif how == 1:
            lines = range(self.cursor.y)
            self.erase_in_line(1)
        elif how in (2, 3):
            lines = range(self.lines)
        else:
            return
        self.dirty.update(lines)
        for y in lines:
            for x in range(self.columns):
                self.buffer[y][x] = self.cursor.attrs
        if self.dos and how == 2:
            self.cursor_position()

    def draw(self, data):
        super().draw(data)
        if data:
            self.last = data[-1]

    def repeat_last(self, count=1, *args, **kwargs):
        self.draw(self.last * max(count, 1))

    def _scroll(self, count, up):
        """SU (CSI n S) and SD (CSI n T): the lines between the margins move up or down by
        `count`, the cursor stays where it is (ncurses scrolls a region this way)."""
        top, bottom = self.margins or (0, self.lines - 1)
        x, y = self.cursor.x, self.cursor.y
        self.cursor.y = bottom if up else top
        for _ in range(max(count, 1)):
            self.index() if up else self.reverse_index()
        self.cursor.x, self.cursor.y = x, y

    def scroll_up(self, count=1, *args, **kwargs):
        self._scroll(count, True)

    def scroll_down(self, count=1, *args, **kwargs):
        self._scroll(count, False)


class PcStream(pyte.Stream):
    """A text stream for a PcScreen, with REP (CSI n b), SU and SD (CSI n S, CSI n T), which
    pyte lacks."""

    csi = dict(pyte.Stream.csi, b="repeat_last", S="scroll_up", T="scroll_down")


class PcByteStream(pyte.ByteStream):
    """A byte stream (UTF-8) for a PcScreen, with REP (CSI n b), SU and SD."""

    csi = dict(pyte.ByteStream.csi, b="repeat_last", S="scroll_up", T="scroll_down")


class Model:
    """A byte stream, decoded with `encoding`, rendered by a PcScreen of 80 x 25 (`dos` as
    there). Bytes are rendered when the screen is looked at, so a test that only reads for a
    while (a long paste) does not spend its time in the terminal model."""

    def __init__(self, encoding, dos=False):
        self._screen = PcScreen(80, 25, dos)
        self._stream = PcStream(self._screen)
        self.decoder = codecs.getincrementaldecoder(encoding)("replace")
        self.pending = []

    @property
    def screen(self):
        self.flush()
        return self._screen

    def flush(self):
        if self.pending:
            data = b"".join(self.pending)
            self.pending = []
            self._stream.feed(self.decoder.decode(data))

    def feed(self, data):
        self.pending.append(data)

    def row(self, y):
        """The characters of (0-based) row `y`."""
        line = self.screen.buffer[y]
        return "".join(line[x].data for x in range(80))

    def rows(self, first=1, last=23):
        """The characters of (1-based) rows `first` to `last`."""
        return [self.row(y - 1) for y in range(first, last + 1)]
