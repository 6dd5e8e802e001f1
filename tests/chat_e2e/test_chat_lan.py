"""Lines on two machines chat in LAN mode; a line with another key is neither heard nor hears.

Two network namespaces of the test's own, joined by a veth pair (10.211.0.1 and .2, which
exist only inside them), stand for two machines. Line 1 runs in the first with
QBOTE_NET=qbva, lines 2 and 3 in the second with QBOTE_NET=qbvb; lines 1 and 2 share one key
file, line 3 has another. Line 1 enters the chat, line 2 joins it and the two chat; line 3's
start-up query gets no answer, so it shows the selection screen, and the chat it opens stays
its own: nothing it types reaches the others, nothing of theirs reaches it, and the SysOp's
Alt-X on line 1 ends lines 1 and 2 only. Skipped where the namespaces cannot be made.
"""

import os
import unittest

from chat_harness import Bbs, NetNamespaces, count_windows, frame_top

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3)]


def screen_text(l):
    return "".join(l.caller.rows(1, 25)) + "".join(l.console.rows(1, 25))


class LanChat(unittest.TestCase):

    def setUp(self):
        self.ns = NetNamespaces()
        self.addCleanup(self.ns.close)
        try:
            self.a = self.ns.add()
            self.b = self.ns.add()
            self.ns.veth(self.a, "qbva", "10.211.0.1/24", self.b, "qbvb", "10.211.0.2/24")
        except NetNamespaces.Unavailable as e:
            self.skipTest("network namespaces with a veth pair cannot be made here: %s" % e)
        self.bbs = Bbs(USERS)
        self.addCleanup(self.bbs.close)  # runs before the namespaces go

    def start(self, line, ns, ifname, key=None):
        env = {"QBOTE_NET": ifname}
        if key:
            env["QBOTE_NET_KEY"] = key
        return self.bbs.start(line, env, prefix=self.ns.enter(ns))

    def wait_all(self, lines, what, pred):
        self.bbs.wait_for(what, lambda: all(pred(l.caller) and pred(l.console) for l in lines))

    def test_lan_chat_and_a_line_with_another_key(self):
        bbs = self.bbs
        one = self.start(1, self.a, "qbva")
        bbs.enter_chat(one)
        for line in (2, 3):
            self.assertTrue(os.path.exists(bbs.node_file(line)), line)
        bbs.remove_pages()

        # Line 2, on the other machine, finds the chat and joins it.
        two = self.start(2, self.b, "qbvb")
        self.wait_all([one, two], "two windows",
                      lambda m: frame_top(m, 3, "Anna Eins") and frame_top(m, 14, "Bert Zwei"))
        one.type(b"Hallo aus A")
        two.type(b"Hallo aus B")
        self.wait_all([one, two], "both texts on both screens",
                      lambda m: m.row(3)[1:12] == "Hallo aus A" and m.row(14)[1:12] == "Hallo aus B")

        # Line 3 (another key) beside line 2: its query is not answered, so it shows the
        # selection screen. Its caller unmarks lines 1 and 2 (no pages) and starts a chat of
        # its own.
        other = bbs.new_key("other.key")
        three = self.start(3, self.b, "qbvb", key=other)
        bbs.at_selection(three)
        self.assertEqual(count_windows(three.caller), 0)
        # The list holds lines 1 and 2, START and ABORT; the cursor starts on START. Down to
        # ABORT, to line 1 (unmark), to line 2 (unmark), to START.
        for key in (b"\x1b[B", b"\x1b[B", b"\r", b"\x1b[B", b"\r", b"\x1b[B", b"\r"):
            three.type(key)
            bbs.settle(0.1)
        bbs.wait_for("line 3 in a chat of its own", lambda: frame_top(three.caller, 3, "Cora Drei"))
        for line in (1, 2):
            self.assertFalse(os.path.exists(bbs.node_file(line)), line)

        # Nothing passes between line 3 and the others, either way.
        one.type(b" und mehr")
        three.type(b"Hoert mich wer?")
        self.wait_all([one, two], "line 1's new text",
                      lambda m: m.row(3)[1:21] == "Hallo aus A und mehr")
        bbs.wait_for("line 3's text", lambda: three.caller.row(3)[1:16] == "Hoert mich wer?")
        bbs.settle(0.5)
        for l in (one, two):
            self.assertEqual(count_windows(l.caller), 2, l.report())
            self.assertNotIn("Cora Drei", screen_text(l), l.line)
            self.assertNotIn("Hoert mich", screen_text(l), l.line)
        self.assertEqual(count_windows(three.caller), 1, three.report())
        for text in ("Anna Eins", "Bert Zwei", "Hallo aus"):
            self.assertNotIn(text, screen_text(three))
        self.assertEqual(three.caller.rows(3, 23), three.console.rows(3, 23))

        # The SysOp's Alt-X on line 1 ends the lines that share its key, not line 3.
        one.sysop_keys(b"\x1bx")
        for l in (one, two):
            self.assertEqual(l.wait_exit(), 0)
            self.assertIn("Lokaler Abbruch durch SysOp...", l.log())
        bbs.settle(0.3)
        self.assertTrue(three.running(), three.report())
        self.assertNotIn("Lokaler Abbruch", three.log())
        three.type(b"\x1b")
        self.assertEqual(three.wait_exit(), 0)
        for l in (one, two, three):
            self.assertEqual(l.error_lines(), [], l.log())


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
