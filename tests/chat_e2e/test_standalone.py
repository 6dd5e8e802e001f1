"""Standalone operation through real processes: doors started from DOOR32.SYS alone (no RA
variable, no RemoteAccess file), each caller on a socket the door inherits. Entering the door
enters the chat: the first caller opens it alone and waits, later ones join, a caller leaves
and enters again, a seventh gets the NOTASK screen of the door directory; a standalone line
and a line of a RemoteAccess BBS chat together; a missing or damaged drop file fails the
start-up with its text on the local screen.
"""

import os
import unittest

from chat_harness import Bbs, count_windows, frame_top
from standalone_harness import StandaloneBbs, files_named, start_standalone

NAMES = [("Erika Muster", 1), ("Otto Normal", 2), ("Hans Meier", 3)]


class Standalone(unittest.TestCase):

    def setUp(self):
        self.bbs = None

    def tearDown(self):
        if self.bbs:
            self.bbs.close()

    def windows(self, lines, n):
        self.bbs.wait_for("%d windows on lines %s" % (n, [l.line for l in lines]),
                          lambda: all(count_windows(l.caller) == n for l in lines))

    def test_three_lines_enter_chat_leave_and_enter_again(self):
        self.bbs = bbs = StandaloneBbs(NAMES)
        one = start_standalone(bbs, 1)
        # The first caller opens the chat alone: its window, the frame and row 1.
        bbs.wait_for("line 1 alone in the chat", lambda: frame_top(one.caller, 3, "Erika Muster")
                     and "Line 1─┘" in one.caller.row(22))
        self.assertTrue(one.caller.row(0).startswith("ESC"))
        self.assertIn("45 mins", one.caller.row(0))
        self.assertTrue(one.caller.row(22).startswith("└"))
        self.assertEqual(count_windows(one.caller), 1)
        two = start_standalone(bbs, 2, kind="tcp")
        self.windows([one, two], 2)
        three = start_standalone(bbs, 3)
        self.windows([one, two, three], 3)
        for l in (one, two, three):
            self.assertTrue(frame_top(l.caller, 3, "Erika Muster"), l.report())
            self.assertTrue(frame_top(l.caller, 10, "Otto Normal"), l.report())
            self.assertTrue(frame_top(l.caller, 17, "Hans Meier"), l.report())

        two.type(b"Hallo aus Line 2")
        bbs.wait_for("line 2's text everywhere", lambda: all(
            "│Hallo aus Line 2" in l.caller.row(10) for l in (one, two, three)))
        bbs.wait_for("line 2's text on line 1's local screen",
                     lambda: "│Hallo aus Line 2" in one.console.row(10))

        # Line 3 leaves with ESC and enters again.
        three.type(b"\x1b")
        self.assertEqual(three.wait_exit(), 0)
        self.assertIn("Back to BBS...", three.caller.rows(1, 25)[1] + three.caller.rows(1, 25)[0])
        self.windows([one, two], 2)
        again = start_standalone(bbs, 3)
        self.windows([one, two, again], 3)
        # The joiner fetched line 2's window.
        bbs.wait_for("line 2's text on the joiner", lambda: "│Hallo aus Line 2" in
                     again.caller.row(10))
        again.type(b"wieder da")
        bbs.wait_for("the joiner's text", lambda: all(
            "│wieder da" in l.caller.row(17) for l in (one, two, again)))

        for l in (one, two, again):
            l.type(b"\x1b")
            self.assertEqual(l.wait_exit(), 0)
        for l in (one, two, three, again):
            log = l.log()
            self.assertIn("> ", log)
            self.assertIn("User: " + l.name, log)
            self.assertTrue(log.rstrip().endswith("DOWN"), log)
            self.assertEqual(l.error_lines(), [])
        # Nothing of a RemoteAccess BBS was written anywhere.
        self.assertEqual(files_named(bbs.root, "EXITINFO.BBS", "USERON.BBS", "NODE*"), [])

    def test_a_lone_caller_waits_and_is_joined(self):
        self.bbs = bbs = StandaloneBbs(NAMES)
        one = start_standalone(bbs, 2, kind="tcp")
        bbs.wait_for("line 2 alone in the chat", lambda: frame_top(one.caller, 3, "Otto Normal"))
        one.type(b"Ist da wer?")
        bbs.wait_for("its own text", lambda: "│Ist da wer?" in one.caller.row(3))
        bbs.settle(2.0)
        self.assertTrue(one.running())
        self.assertEqual(count_windows(one.caller), 1)
        other = start_standalone(bbs, 1)
        self.windows([one, other], 2)
        # The newcomer has the lower line: it takes the upper window and sees the text the
        # waiting caller typed before it came.
        self.assertTrue(frame_top(other.caller, 3, "Erika Muster"), other.report())
        self.assertTrue(frame_top(other.caller, 14, "Otto Normal"), other.report())
        bbs.wait_for("the waiting caller's text on the newcomer",
                     lambda: "│Ist da wer?" in other.caller.row(14))
        other.type(b"Ja!")
        bbs.wait_for("the answer", lambda: "│Ja!" in one.caller.row(3))
        # The caller who waited hangs up; the other sees it leave.
        one.hang_up()
        self.assertEqual(one.wait_exit(), 0)
        self.assertIn("CARRIER LOST", one.log())
        self.windows([other], 1)

    def test_a_seventh_caller_gets_the_notask_screen_of_the_door_directory(self):
        users = [("Teilnehmer %d" % n, n) for n in range(1, 8)]
        self.bbs = bbs = StandaloneBbs(users)
        six = []
        for n in range(1, 7):
            six.append(start_standalone(bbs, n))
            self.windows(six, n)
        seventh = start_standalone(bbs, 7)
        # NOTASK.ANS of the door directory (qbote-mkbbs screens), not the built-in text.
        bbs.wait_for("the NOTASK screen", lambda: any(
            "Alle Chat-Plätze sind belegt" in r for r in seventh.caller.rows(1, 25)))
        bbs.wait_for("its log line", lambda: "Kein freier Task vorhanden..." in seventh.log())
        bbs.settle(0.3)
        seventh.type(b"x")
        self.assertEqual(seventh.wait_exit(), 0)
        bbs.settle(0.5)
        for l in six:
            self.assertTrue(l.running(), l.report())
            self.assertEqual(count_windows(l.caller), 6, l.report())

    def test_a_standalone_line_and_a_remoteaccess_line_chat(self):
        self.bbs = bbs = Bbs([("Erika Muster", 1), ("Otto Normal", 2)])
        ra = bbs.start(1)
        bbs.enter_chat(ra)
        bbs.remove_pages()
        alone = start_standalone(bbs, 2)
        self.windows([ra, alone], 2)
        ra.type(b"Moin von RemoteAccess")
        # The joiner shows it once it has fetched the windows (what its caller types before
        # is discarded at the end of the fetch, as on every line).
        bbs.wait_for("line 1's text on the joiner",
                     lambda: "│Moin von RemoteAccess" in alone.caller.row(3))
        alone.type(b"Moin von standalone")
        bbs.wait_for("both texts on both lines", lambda: all(
            "│Moin von RemoteAccess" in l.caller.row(3) and
            "│Moin von standalone" in l.caller.row(14) for l in (ra, alone)))
        alone.type(b"\x1b")
        self.assertEqual(alone.wait_exit(), 0)
        self.windows([ra], 1)
        # The standalone line wrote no EXITINFO.BBS; the RemoteAccess line keeps its own.
        self.assertEqual(files_named(alone.dir, "EXITINFO.BBS"), [])
        self.assertTrue(os.path.exists(os.path.join(ra.dir, "EXITINFO.BBS")))

    def test_a_missing_or_damaged_drop_file_fails_the_start_up(self):
        cases = [
            ("missing", dict(no_file=True)),
            ("damaged: no caller's name",
             dict(drop=b"2\r\n3\r\n0\r\nX\r\n1\r\n\r\n\r\n9\r\n30\r\n1\r\n2\r\n")),
            ("damaged: the node is no line", dict(drop=b"2\r\n3\r\n0\r\nX\r\n1\r\nA\r\n\r\n9\r\n"
                                                       b"30\r\n1\r\n0\r\n")),
        ]
        self.bbs = bbs = StandaloneBbs(NAMES)
        for name, kwargs in cases:
            with self.subTest(name):
                l = start_standalone(bbs, 1, **kwargs)
                self.assertEqual(l.wait_exit(), 0)
                rows = [r.rstrip() for r in l.console.rows(1, 25)]
                text = "Die Drop-Datei " + l.drop_path + " konnte nicht gelesen werden..."
                self.assertIn("Lese Drop-Datei...", rows, l.report())
                at = rows.index("Lese Drop-Datei...")
                self.assertEqual([r for r in rows[at + 1:] if r][:2],
                                 [text, "Ausführung nicht möglich !"], l.report())
                # Nothing reached the caller; no log was written.
                self.assertEqual(l.caller_bytes, b"")
                self.assertEqual(l.log(), "")
                bbs.lines.remove(l)
                l.close()

    def test_without_ra_and_without_a_drop_file_the_start_up_fails_as_before(self):
        self.bbs = bbs = StandaloneBbs(NAMES)
        l = start_standalone(bbs, 1, params=[])
        self.assertEqual(l.wait_exit(), 0)
        rows = [r.rstrip() for r in l.console.rows(1, 25) if r.strip()]
        self.assertEqual(rows[2:], ["Prüfe System-Umgebung...",
                                    "Umgebungsvariable \"RA=...\" nicht gefunden...",
                                    "Ausführung nicht möglich !"], l.report())


if __name__ == "__main__":
    unittest.main()
