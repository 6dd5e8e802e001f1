"""The demo's caller relay (scripts/demo_caller.py) on its own, without tmux: its ANSI stream
fix-up and its own CP437 translation.
"""

import importlib.util
import os
import sys
import unittest

SRC = os.environ.get("QBOTE_SOURCE_DIR",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def load_relay():
    spec = importlib.util.spec_from_file_location(
        "demo_caller", os.path.join(SRC, "scripts", "demo_caller.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Relay(unittest.TestCase):
    """The caller relay's stream: DOS's ESC [2J homes the cursor, wherever reads cut it."""

    def test_clear_screen_also_homes_the_cursor(self):
        relay = load_relay()
        data = b"A\x1b[2JB\x1b[2J\x1b[1;1HC\x1b[2"
        want = b"A\x1b[2J\x1b[HB\x1b[2J\x1b[H\x1b[1;1HC\x1b[2"
        for cut in range(len(data) + 1):
            with self.subTest(cut=cut):
                ansi = relay.DosAnsi()
                got = ansi.feed(data[:cut]) + ansi.feed(data[cut:])
                self.assertEqual(got + ansi.carry, want)
        ansi = relay.DosAnsi()
        self.assertEqual(ansi.feed(b"x\x1b["), b"x")  # a possible start waits...
        self.assertEqual(ansi.feed(b"K"), b"\x1b[K")  # ...and goes on unchanged

    def test_own_translation_shows_cp437_as_utf8(self):
        relay = load_relay()
        screen = relay.Screen.__new__(relay.Screen)
        screen.translate = True
        screen.decoder = relay.codecs.getincrementaldecoder("utf-8")("replace")
        # Keys: UTF-8 in (cut inside a character too), CP437 out; unknown ones become '?'.
        self.assertEqual(screen.keys("Grü".encode()[:-1]), b"Gr")
        self.assertEqual(screen.keys("ü€ß\x1b[A".encode()[1:]), b"\x81?\xe1\x1b[A")
        # The door's CP437 goes out as UTF-8.
        r, w = os.pipe()
        saved = os.dup(1)
        try:
            os.dup2(w, 1)
            screen.write(b"\xc9\xcd\x84\x1b[2J")
        finally:
            os.dup2(saved, 1)
            os.close(saved)
            os.close(w)
        with os.fdopen(r, "rb") as f:
            self.assertEqual(f.read(), "╔═ä\x1b[2J".encode())


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
