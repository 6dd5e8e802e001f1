"""A local user floods the doors' network: the doors keep serving their callers and SysOps.

Three doors chat. Two attacker processes under the account nobody send datagrams as fast as
they can: one random bytes of about a node datagram's size to line 1's own unicast port, the
other those and garbage of any size to that port and the loopback broadcast port every door
listens on, in turn. While the flood lasts, line 1's caller sees the echo of every key within
a second, on the caller's screen and on the local one; a key of line 2 reaches line 2's own
screen as fast; the minute counter of row 1 goes on (the clock runs); and line 3's SysOp ends
line 3 with ESC (its time-out runs) within a second. Once the flood has ended, lines 1 and 2
type again and every window on their callers' and local screens is the same (pyte renders
them). Runs in a network namespace of its own; skipped where none can be made.
"""

import os
import time
import unittest

from attack_harness import flooder, own_network, unicast_port
from chat_harness import Bbs, count_windows, frame_top, minute_soon_env

NETNS_MARK = "QBOTE_TEST_FLOOD_NETNS"
NO_NETNS = own_network(NETNS_MARK) if __name__ == "__main__" else "not run as a program"

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3)]
# The longest the attackers may go on; they are stopped once the checks are done.
FLOOD_LIMIT = 40
FLOOD_KIND = os.environ.get("QBOTE_TEST_FLOOD_KIND", "sized")
# How long a key may take to come back, and ESC to end a line (its 250 ms time-out beside).
ECHO_LIMIT = float(os.environ.get("QBOTE_TEST_ECHO_LIMIT", "1.0"))


def shows_minutes(model, text):
    return model.row(0).rstrip().endswith(text)


def window_text(model, name):
    """The first text row of the window framed with `name` ("" when there is none)."""
    rows = model.rows(1, 25)
    for y, r in enumerate(rows[:-1]):
        x = r.find("┌─" + name + "─")
        if x >= 0:
            return rows[y + 1][x + 1:]
    return ""


@unittest.skipIf(NO_NETNS, "no network namespace of its own: %s" % NO_NETNS)
class Flood(unittest.TestCase):

    def setUp(self):
        self.bbs = Bbs(USERS)
        self.addCleanup(self.bbs.close)
        self.attackers = []
        self.addCleanup(self.stop_flood)

    def stop_flood(self):
        for a in self.attackers:
            a.stop()
        self.attackers = []

    def wait_screens(self, lines, what, pred, deadline=15):
        self.bbs.wait_for(what, lambda: all(pred(l.caller) and pred(l.console) for l in lines),
                          deadline)

    def timed(self, what, pred, limit):
        """Pumps until `pred` holds; fails when it took longer than `limit` seconds (it waits
        at most three times as long, so that the report says how long it took)."""
        start = time.monotonic()
        end = start + 3 * limit
        while not pred():
            if time.monotonic() > end:
                break
            self.bbs.pump(0.01)
        took = time.monotonic() - start
        self.assertTrue(pred() and took <= limit, "%s: %s after %.2f s\n%s" % (
            what, "came" if pred() else "not come", took, self.bbs.report()))
        return took

    def test_flood_during_a_chat(self):
        bbs = self.bbs
        # The next minute begins about 12 s from now: while the flood runs.
        env = minute_soon_env(12)
        lines = [bbs.start(1, env)]
        bbs.enter_chat(lines[0])
        bbs.remove_pages()
        for n in (2, 3):
            lines.append(bbs.start(n, env))
            self.wait_screens(lines, "line %d joined" % n, lambda m: count_windows(m) == n)
        one, two, three = lines
        bbs.quiet(0.5)
        self.assertTrue(shows_minutes(one.caller, "45 mins"), one.report())

        port = unicast_port(one.proc.pid)
        for kind, targets in ((FLOOD_KIND, ["127.0.0.1:%d" % port]),
                              ("mixed", ["127.0.0.1:%d" % port, "127.255.255.255:28576"])):
            self.attackers.append(flooder(FLOOD_LIMIT, kind, *targets))
        for a in self.attackers:
            a.wait_line(lambda l: l == "ready")
        flood_start = time.monotonic()
        bbs.settle(1.0)  # the flood fills every buffer

        # Line 1's caller types; every key is echoed within the limit.
        typed = ""
        took = []
        for ch in "Flut ueber":
            one.type(ch.encode())
            typed += ch
            # On the caller's screen and on the SysOp's.
            took.append(self.timed("line 1's echo of %r" % typed, lambda: all(
                m.row(3)[1:1 + len(typed)] == typed for m in (one.caller, one.console)),
                ECHO_LIMIT))
            bbs.settle(0.2)
        # Line 2's own window (the lower left one of three) on its own screen.
        two.type(b"B")
        self.timed("line 2's echo", lambda: window_text(two.caller, "Bert Zwei").startswith("B"),
                   ECHO_LIMIT)
        # The clock goes on: the minute begins on every line during the flood.
        self.wait_screens([one, two], "the next minute during the flood",
                          lambda m: shows_minutes(m, "44 mins"), deadline=20)
        # Line 3's SysOp ends it by ESC.
        three.sysop_keys(b"\x1b")
        self.timed("line 3 ended by its SysOp's ESC", lambda: not three.running(),
                   ECHO_LIMIT + 0.25)
        self.assertTrue(all(a.proc.poll() is None for a in self.attackers),
                        "the flood ended before the checks were done")
        flooded = time.monotonic() - flood_start
        self.stop_flood()

        # After the flood: both lines type, and their screens agree again.
        one.type(b" danach")
        two.type(b"ob")
        want = "Flut ueber danach"
        self.wait_screens([one, two], "every window identical after the flood", lambda m: (
            count_windows(m) == 2 and m.row(3)[1:1 + len(want)] == want
            and one.caller.rows(3, 23) == m.rows(3, 23)), deadline=25)
        self.assertTrue(frame_top(one.caller, 14, "Bert Zwei"), one.report())
        for l in (one, two):
            self.assertTrue(l.running(), l.report())
        print("flood of %.1f s: echo in %.0f ms at most" % (flooded, max(took) * 1000))
        for l in (one, two):
            l.type(b"\x1b")
            self.assertEqual(l.wait_exit(), 0)


if __name__ == "__main__":
    # Exits 77 (skipped in CTest) when every test was skipped, naming each skip.
    import os as _os
    import sys as _sys
    _sys.path.insert(0, _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
