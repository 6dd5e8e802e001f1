"""Reads terminal output bytes on stdin and prints the screen an independent VT model
(pyte) makes of them, for the renderer tests.

pyte keeps no blink and folds the bright colours 90-97 into the normal ones, so SGR is
interpreted here; erasing gives every cell the current colours as xterm does: colours are printed as numbers (0-15, -1 for the terminal's default),
and REP (CSI n b), which pyte lacks, is added.

Output lines:
  ROW <y> |<text>|
  ATTR <y> <fg>,<bg>,<bold>,<blink>,<reverse> ... (80 cells)
  CURSOR <x> <y> <hidden>
"""
import sys

import pyte


class Screen(pyte.Screen):
    def __init__(self, cols, rows):
        super().__init__(cols, rows)
        self.sgr = dict(fg=-1, bg=-1, bold=False, blink=False, reverse=False)
        self.last = " "
        self.apply()

    def apply(self):
        s = self.sgr
        self.cursor.attrs = self.cursor.attrs._replace(
            fg=str(s["fg"]), bg=str(s["bg"]), bold=s["bold"], strikethrough=s["blink"],
            reverse=s["reverse"])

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
        self.apply()

    def erase_in_display(self, how=0, *args, **kwargs):
        # Every erased cell takes the current colours (background colour erase), also the
        # cells pyte has not stored yet.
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

    def draw(self, data):
        super().draw(data)
        if data:
            self.last = data[-1]

    def repeat_last(self, count=1, *args, **kwargs):
        self.draw(self.last * max(count, 1))


class Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, b="repeat_last")


def main():
    data = sys.stdin.buffer.read()
    screen = Screen(80, 25)
    stream = Stream(screen)
    stream.feed(data)
    out = []
    for y in range(25):
        row = screen.buffer[y]
        out.append("ROW %d |%s|" % (y, "".join(row[x].data for x in range(80))))
        cells = []
        for x in range(80):
            c = row[x]
            cells.append("%s,%s,%d,%d,%d" % (c.fg, c.bg, c.bold, c.strikethrough, c.reverse))
        out.append("ATTR %d %s" % (y, " ".join(cells)))
    out.append("CURSOR %d %d %d" % (screen.cursor.x, screen.cursor.y, screen.cursor.hidden))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


main()
