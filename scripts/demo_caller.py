#!/usr/bin/env python3
"""The caller's terminal of one demo line: a relay between this terminal and a pty whose
slave side the door on that line uses as its serial port (QBOTE_COM1).

    demo_caller.py --line N --dir LINEDIR [--name NAME] [--auto] [--translate]
    demo_caller.py --probe-luit

The relay talks to the line's door pane through two FIFOs in LINEDIR, both kept open here
for reading and writing so that neither side ever blocks on the other's absence:
  caller.fifo  relay -> door pane: one line, the slave path, when the caller "calls in";
  door.fifo    door pane -> relay: one line, the door's exit code, when the door has ended.
With --auto the caller calls in at once; otherwise (and after every end of the door) the
caller presses Enter first.

The door speaks CP437 with the DOS ANSI rules. The relay's own stream is that too; it is
shown either through luit (run this program as `luit -encoding CP437 -- demo_caller.py`) or,
with --translate, through a translation of its own: CP437 to UTF-8 on the way out, UTF-8 to
CP437 (unknown characters become '?') on the way in. Either way ESC [2J also homes the
cursor, as it does on DOS. --probe-luit ends with 0 when the luit found on PATH shows CP437
box glyphs and umlauts as UTF-8.
"""

import argparse
import codecs
import errno
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import tty

CLEAR = b"\x1b[2J"
HOME = b"\x1b[H"


class DosAnsi:
    """Adds a cursor home after every ESC [2J, also when the sequence is cut between reads."""

    def __init__(self):
        self.carry = b""

    def feed(self, data):
        data = self.carry + data
        self.carry = b""
        out = data.replace(CLEAR, CLEAR + HOME)
        for n in range(len(CLEAR) - 1, 0, -1):  # a cut-off start of ESC [2J waits
            if out.endswith(CLEAR[:n]):
                self.carry = out[-n:]
                out = out[:-n]
                break
        return out


class Screen:
    """This program's terminal: raw mode, CP437 out and in (translated when asked to)."""

    def __init__(self, translate):
        self.translate = translate
        self.saved = None
        if os.isatty(0):
            self.saved = termios.tcgetattr(0)
            tty.setraw(0, termios.TCSANOW)  # keys typed ahead stay
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")

    def restore(self):
        if self.saved is not None:
            termios.tcsetattr(0, termios.TCSADRAIN, self.saved)

    def write(self, cp437):
        data = cp437.decode("cp437").encode("utf-8") if self.translate else cp437
        while data:
            try:
                n = os.write(1, data)
            except InterruptedError:
                continue
            data = data[n:]

    def say(self, text):
        self.write(text.replace("\n", "\r\n").encode("cp437", "replace"))

    def keys(self, data):
        if not self.translate:
            return data
        return self.decoder.decode(data).encode("cp437", "replace")


def open_fifo(path):
    if not os.path.exists(path):
        os.mkfifo(path, 0o600)
    return os.open(path, os.O_RDWR | os.O_NONBLOCK)


def drain(fd, limit=1 << 20):
    out = b""
    while len(out) < limit:
        try:
            chunk = os.read(fd, 65536)
        except (BlockingIOError, InterruptedError):
            break
        except OSError as e:
            if e.errno == errno.EIO:  # no slave side open: nothing to read
                break
            raise
        if not chunk:
            break
        out += chunk
    return out


class Relay:
    def __init__(self, args):
        self.args = args
        self.screen = Screen(args.translate)
        self.to_door = open_fifo(os.path.join(args.dir, "caller.fifo"))
        self.from_door = open_fifo(os.path.join(args.dir, "door.fifo"))
        self.master = self.slave = None
        self.ansi = DosAnsi()
        self.door_news = b""

    def banner(self):
        who = " (%s)" % self.args.name if self.args.name else ""
        self.screen.write(CLEAR + HOME)
        self.screen.say("QUIRLBOTE demo: the caller's terminal on line %d%s\n\n"
                        % (self.args.line, who))

    def wait_text(self):
        self.screen.say("Press Enter to call in and start the door on line %d.\n"
                        % self.args.line)
        if self.args.line > 1:
            self.screen.say("(Start the chat on line 1 first: this line then joins it.)\n")

    def call_in(self):
        self.master, self.slave = pty.openpty()
        for fd in (self.master, self.slave):
            tty.setraw(fd)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.set_blocking(self.master, False)
        self.ansi = DosAnsi()
        os.write(self.to_door, (os.ttyname(self.slave) + "\n").encode())

    def hang_up(self):
        self.screen.write(self.ansi.feed(drain(self.master)))
        for fd in (self.master, self.slave):
            os.close(fd)
        self.master = self.slave = None

    def run(self):
        self.banner()
        if self.args.auto:
            self.call_in()
        else:
            self.wait_text()
        while True:
            fds = [0, self.from_door] + ([self.master] if self.master is not None else [])
            try:
                ready, _, _ = select.select(fds, [], [])
            except InterruptedError:
                continue
            if self.from_door in ready:
                self.door_news += drain(self.from_door)
                if b"\n" in self.door_news:
                    code = self.door_news.split(b"\n", 1)[0].decode("ascii", "replace")
                    self.door_news = b""
                    if self.master is not None:
                        self.hang_up()
                    self.screen.say("\n\n[The door on line %d ended (exit code %s).]\n"
                                    % (self.args.line, code))
                    self.wait_text()
                    continue
            if self.master is not None and self.master in ready:
                self.screen.write(self.ansi.feed(drain(self.master)))
            if 0 in ready:
                data = os.read(0, 4096)
                if not data:  # this terminal is gone
                    return
                if self.master is not None:
                    os.write(self.master, self.screen.keys(data))
                elif b"\r" in data or b"\n" in data:
                    self.banner()
                    self.call_in()


def probe_luit():
    """True when luit shows CP437 box glyphs and umlauts as UTF-8."""
    luit = shutil.which("luit")
    if luit is None:
        return False
    sample = b"\xc9\xcd\xbb\x84\x94\x81\x9a\xe1"
    want = sample.decode("cp437").encode("utf-8")
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen(
            [luit, "-encoding", "CP437", "--", sys.executable, "-c",
             "import os; os.write(1, %r)" % sample],
            stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            env=dict(os.environ, LC_ALL="C.UTF-8"))
    except OSError:
        os.close(master)
        os.close(slave)
        return False
    os.close(slave)
    out = b""
    end = time.monotonic() + 5
    while want not in out and time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    os.close(master)
    return want in out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--line", type=int)
    p.add_argument("--dir")
    p.add_argument("--name", default="")
    p.add_argument("--auto", action="store_true", help="call in at once")
    p.add_argument("--translate", action="store_true",
                   help="translate CP437 here (without luit)")
    p.add_argument("--probe-luit", action="store_true")
    args = p.parse_args()
    if args.probe_luit:
        return 0 if probe_luit() else 1
    if args.line is None or args.dir is None:
        p.error("--line and --dir are needed")
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(0))
    relay = Relay(args)
    try:
        relay.run()
    finally:
        relay.screen.restore()
    return 0


if __name__ == "__main__":
    sys.exit(main())
