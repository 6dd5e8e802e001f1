"""SIGHUP and SIGTERM end a chatting line as a lost carrier does, with real qbote processes:
EXITINFO.BBS written back with the counted minutes, the leave message on the other line, the
log ending with "CARRIER LOST" and "DOWN", nothing left running, locked or half-written.
After SIGHUP the caller's line is gone; after SIGTERM the door still says goodbye on it.
"""

import os
import signal
import unittest

from fault_steps import FaultCase


class Signals(FaultCase):

    def test_sighup(self):
        one, two = self.two_chatting()
        os.kill(two.proc.pid, signal.SIGHUP)
        self.assertEqual(two.wait_exit(), 0)
        self.check_ended(two, "CARRIER LOST")
        # The line is gone with SIGHUP: the door sends its caller nothing more.
        self.assertNotIn(b"Back to BBS", two.caller_bytes)
        self.check_left(one, two)

    def sigterm(self, kind):
        one, two = self.two_chatting(kind)
        os.kill(two.proc.pid, signal.SIGTERM)
        self.assertEqual(two.wait_exit(), 0)
        self.check_ended(two, "CARRIER LOST")
        # The caller's line still works: the door says goodbye on it.
        self.bbs.wait_for("the goodbye", lambda: b"Back to BBS..." in two.caller_bytes)
        self.check_left(one, two)

    def test_sigterm_caller_on_pty(self):
        self.sigterm("pty")

    def test_sigterm_caller_on_socket(self):
        self.sigterm("unix")


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
