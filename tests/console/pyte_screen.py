"""Reads terminal output bytes on stdin and prints the screen an independent VT model
(pyte) makes of them, for the renderer tests.

The model is pyterm's PcScreen (tests/support/pyterm.py): SGR interpreted with blink and the
bright colours kept, erasing with the current colours as xterm does, REP (CSI n b) added.
Colours are printed as numbers (0-15, -1 for the terminal's default).

Output lines:
  ROW <y> |<text>|
  ATTR <y> <fg>,<bg>,<bold>,<blink>,<reverse> ... (80 cells)
  CURSOR <x> <y> <hidden>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pyterm import PcByteStream, PcScreen  # noqa: E402


def main():
    data = sys.stdin.buffer.read()
    screen = PcScreen(80, 25)
    stream = PcByteStream(screen)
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
