"""Lines starting at the same moment all get into the chat.

Line 1 is in the chat; lines 2 to 6 start at once, from one door directory and so through one
start-up semaphore. Every one of them finds the chat and joins: all six screens (callers and
local) end with the same six windows, each in its place, and every log is free of error
lines, and every joiner fetched the text line 1 had typed before. Then each caller types a word, which shows in its window on all twelve screens, so
every task's table holds every participant.
"""

import unittest

from chat_harness import Bbs, StartGate, count_windows, frame_top

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3), ("Dora Vier", 4),
         ("Emil Fuenf", 5), ("Fritz Sechs", 6)]
# The six windows: (row, column) of each frame's top left corner, in line order.
PLACES = [(3, 0), (10, 0), (17, 0), (3, 39), (10, 39), (17, 39)]


def in_place(model, name, place):
    row, col = place
    return model.row(row - 1)[col:].startswith("┌─" + name + "─")


class StartTogether(unittest.TestCase):

    def setUp(self):
        self.bbs = Bbs(USERS)
        self.addCleanup(self.bbs.close)

    def test_five_lines_start_at_once_and_all_join(self):
        bbs = self.bbs
        one = bbs.start(1)
        bbs.enter_chat(one)
        bbs.remove_pages()
        self.assertTrue(frame_top(one.caller, 3, "Anna Eins"))
        # Line 1's window holds text the joiners must fetch.
        one.type(b"Hallo alle\rzweite Zeile")
        bbs.wait_for("line 1's text", lambda: one.caller.row(4)[1:13] == "zweite Zeile")

        gate = StartGate(bbs.root)
        self.addCleanup(gate.close)
        lines = [one] + [bbs.start(n, prefix=gate.prefix()) for n in range(2, 7)]
        gate.release()
        screens = [(l, m) for l in lines for m in (l.caller, l.console)]

        def all_in(m):
            return count_windows(m) == 6 and all(
                in_place(m, name, place) for (name, _), place in zip(USERS, PLACES))

        bbs.wait_for("six windows in place on every screen",
                     lambda: all(all_in(m) for _, m in screens), deadline=20)
        for l in lines:
            l.type(("w%d" % l.line).encode())
        for l in lines:
            row, col = PLACES[l.line - 1]
            word = "w%d" % l.line
            if l.line == 1:  # after "zweite Zeile", in the second text row
                row, col = row + 1, col + 12
            bbs.wait_for("line %d's word everywhere" % l.line, lambda: all(
                m.row(row)[col + 1:col + 1 + len(word)] == word for _, m in screens))
        bbs.quiet(0.3)
        want = one.caller.rows(3, 23)
        self.assertEqual([r[1:13] for r in want[1:3]], ["Hallo alle  ", "zweite Zeile"])
        for l, m in screens:
            self.assertEqual(m.rows(3, 23), want, l.report())
        for l in lines:
            self.assertTrue(l.running(), l.report())
            self.assertEqual(l.error_lines(), [], l.log())
            self.assertNotIn("Task ist schon aktiv", l.log())


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
