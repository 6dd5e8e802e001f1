"""A chat whose network fails, with real qbote processes: the peers of a line vanish (killed,
no leave message). The line left keeps serving its caller and ends as usual.
"""

import os
import signal
import unittest

from chat_harness import count_windows, frame_top
from fault_steps import FaultCase


class NetworkFaults(FaultCase):

    def test_peers_killed(self):
        one, two = self.two_chatting()
        two.type(b"alt")
        three = self.start(3)
        self.wait_screens([one, two, three], "three windows", lambda m: count_windows(m) == 3
                          and "alt" in m.row(10))
        for l in (two, three):
            os.killpg(l.proc.pid, signal.SIGKILL)
            l.proc.wait()
        # Line 1 chats on alone; nobody tells it that the others are gone.
        one.type(b"Hallo?")
        self.wait_screens([one], "line 1's text", lambda m: m.row(3)[1:7] == "Hallo?")
        # A new door on line 2 joins: its window starts empty on both lines.
        again = self.start_again(two, ".killed")
        self.wait_screens([again], "line 2 in the chat again",
                          lambda m: frame_top(m, 3, "Anna Eins") and frame_top(m, 14, "Bert Zwei"))
        again.type(b"neu")
        self.wait_screens([one, again], "line 2's new text", lambda m: any(
            r.startswith("│neu ") for r in m.rows()))
        self.assertFalse(any("alt" in r for r in one.caller.rows()), one.report())
        # Line 1's caller hangs up: it ends as usual, and line 2 sees it leave.
        one.hang_up()
        self.check_ends_and_left(one, "CARRIER LOST", again)


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
