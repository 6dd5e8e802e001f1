"""A local user replays captured chat datagrams: nothing changes on the doors' screens.

An attacker under the account nobody binds the loopback broadcast address and port with
SO_REUSEADDR beside the doors' listeners and captures what two doors broadcast while they
chat: line 2's join, keys of both lines, line 2's leave and line 1's end of all (the SysOp's
Alt-X). Then, from the senders' own (now free) ports, it sends them again:
  - to new doors started afterwards on the same lines: a join and keys of the old line 2 to a
    new line 1 chatting alone, then the old leave, join, keys and end of all to new lines 1
    and 2 chatting: no ghost window, every window and its text kept, no door ended;
  - to a door that was running while the capture was made (line 1, now chatting with a new
    door on line 2): the same.
Each replay is sent within the time stamp window a datagram of an old door would still pass
(30 s), so only the doors' memory of who joined can refuse it. Runs in a network namespace of
its own; skipped where none can be made.
"""

import os
import unittest

from attack_harness import Capture, differences, own_network, replay, snapshot
from chat_harness import Bbs, count_windows, frame_top

NETNS_MARK = "QBOTE_TEST_REPLAY_NETNS"
NO_NETNS = own_network(NETNS_MARK) if __name__ == "__main__" else "not run as a program"

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3)]


