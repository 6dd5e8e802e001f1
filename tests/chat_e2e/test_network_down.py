"""A line whose own network stops working in the middle of a chat, with real qbote processes:
the test runs in a network namespace of its own and takes its loopback interface down while
two lines chat: datagrams between the lines are lost from then on, as with a cable pulled
(the sends themselves still succeed). Both lines keep serving their
callers; the line whose caller hangs up meanwhile ends as usual (EXITINFO.BBS, log, nothing
left running or locked) although its leave message cannot go out. When the network is back,
a new door on that line joins and takes over the window the other line still showed.
"""

import ctypes
import os
import subprocess
import unittest

from chat_harness import count_windows, frame_top
from fault_steps import FaultCase

CLONE_NEWUSER, CLONE_NEWNET = 0x10000000, 0x40000000


def own_network_namespace():
    """Moves this process into a new network namespace (in a new user namespace where the
    process may not create one otherwise); None on success, else why not."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) == 0:
        return None
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0:
        return os.strerror(ctypes.get_errno())
    try:
        with open("/proc/self/setgroups", "w") as f:
            f.write("deny")
        with open("/proc/self/uid_map", "w") as f:
            f.write("0 %d 1" % uid)
        with open("/proc/self/gid_map", "w") as f:
            f.write("0 %d 1" % gid)
    except OSError as e:
        return str(e)
    return None


def loopback(state):
    subprocess.run(["ip", "link", "set", "lo", state], check=True)


class OwnNetworkDown(FaultCase):

    @classmethod
    def setUpClass(cls):
        why = own_network_namespace()
        if why is not None:
            raise unittest.SkipTest("no network namespace of our own: " + why)
        try:
            loopback("up")
        except (OSError, subprocess.CalledProcessError) as e:
            raise unittest.SkipTest("cannot set up loopback: %s" % e)

    def test_loopback_down_mid_chat(self):
        one, two = self.two_chatting()
        loopback("down")
        try:
            # Each line still echoes its own caller.
            one.type(b"allein")
            two.type(b"auch")
            self.wait_screens([one], "line 1's text", lambda m: m.row(3)[1:7] == "allein")
            self.wait_screens([two], "line 2's text", lambda m: m.row(14)[1:5] == "auch")
            two.hang_up()
            self.assertEqual(two.wait_exit(), 0)
            self.check_ended(two, "CARRIER LOST")
        finally:
            loopback("up")
        # Neither line's keys reached the other, nor did the leave message: line 1 still shows
        # line 2's window.
        self.bbs.settle(0.3)
        self.assertEqual(count_windows(one.caller), 2)
        self.assertNotIn("allein", "".join(two.caller.rows()))
        again = self.start_again(two, ".ended")
        self.wait_screens([one, again], "line 2 in the chat again",
                          lambda m: frame_top(m, 3, "Anna Eins") and frame_top(m, 14, "Bert Zwei")
                          and "auch" not in "".join(m.rows()))
        self.wait_screens([again], "line 1's window fetched", lambda m: m.row(3)[1:7] == "allein")
        one.type(b"\x1b")
        self.check_ends_and_left(one, "User: Anna Eins", again)


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
