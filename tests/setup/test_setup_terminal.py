"""qbote-setup and the terminal it runs in: a terminal type it cannot use, a terminal below
80x25 that is enlarged later, and a cursor key whose ESC arrives on its own (as over ssh).

The program runs on a pty that is its controlling terminal (so that resizing it sends
SIGWINCH), its output is rendered by an independent terminal model (pyte). Every wait has a
deadline; every process started here is ended here.
"""
import os
import sys
import time
import unittest

from setup_pty import ENTER, F10, SetupCase, Terminal


class SetupAndItsTerminal(SetupCase):
    def past_the_first_boxes(self, t):
        t.wait_for("Setup für QUIRLBOTE")
        t.send(ENTER)
        t.wait_for("Keine Konfigurations-Datei gefunden.")
        t.send(ENTER)
        t.wait_for("Keine Konfigurations-Datei", gone=True)

    def test_an_unknown_terminal_type_is_named(self):
        env = dict(self.env, TERM="qbote-no-such-terminal")
        t = Terminal(self.cwd, env, controlling=True)
        try:
            self.assertEqual(t.wait_exit(), 1)
        finally:
            t.close()
        out = t.raw.decode("utf-8", "replace")
        self.assertIn('unknown terminal type "qbote-no-such-terminal"', out)
        self.assertNotIn("needs a terminal", out)

    def test_a_small_terminal_gets_a_message_until_it_is_enlarged(self):
        t = Terminal(self.cwd, self.env, rows=20, cols=60, controlling=True)
        try:
            t.wait_for("at least 80x25")
            self.assertFalse(t.has("Setup für QUIRLBOTE"))
            t.resize(25, 80)
            # The whole screen at once, without a key: SETUP is waiting for one.
            t.wait_for("Setup für QUIRLBOTE")
            t.wait_for("at least 80x25", gone=True)
            self.past_the_first_boxes(t)
            t.send(b"\x1bx")  # Alt-X: nothing changed, SETUP ends
            self.assertEqual(t.wait_exit(), 0)
        finally:
            t.close()

    def test_a_cursor_key_split_after_its_esc_is_still_the_key(self):
        t = Terminal(self.cwd, self.env, controlling=True)
        try:
            self.past_the_first_boxes(t)
            t.send(F10)
            t.wait_for("Beenden")
            t.send(b"t")
            t.wait_for("Fehler-Timeout")
            t.wait_for("  30  ")
            # Right, its ESC in a packet of its own 150 ms before the rest: one key, which
            # steps the field, and the dialog stays open.
            t.send(b"\x1b")
            time.sleep(0.15)
            t.send(b"[C")
            t.wait_for("  31  ")
            self.assertTrue(t.has("Fehler-Timeout"))
            # A lone ESC still cancels the dialog.
            t.send(b"\x1b")
            t.wait_for("Fehler-Timeout", gone=True)
            t.send(b"\x1bx")
            self.assertEqual(t.wait_exit(), 0)
        finally:
            t.close()


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
