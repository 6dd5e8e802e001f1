"""A caller who hangs up, with real qbote processes: the caller's pty closed, the caller's
socket (QBOTE_COM1=fd:N) closed or reset. Each time the line writes EXITINFO.BBS back with the
minutes it counted (a shifted clock makes a minute begin during the test), tells the other
line it left (its window goes from their screens, and the line can be taken again at once),
its log ends with "CARRIER LOST" and "DOWN", and nothing of it is left running, locked or
half-written.
"""

import socket
import unittest

from fault_steps import FaultCase


class CallerGone(FaultCase):

    def test_pty_closed(self):
        one, two = self.two_chatting()
        two.hang_up()
        self.assertEqual(two.wait_exit(), 0)
        self.check_ended(two, "CARRIER LOST")
        self.check_left(one, two)

    def test_pty_closed_on_the_selection_screen(self):
        one = self.start(1)
        self.bbs.wait_for("the selection screen, a minute later", lambda: any(
            "START" in r for r in one.caller.rows()) and one.caller.row(0).rstrip().endswith(
                "44 mins"), deadline=20)
        one.hang_up()
        self.assertEqual(one.wait_exit(), 0)
        self.check_ended(one, "CARRIER LOST")

    def test_socket_closed(self):
        one, two = self.two_chatting("unix")
        self.bbs.settle(0.2)
        sock = socket.socket(fileno=two.caller_master)
        sock.shutdown(socket.SHUT_WR)  # the door reads the end of the stream
        sock.detach()  # the descriptor stays the line's, which closes it
        self.assertEqual(two.wait_exit(), 0)
        self.check_ended(two, "CARRIER LOST")
        self.check_left(one, two)

    def socket_reset(self, kind):
        one, two = self.two_chatting(kind)
        # Bytes the caller never reads are in its socket when it drops the line.
        two.hold_output()
        one.type(b"x")
        self.bbs.wait_for("output left unread", lambda: two.unread() > 0)
        two.reset()
        self.assertEqual(two.wait_exit(), 0)
        self.check_ended(two, "CARRIER LOST")
        self.check_left(one, two)

    def test_unix_socket_reset(self):
        self.socket_reset("unix")

    def test_tcp_connection_reset(self):
        self.socket_reset("tcp")


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
