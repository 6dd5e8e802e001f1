"""qbote-setup in a real terminal: the program runs on a pty (TERM=xterm-256color, 80x25),
its output is rendered by an independent terminal model (pyte), keys and mouse reports are
typed as a terminal sends them, and the files it writes are checked byte for byte.

Every wait has a deadline; every process started here is ended here.
"""
import os
import subprocess
import sys
import unittest

from setup_pty import DEADLINE, ENTER, F10, SETUP, SetupCase, Terminal

RIGHT = b"\x1b[C"
DOWN = b"\x1b[B"


def alt(letter):
    return b"\x1b" + letter.encode()


def click(col, row):
    """A left click at the 0-based cell, as SGR mouse reports (1-based)."""
    return b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (col + 1, row + 1, col + 1, row + 1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def u16(data, off):
    return data[off] | (data[off + 1] << 8)


def text(data, off):
    return data[off + 1:off + 1 + data[off]]


class SetupInATerminal(SetupCase):
    LANGUAGES = ["Deutsch", "English"]

    def test_change_a_time_out_and_save(self):
        t = Terminal(self.cwd, self.env)
        try:
            # The Info box first, on the desktop below the menu bar.
            t.wait_for("Setup für QUIRLBOTE")
            self.assertIn("Setup", t.rows()[0])
            self.assertIn("░░░░", t.rows()[1])
            self.assertFalse(os.path.exists(os.path.join(self.cwd, "QBOTE.CFG")))
            t.send(ENTER)
            t.wait_for("Keine Konfigurations-Datei gefunden.")
            self.assertTrue(os.path.exists(os.path.join(self.cwd, "QBOTE.CFG")))
            t.send(ENTER)
            t.wait_for("Keine Konfigurations-Datei", gone=True)

            # F10 opens the menu; T chooses "Timeout".
            t.send(F10)
            t.wait_for("Beenden")
            t.wait_for("LOG-File")
            t.wait_for("Alt-X")
            t.send(b"t")
            t.wait_for("Fehler-Timeout")
            t.send(RIGHT * 3)
            t.wait_for("  33  ")
            # The chat time-out by mouse: the first click on the unfocused field focuses
            # it, the second steps it down (field 3, left arrow at column 55, row 13).
            t.send(click(55, 13))
            t.send(click(55, 13))
            t.wait_for(" 119  ")
            t.send(alt("k"))
            t.wait_for("Fehler-Timeout", gone=True)

            # Alt-S opens the menu too; "Sprachen" shows the merged RA languages.
            t.send(alt("s"))
            t.wait_for("Sprachen")
            t.send(b"s")
            t.wait_for("Verfügbare RA-Sprachen:")
            t.wait_for("English")
            t.send(b"\x1b")
            t.wait_for("Verfügbare RA-Sprachen:", gone=True)

            # Alt-X, and the question is answered with a plain J (no view of the box takes
            # characters, so the marked letter alone presses "Ja").
            t.send(alt("x"))
            t.wait_for("Änderungen sichern ?")
            t.send(b"J")
            self.assertEqual(t.wait_exit(), 0)
        finally:
            t.close()

        cfg = read(os.path.join(self.cwd, "QBOTE.CFG"))
        self.assertEqual(len(cfg), 1790 + 3 * 466)
        self.assertEqual(text(cfg, 255), b"1.00")
        self.assertEqual(u16(cfg, 676), 5)
        self.assertEqual(u16(cfg, 678), 33)
        self.assertEqual(u16(cfg, 680), 120)
        self.assertEqual(u16(cfg, 682), 119)
        self.assertEqual(u16(cfg, 684), 3)
        names = [text(cfg, 1790 + 466 * i) for i in range(3)]
        self.assertEqual(names, [b"DEFAULT", b"Deutsch", b"English"])
        self.assertEqual([cfg[1790 + 466 * i + 21] for i in range(3)], [0, 1, 2])
        self.assertEqual(text(cfg, 1790 + 205), b"QBOTE.GER")
        pal = read(os.path.join(self.cwd, "QBOTE.PAL"))
        self.assertEqual(len(pal), 264 + 23 * 84)
        self.assertEqual(text(pal, 256), b"v1.00")
        self.assertEqual(sorted(os.listdir(self.cwd)), ["QBOTE.CFG", "QBOTE.PAL"])

    def test_ending_without_changes_writes_nothing_more(self):
        t = Terminal(self.cwd, self.env)
        try:
            t.wait_for("Setup für QUIRLBOTE")
            t.send(b"\x1b")  # Esc closes the Info box as O~k~ does
            t.wait_for("Neue QBOTE.CFG wurde angelegt !")
            t.send(ENTER)
            t.wait_for("Neue QBOTE.CFG", gone=True)
            before = read(os.path.join(self.cwd, "QBOTE.CFG"))
            t.send(alt("x"))
            self.assertEqual(t.wait_exit(), 0)
            self.assertNotIn(b"sichern", t.raw)
        finally:
            t.close()
        self.assertEqual(len(before), 2256)
        self.assertEqual(read(os.path.join(self.cwd, "QBOTE.CFG")), before)
        self.assertEqual(os.listdir(self.cwd), ["QBOTE.CFG"])

    def test_a_terminal_that_goes_away_ends_setup_without_saving(self):
        t = Terminal(self.cwd, self.env)
        try:
            t.wait_for("Setup für QUIRLBOTE")
            t.send(ENTER)
            t.wait_for("Neue QBOTE.CFG wurde angelegt !")
            t.send(ENTER)
            t.wait_for("Neue QBOTE.CFG", gone=True)
            t.send(F10 + b"l" + RIGHT)  # a change, so that the exit would ask
            t.wait_for("     6  ")
            os.close(t.master)
            t.master = None
            t.poll_exit(DEADLINE)
            self.assertEqual(t.code, 0)
        finally:
            t.close()
        self.assertEqual(sorted(os.listdir(self.cwd)), ["QBOTE.CFG"])
        self.assertEqual(u16(read(os.path.join(self.cwd, "QBOTE.CFG")), 676), 5)

    def test_without_ra_only_the_message_line(self):
        env = dict(self.env)
        del env["RA"]
        t = Terminal(self.cwd, env)
        try:
            self.assertEqual(t.wait_exit(), 0)
        finally:
            t.close()
        rows = t.rows()
        self.assertEqual(rows[0].rstrip(),
                         'Umgebungsvariable "RA=..." konnte nicht gefunden werden...')
        self.assertEqual([r.strip() for r in rows[1:]], [""] * 24)
        self.assertEqual(t.screen.cursor.y, 2)
        self.assertEqual(os.listdir(self.cwd), [])

    def test_without_ra_on_a_pipe(self):
        env = dict(self.env)
        env["RA"] = ""
        out = subprocess.run([SETUP], cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=DEADLINE)
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stdout,
                         b'Umgebungsvariable "RA=..." konnte nicht gefunden werden...\n\n')
        self.assertEqual(os.listdir(self.cwd), [])

    def test_needs_a_terminal(self):
        out = subprocess.run([SETUP], cwd=self.cwd, env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=DEADLINE)
        self.assertEqual(out.returncode, 1)
        self.assertIn(b"terminal", out.stderr)
        self.assertEqual(os.listdir(self.cwd), [])


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main(verbosity=2)
