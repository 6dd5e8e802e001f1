"""An idle door sleeps: on the selection screen, on a notice and in a quiet chat, a real
qbote process wakes only for what it waits on (here the next second of the idle count), so
it is woken a handful of times in five seconds and uses next to no CPU.

Wake-ups are the process's voluntary context switches (every wait that blocks and is woken
counts one), CPU time is the process's own from /proc/<pid>/schedstat. Where a network
namespace can be made (unshare -rn), the test runs in one of its own, so broadcasts of
other programs on the host do not wake the doors; elsewhere the bounds still hold, they are
loose enough for a few foreign datagrams.
"""

import time
import unittest

from chat_harness import Bbs, cpu_seconds, frame_top, in_own_network, wakeups

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3)]
SECONDS = 5.0
MAX_WAKEUPS = 20       # one a second is what the idle count needs
MAX_CPU_SECONDS = 0.05  # 1 % of a core; an idle door takes about 0.01 %
NETNS_MARK = "QBOTE_TEST_NETNS"


class IdleWakeups(unittest.TestCase):

    def setUp(self):
        self.bbses = []

    def tearDown(self):
        for b in self.bbses:
            b.close()

    def bbs(self, users):
        b = Bbs(users)
        self.bbses.append(b)
        return b

    def measure(self, bbs, lines):
        """Wake-ups and CPU seconds of each of `lines` over SECONDS of reading their output."""
        before = [(wakeups(l.proc.pid), cpu_seconds(l.proc.pid)) for l in lines]
        bbs.settle(SECONDS)
        for l in lines:
            self.assertTrue(l.running(), l.report())
        return [(wakeups(l.proc.pid) - w, cpu_seconds(l.proc.pid) - c)
                for l, (w, c) in zip(lines, before)]

    def check(self, what, figures):
        for wake, cpu in figures:
            self.assertLess(wake, MAX_WAKEUPS, "%s: %d wake-ups in %.0f s" % (what, wake, SECONDS))
            self.assertLess(cpu, MAX_CPU_SECONDS, "%s: %.3f s CPU in %.0f s" % (what, cpu, SECONDS))

    def test_selection_screen_and_notice(self):
        sel = self.bbs(USERS)
        one = sel.start(1)
        # With no other user online the door shows a notice and waits for a key.
        alone = self.bbs(USERS[:1])
        notice = alone.start(1)
        alone.wait_for("the notice", lambda: any("Taste" in r for r in notice.caller.rows()))
        sel.at_selection(one)
        # Both doors are measured over the same five seconds; reading one BBS's screens while
        # the other's wait is harmless, its output is read at the end.
        before = [(wakeups(l.proc.pid), cpu_seconds(l.proc.pid)) for l in (one, notice)]
        end = time.monotonic() + SECONDS
        while time.monotonic() < end:
            sel.pump(0.02)
            alone.pump(0.02)
        figures = [(wakeups(l.proc.pid) - w, cpu_seconds(l.proc.pid) - c)
                   for l, (w, c) in zip((one, notice), before)]
        self.assertTrue(one.running() and notice.running())
        self.check("selection screen", figures[:1])
        self.check("notice", figures[1:])

    def test_quiet_chat(self):
        bbs = self.bbs(USERS)
        one = bbs.start(1)
        bbs.enter_chat(one)
        bbs.remove_pages()
        two = bbs.start(2)
        bbs.wait_for("two windows", lambda: frame_top(one.caller, 14, "Bert Zwei")
                     and frame_top(two.caller, 14, "Bert Zwei"))
        bbs.settle(0.3)
        self.check("quiet chat", self.measure(bbs, [one, two]))


if __name__ == "__main__":
    in_own_network(NETNS_MARK)
    import unittest_main
    unittest_main.main()