@unittest.skipIf(NO_NETNS, "no network namespace of its own: %s" % NO_NETNS)
class Replay(unittest.TestCase):

    def setUp(self):
        self.bbs = Bbs(USERS)
        self.addCleanup(self.bbs.close)
        self.cap = Capture()
        self.addCleanup(self.cap.stop)

    def wait_screens(self, lines, what, pred):
        self.bbs.wait_for(what, lambda: all(pred(l.caller) and pred(l.console) for l in lines))

    def chat_of_two(self):
        """Lines 1 and 2 in a chat, each with a text in its window; the capture files line
        2's join under "join" and the keys under "keys"."""
        bbs = self.bbs
        one = bbs.start(1)
        bbs.enter_chat(one)
        bbs.remove_pages()
        self.cap.phase("join")
        two = bbs.start(2)
        self.wait_screens([one, two], "two windows", lambda m: frame_top(m, 3, "Anna Eins")
                          and frame_top(m, 14, "Bert Zwei"))
        bbs.quiet(0.5)
        self.cap.phase("keys")
        one.type(b"alt eins")
        two.type(b"alt zwei geheim")
        self.wait_screens([one, two], "the old texts", lambda m: m.row(3)[1:9] == "alt eins"
                          and m.row(14)[1:16] == "alt zwei geheim")
        bbs.quiet(0.5)
        self.cap.phase("between")
        return one, two

    def end_old_chat(self, one, two, end_all=True):
        """Line 2's caller leaves (ESC), then (with `end_all`) line 1's SysOp ends all
        (Alt-X): filed under "leave" and "end"."""
        bbs = self.bbs
        self.cap.phase("leave")
        two.type(b"\x1b")
        self.assertEqual(two.wait_exit(), 0)
        self.wait_screens([one], "line 2 gone", lambda m: count_windows(m) == 1)
        bbs.quiet(0.5)
        if end_all:
            self.cap.phase("end")
            one.sysop_keys(b"\x1bx")
            self.assertEqual(one.wait_exit(), 0)
            bbs.settle(0.5)
        self.cap.phase("after")

    def captured(self, *phases):
        out = []
        for p in phases:
            got = self.cap.datagrams(p)
            self.assertTrue(got, "nothing captured while: " + p)
            out += got
        return out

    def new_line(self, old):
        """A new door on the line of `old` (ended), with a start directory of its own."""
        os.rename(old.dir, old.dir + ".old")
        return self.bbs.start(old.line)

    def check_unchanged(self, lines, datagrams, what):
        """The attacker replays `datagrams`; every screen of `lines` stays as it was and no
        door ends."""
        bbs = self.bbs
        bbs.quiet(0.5)
        before = snapshot(lines)
        windows = [count_windows(l.caller) for l in lines]
        sent, busy = replay(datagrams)
        self.assertGreater(sent, 0, "%s: no datagram could be sent (%d ports busy)" % (what,
                                                                                   busy))
        bbs.settle(1.5)
        for l in lines:
            self.assertTrue(l.running(), "%s ended line %d\n%s" % (what, l.line, l.report()))
        self.assertEqual([count_windows(l.caller) for l in lines], windows,
                         what + "\n" + bbs.report())
        after = snapshot(lines)
        self.assertEqual(before, after, "%s changed the screens:\n%s" % (
            what, differences(before, after)))

    def test_replay_to_doors_started_later(self):
        bbs = self.bbs
        one, two = self.chat_of_two()
        self.end_old_chat(one, two)
        join_keys = self.captured("join", "keys")
        leave, end = self.captured("leave"), self.captured("end")

        # A new line 1 in the chat alone: the old line 2's join and keys bring no window.
        new_one = self.new_line(one)
        bbs.enter_chat(new_one)
        bbs.remove_pages()
        new_one.type(b"neu eins")
        self.wait_screens([new_one], "line 1's text", lambda m: m.row(3)[1:9] == "neu eins")
        self.check_unchanged([new_one], join_keys, "old join and keys to a chat of one")

        # A new line 2 joins; the old leave, join, keys and end of all change nothing.
        new_two = self.new_line(two)
        self.wait_screens([new_one, new_two], "two new windows", lambda m: frame_top(
            m, 3, "Anna Eins") and frame_top(m, 14, "Bert Zwei"))
        bbs.quiet(0.5)
        new_two.type(b"neu zwei")
        self.wait_screens([new_one, new_two], "line 2's new text",
                          lambda m: m.row(14)[1:9] == "neu zwei")
        lines = [new_one, new_two]
        self.check_unchanged(lines, leave, "old leave of line 2")
        self.check_unchanged(lines, join_keys, "old join and keys of line 2")
        self.check_unchanged(lines, end, "old end of all")
        # Both still chat: a key of each reaches the other.
        new_one.type(b"!")
        new_two.type(b"?")
        self.wait_screens(lines, "the keys after the replays",
                          lambda m: m.row(3)[1:10] == "neu eins!"
                          and m.row(14)[1:10] == "neu zwei?")
        for l in lines:
            self.assertEqual(l.error_lines(), [], l.log())

    def test_replay_to_a_door_that_heard_them(self):
        bbs = self.bbs
        one, two = self.chat_of_two()
        self.end_old_chat(one, two, end_all=False)
        join_keys = self.captured("join", "keys")
        leave = self.captured("leave")
        # Line 1 (it heard all of them) with a new door on line 2.
        new_two = self.new_line(two)
        self.wait_screens([one, new_two], "two windows", lambda m: frame_top(
            m, 3, "Anna Eins") and frame_top(m, 14, "Bert Zwei"))
        bbs.quiet(0.5)
        new_two.type(b"neu zwei")
        self.wait_screens([one, new_two], "line 2's new text",
                          lambda m: m.row(14)[1:9] == "neu zwei")
        lines = [one, new_two]
        self.check_unchanged(lines, join_keys, "old join and keys of line 2")
        self.check_unchanged(lines, leave, "old leave of line 2")
        one.type(b"\x1b")
        self.assertEqual(one.wait_exit(), 0)
        self.wait_screens([new_two], "line 1 gone", lambda m: count_windows(m) == 1)
        new_two.type(b"\x1b")
        self.assertEqual(new_two.wait_exit(), 0)


if __name__ == "__main__":
    # Exits 77 (skipped in CTest) when every test was skipped, naming each skip.
    import os as _os
    import sys as _sys
    _sys.path.insert(0, _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
