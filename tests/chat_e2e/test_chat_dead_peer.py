"""A peer killed with SIGKILL in a full six-line chat goes away, with real qbote processes.

Six lines chat, each caller has typed a line of text. Line 4's door is killed (no leave
message, nothing more from it): within about 15-20 seconds every other line's screen shows
five windows without line 4's, and the five screens (read through pyte, an independent
terminal model) agree row for row, rows 3 to 23. A newcomer on line 7 then joins: it sees
every participant's window with its text, every line sees its window, and what it types
reaches all of them. The test runs in a network namespace of its own where one can be made
(unshare -rn), so the broadcasts of other programs on the host neither reach the doors nor
are disturbed by them.
"""

import signal
import time
import unittest

from chat_harness import Bbs, count_windows, in_own_network

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3), ("Dora Vier", 4),
         ("Emil Fuenf", 5), ("Frida Sechs", 6), ("Gustav Sieben", 7)]
NETNS_MARK = "QBOTE_TEST_NETNS"
# The silence after which a peer is removed, and how late its removal may come: its last
# message (a presence) may be up to five seconds old when it is killed, and the doors poll.
SILENCE_SECONDS = 15
LATEST_SECONDS = 21


def text_of(line):
    return "Text von Line %d" % line


def window_area(l):
    """Rows 3 to 23 of the line's caller screen: the windows."""
    return l.caller.rows(3, 23)


class DeadPeer(unittest.TestCase):

    def setUp(self):
        self.bbs = Bbs(USERS)
        self.addCleanup(self.bbs.close)

    def wait_all(self, lines, what, pred, deadline=20):
        self.bbs.wait_for(what, lambda: all(pred(l) for l in lines), deadline=deadline)

    def expect_same_windows(self, lines):
        first = window_area(lines[0])
        for l in lines[1:]:
            self.assertEqual(window_area(l), first, "line %d differs from line %d\n%s" % (
                l.line, lines[0].line, self.bbs.report()))

    def test_killed_peer_leaves_every_screen(self):
        bbs = self.bbs
        one = bbs.start(1)
        bbs.enter_chat(one)
        bbs.remove_pages()
        lines = [one]
        for n in range(2, 7):
            l = bbs.start(n)
            lines.append(l)
            self.wait_all(lines, "%d windows" % n, lambda l, n=n: count_windows(l.caller) == n)
        for l in lines:
            l.type(text_of(l.line).encode())
        self.wait_all(lines, "every text on every screen", lambda l: all(
            any(text_of(n) in r for r in l.caller.rows()) for n in range(1, 7)))
        bbs.quiet(0.5)
        self.expect_same_windows(lines)

        dead = lines[3]
        dead.proc.send_signal(signal.SIGKILL)
        dead.proc.wait()
        killed = time.monotonic()
        alive = [l for l in lines if l is not dead]
        self.wait_all(alive, "line 4 gone from every screen", lambda l: count_windows(
            l.caller) == 5 and not any("Dora Vier" in r or text_of(4) in r
                                       for r in l.caller.rows()), deadline=LATEST_SECONDS + 5)
        gone = time.monotonic() - killed
        self.assertLess(gone, LATEST_SECONDS, "line 4 went after %.1f s" % gone)
        self.assertGreater(gone, SILENCE_SECONDS - 6, "line 4 went after %.1f s" % gone)
        bbs.quiet(0.5)
        self.expect_same_windows(alive)
        for l in alive:
            self.assertTrue(l.running(), l.report())
            rows = l.caller.rows()
            for other in alive:
                self.assertTrue(any(text_of(other.line) in r for r in rows),
                                "line %d misses line %d's text" % (l.line, other.line))

        # A newcomer sees every participant and is seen by all.
        seven = bbs.start(7)
        everyone = alive + [seven]
        self.wait_all(everyone, "six windows with line 7's", lambda l: count_windows(
            l.caller) == 6 and any("Gustav Sieben" in r for r in l.caller.rows()))
        seven.type(b"Neu hier")
        self.wait_all(everyone, "line 7's text everywhere", lambda l: any(
            "Neu hier" in r for r in l.caller.rows()))
        bbs.quiet(0.5)
        self.expect_same_windows(everyone)
        for n in (1, 2, 3, 5, 6):
            self.assertTrue(any(text_of(n) in r for r in seven.caller.rows()),
                            "the newcomer misses line %d's text\n%s" % (n, seven.report()))


if __name__ == "__main__":
    in_own_network(NETNS_MARK)
    unittest.main()
