"""Steps shared by the fault tests: two lines chatting after a minute began, and the checks
on what a line that ended leaves behind (EXITINFO.BBS, log, processes, locks, files)."""

import os
import unittest

from chat_harness import (EXIT_MINUTES_LEFT, EXIT_MINUTES_USED, EXIT_SIZE, EXIT_STATUS_PAGE,
                          Bbs, count_windows, exit_info, frame_top, locks_on, minute_soon_env,
                          session_gone, start_socket_line, word)

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3)]


def shows_minutes(model, text):
    return model.row(0).rstrip().endswith(text)


class FaultCase(unittest.TestCase):
    """Steps of the fault tests: lines chatting, and the checks on a line that ended."""

    def setUp(self):
        self.bbs = Bbs(USERS)
        self.env = minute_soon_env()

    def tearDown(self):
        self.bbs.close()

    def start(self, line, kind="pty"):
        if kind == "pty":
            l = self.bbs.start(line, self.env)
        else:
            l = start_socket_line(self.bbs, line, kind, self.env)
        l.exit_before = exit_info(l)
        return l

    def start_again(self, l, suffix):
        """A new door on the line of `l`, which has ended: its start directory is moved
        aside (with `suffix`), the new door gets a fresh one."""
        os.rename(l.dir, l.dir + suffix)
        l.dir += suffix
        return self.start(l.line)

    def wait_screens(self, lines, what, pred):
        screens = [m for l in lines for m in (l.caller, l.console)]
        self.bbs.wait_for(what, lambda: all(pred(m) for m in screens))

    def two_chatting(self, kind="pty"):
        """Line 1 in the chat on a pty, line 2 (its caller on `kind`) joined; both have
        counted the minute that began meanwhile."""
        one = self.start(1)
        self.bbs.enter_chat(one)
        self.bbs.remove_pages()
        two = self.start(2, kind)
        self.wait_screens([one, two], "two windows", lambda m: frame_top(m, 3, "Anna Eins")
                          and frame_top(m, 14, "Bert Zwei"))
        self.bbs.wait_for("a minute counted", lambda: shows_minutes(one.caller, "44 mins")
                          and shows_minutes(two.caller, "44 mins"), deadline=20)
        return one, two

    def check_ended(self, l, reason, used=1, left=44):
        """What a line ended by a fault leaves: its record, its log, no process, no lock."""
        self.assertTrue(session_gone(l), "a process of line %d is left" % l.line)
        after = exit_info(l)
        self.assertEqual(len(after), EXIT_SIZE)
        self.assertEqual((word(after, EXIT_MINUTES_USED), word(after, EXIT_MINUTES_LEFT)),
                         (used, left))
        # Nothing else of the record changed (the status page was 1 and stays 1).
        for off in (EXIT_MINUTES_USED, EXIT_MINUTES_LEFT):
            after = after[:off] + l.exit_before[off:off + 2] + after[off + 2:]
        self.assertEqual(after, l.exit_before)
        self.assertEqual(after[EXIT_STATUS_PAGE], 1)
        log = [r for r in l.log().split("\r\n") if r]
        self.assertGreaterEqual(len(log), 3, log)
        self.assertTrue(log[-2].endswith(reason), log)
        self.assertTrue(log[-1].endswith("DOWN"), log)
        self.assertEqual(sorted(os.listdir(l.dir)),
                         ["DOOR.SYS", "EXITINFO.BBS", "QBOTE.LOG", "stderr.txt"])
        for path in (os.path.join(self.bbs.ra, "USERON.BBS"), self.bbs.node_file(l.line)):
            if os.path.exists(path):
                self.assertEqual(locks_on(path), [], path)
        self.assertFalse(os.path.exists(os.path.join(self.bbs.door, "QBOTE.SEM")))

    def check_ends_and_left(self, l, reason, other):
        """Line `l`, told to end, ends with `reason` logged and leaves what check_ended
        checks; the `other` line sees it go and then ends by ESC."""
        self.assertEqual(l.wait_exit(), 0)
        self.check_ended(l, reason)
        self.wait_screens([other], "line %d gone" % l.line, lambda m: count_windows(m) == 1)
        other.type(b"\x1b")
        self.assertEqual(other.wait_exit(), 0)

    def check_left(self, one, two):
        """Line 1 saw line 2 leave, and line 2 can be taken again: a new door on it joins
        the chat with a window of its own, then both end by ESC."""
        self.wait_screens([one], "line 2's window gone", lambda m: count_windows(m) == 1
                          and "Bert Zwei" not in "".join(m.rows()))
        again = self.start_again(two, ".ended")
        self.wait_screens([one, again], "line 2 in the chat again",
                          lambda m: frame_top(m, 3, "Anna Eins") and frame_top(m, 14, "Bert Zwei"))
        again.type(b"wieder da")
        self.wait_screens([one, again], "line 2's text", lambda m: m.row(14)[1:10] == "wieder da")
        again.type(b"\x1b")
        self.assertEqual(again.wait_exit(), 0)
        self.wait_screens([one], "line 2 gone again", lambda m: count_windows(m) == 1)
        one.type(b"\x1b")
        self.assertEqual(one.wait_exit(), 0)
        self.check_ended(one, "User: Anna Eins")
