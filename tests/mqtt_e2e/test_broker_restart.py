"""The broker is killed in the middle of a chat between two BBSes and started again.

While it is gone, both doors keep serving their callers (each caller's keys still show in
its own window at once) and their SysOps. Each door tries the broker again after growing
pauses; once both are back, they join the chat anew, so that both screens show the same two
windows again, and the chat goes on both ways. Once after a short outage, once after one so
long that each line has removed the other as silent.
"""

import time

from room_harness import ACCOUNTS, ROOMS, RoomCase, window_frames


def agreed(one, two):
    """Both screens show the windows of network lines 1 and 11, with the same contents."""
    frames = [window_frames(l.caller) for l in (one, two)]
    return (all([(f[1], f[2]) for f in fr] == [("Anna Eins", 1), ("Cora Drei", 11)]
                for fr in frames)
            and one.caller.rows(2, 23) == two.caller.rows(2, 23))


class BrokerRestart(RoomCase):

    def test_broker_gone_longer_than_a_peer_may_be_silent(self):
        broker = self.brokers.add("one", ACCOUNTS, ROOMS).start()
        one, two = self.two_chatting(broker)
        self.chat_both_ways(one, two, "vorher A", "vorher B")
        broker.kill()
        # Each line hears nothing of the other and removes it after 15 s of silence.
        self.wait_for("each line alone", lambda: all(
            [f[1] for f in window_frames(l.caller)] == [n] for l, n in
            ((one, "Anna Eins"), (two, "Cora Drei"))), deadline=30)
        broker.start()
        self.wait_for("both lines rejoined with the same windows", lambda: agreed(one, two),
                      deadline=40)
        self.a.quiet(1.0)
        self.assertTrue(agreed(one, two), self.report())
        self.chat_both_ways(one, two, "wieder da A", "wieder da B")
        for l in (one, two):
            self.assertEqual(l.error_lines(), [], l.log())
            l.type(b"\x1b")
            self.assertEqual(l.wait_exit(), 0)

    def test_broker_killed_and_restarted_mid_chat(self):
        broker = self.brokers.add("one", ACCOUNTS, ROOMS).start()
        one, two = self.two_chatting(broker)
        self.chat_both_ways(one, two, "vorher A", "vorher B")

        broker.kill()
        # Each caller is served meanwhile: the keys show in the own window within a second.
        for l, row in ((one, 3), (two, 14)):
            typed = time.monotonic()
            l.type(b" offline")
            self.wait_for("line %d's own echo" % l.line,
                          lambda: " offline" in l.caller.row(row), deadline=1.0)
            self.assertLess(time.monotonic() - typed, 1.0)
        # The SysOp's status page keys still work (F9: help on the status rows).
        one.sysop_keys(b"\x1bOP")  # F1
        self.a.settle(0.3)
        self.assertTrue(one.running() and two.running(), self.report())

        time.sleep(1.5)
        broker.start()
        # Both doors come back and join anew: the same two windows on both screens, the
        # windows empty again (every task starts the rejoined windows afresh).
        self.wait_for("both lines rejoined with the same windows", lambda: agreed(one, two),
                      deadline=40)
        self.a.quiet(1.0)
        self.assertTrue(agreed(one, two), self.report())
        broker.wait_log("as qbote-")
        for row in (3, 14):
            self.assertEqual(one.caller.row(row)[1:78].strip(), "", self.report())
        self.chat_both_ways(one, two, "nachher A", "nachher B")
        self.assertEqual(one.caller.rows(2, 23), two.caller.rows(2, 23))
        for l in (one, two):
            self.assertEqual(l.error_lines(), [], l.log())
            l.type(b"\x1b")
            self.assertEqual(l.wait_exit(), 0)


if __name__ == "__main__":
    # Exits 77 (skipped in CTest) when every test was skipped, naming each skip.
    import os as _os
    import sys as _sys
    _sys.path.insert(0, _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
