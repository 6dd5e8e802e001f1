#!/usr/bin/env python3
"""A CP437 terminal inside a UTF-8 one, as `luit -encoding CP437 -- COMMAND` gives it: runs
COMMAND on a pty of its own, shows the command's CP437 output as UTF-8 on this terminal and
hands this terminal's UTF-8 keys to the command as CP437 (a character CP437 lacks becomes
'?'). For the tests, where the luit installed cannot do CP437 (luit 1 of x11-utils).

    cp437_term.py COMMAND [ARG...]
"""

import codecs
import os
import pty
import select
import struct
import sys
import termios
import tty
import fcntl


def main():
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[1], sys.argv[1:])
    if os.isatty(0):
        size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
        fcntl.ioctl(master, termios.TIOCSWINSZ, size)
        saved = termios.tcgetattr(0)
        tty.setraw(0)
    else:
        saved = None
    keys = codecs.getincrementaldecoder("utf-8")("replace")
    try:
        while True:
            ready, _, _ = select.select([0, master], [], [])
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                os.write(1, data.decode("cp437").encode("utf-8"))
            if 0 in ready:
                data = os.read(0, 4096)
                if not data:
                    break
                os.write(master, keys.decode(data).encode("cp437", "replace"))
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSADRAIN, saved)
    os.waitpid(pid, 0)


if __name__ == "__main__":
    sys.exit(main())
