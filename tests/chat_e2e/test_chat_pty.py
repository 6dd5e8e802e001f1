"""Callers on several lines chat through real qbote processes.

Line 1 starts, pages the others and enters the chat; line 2 finds the chat and joins,
fetching line 1's window; what each caller types appears in its window on every caller's
screen and every local screen, wrapped identically; a third line joins and the layout
changes everywhere; an inter-node message shows in the message box and its file is
consumed; a leaving caller's window disappears; Alt-X on one line ends every line; a seventh
task sees the NOTASK notice. Screens are read through pyte (chat_harness.py).
"""

import os
import subprocess
import unittest

from chat_harness import BIN, Bbs, count_windows, frame_top, window_rows

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3), ("Dora Vier", 4),
         ("Emil Fuenf", 5), ("Fritz Sechs", 6), ("Gerd Sieben", 7)]


class Chat(unittest.TestCase):

    def setUp(self):
        self.bbs = Bbs(USERS)

    def tearDown(self):
        self.bbs.close()

    def screens(self, lines):
        """Every caller's and local screen of `lines`."""
        out = []
        for l in lines:
            out += [("caller %d" % l.line, l.caller), ("local %d" % l.line, l.console)]
        return out

    def wait_all(self, lines, what, pred):
        try:
            self.bbs.wait_for(what, lambda: all(pred(m) for _, m in self.screens(lines)))
        except AssertionError as e:
            failing = [name for name, m in self.screens(lines) if not pred(m)]
            raise AssertionError("%s\nnot there on: %s" % (e, ", ".join(failing))) from None

    def test_three_lines_chat(self):
        bbs = self.bbs
        one = bbs.start(1)
        bbs.enter_chat(one)
        # The pages went to every other line's message file.
        for line in (2, 3):
            self.assertTrue(os.path.exists(bbs.node_file(line)), line)
        bbs.remove_pages()
        bbs.wait_for("line 1's frame", lambda: one.caller.row(22).startswith("└")
                     and "Line 1─┘" in one.caller.row(22))

        two = bbs.start(2)
        self.wait_all([one, two], "two windows",
                      lambda m: frame_top(m, 3, "Anna Eins") and frame_top(m, 14, "Bert Zwei"))

        one.type(b"Hallo Bert")
        self.wait_all([one, two], "line 1's text on every screen",
                      lambda m: m.row(3)[1:11] == "Hallo Bert")

        # A long text wraps at the same word on every screen.
        text = b"Das ist ein langer Satz, der nicht in eine Zeile passt und darum an einem Wort umbricht."
        two.type(text)
        want_last = "umbricht."
        self.wait_all([one, two], "line 2's wrapped text",
                      lambda m: any(want_last in r for r in window_rows(m, 14, 23)))
        rows = window_rows(two.caller, 14, 23)
        self.assertEqual(rows[0], "Das ist ein langer Satz, der nicht in eine Zeile passt und darum an einem")
        self.assertEqual(rows[1], "Wort umbricht.")
        for name, m in self.screens([one, two]):
            self.assertEqual(window_rows(m, 14, 23), rows, name)

        three = bbs.start(3)
        self.wait_all([one, two, three], "three windows",
                      lambda m: frame_top(m, 3, "Anna Eins") and frame_top(m, 10, "Bert Zwei")
                      and frame_top(m, 17, "Cora Drei"))
        # The newcomer fetched the others' windows; every screen shows the same windows.
        bbs.wait_for("the same windows everywhere", lambda: len(
            {tuple(m.rows(3, 23)) for _, m in self.screens([one, two, three])}) == 1)
        self.assertEqual(three.caller.row(3)[1:11], "Hallo Bert")

        three.type(b"Hi!\r2. Zeile")
        self.wait_all([one, two, three], "line 3's two rows",
                      lambda m: window_rows(m, 17, 23)[:2] == ["Hi!", "2. Zeile"])

        # An inter-node message for line 1 appears in its message box and is consumed.
        subprocess.run([os.path.join(BIN, "qbote-mkbbs"), "--dir", bbs.nodes, "node",
                        "--line", "1", "--text", "\x0b]497 Gast \x0b]496 9", "--text",
                        "Bitte melden!"], check=True, stdout=subprocess.DEVNULL)
        bbs.wait_for("the message box on line 1", lambda: one.caller.row(4)[5:8] == "╔══" and
                     "Bitte melden!" in "".join(one.caller.rows(5, 20)), deadline=25)
        self.assertIn("***-NACHRICHT-*** von Gast auf Line 9", "".join(one.caller.rows(5, 20)))
        self.assertIn("Bitte melden!", "".join(one.caller.rows(5, 20)))
        bbs.wait_for("the box on line 1's local screen",
                     lambda: one.console.rows(5, 20) == one.caller.rows(5, 20))
        bbs.wait_for("NODE1.RA consumed", lambda: not os.path.exists(bbs.node_file(1)) or
                     os.path.getsize(bbs.node_file(1)) == 0)
        # Meanwhile the others' keys still reach line 1's table; ENTER closes the box.
        two.type(b" Noch da?")
        bbs.wait_for("line 2's keys on line 3", lambda: "Noch da?" in "".join(
            window_rows(three.caller, 10, 16)))
        one.type(b"\r")
        bbs.wait_for("line 1 box closed", lambda: frame_top(one.caller, 10, "Bert Zwei")
                     and "Noch da?" in "".join(window_rows(one.caller, 10, 16)))

        # A leaving caller's window disappears on the others.
        two.type(b"\x1b")
        self.assertEqual(two.wait_exit(), 0)
        self.wait_all([one, three], "two windows again",
                      lambda m: frame_top(m, 3, "Anna Eins") and frame_top(m, 14, "Cora Drei"))
        self.assertNotIn("Lokaler Abbruch", two.log())

        # Alt-X on line 1's console ends every line.
        one.sysop_keys(b"\x1bx")
        for l in (one, three):
            self.assertEqual(l.wait_exit(), 0)
            self.assertIn("Lokaler Abbruch durch SysOp...", l.log())
            self.assertTrue(l.log().rstrip().endswith("DOWN"), l.log())

    def test_seventh_task_sees_no_free_task(self):
        bbs = self.bbs
        lines = []
        first = bbs.start(1)
        bbs.enter_chat(first)
        lines.append(first)
        bbs.remove_pages()
        for line in range(2, 7):
            l = bbs.start(line)
            lines.append(l)
            bbs.wait_for("line %d joined" % line, lambda: count_windows(l.caller) == line)
        self.wait_all(lines, "six windows", lambda m: count_windows(m) == 6)
        seventh = bbs.start(7)
        bbs.wait_for("the NOTASK notice", lambda: "Kein freier Task vorhanden..." in seventh.log())
        bbs.settle(0.5)
        for l in lines:
            self.assertNotIn("Gerd Sieben", "".join(l.caller.rows()), l.line)
        seventh.type(b"x")
        self.assertEqual(seventh.wait_exit(), 0)


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
