"""Messages written to NODE<n>.RA while its line takes them, with real processes: line 1 is in
the chat and shows its messages in the message box (polling its file every 10 s, the next one
at each ENTER), while qbote-mkbbs appends further messages as the BBS does, one process per
message at random moments. Every message is shown exactly once, whole and in order, and the
file is gone at the end.
"""

import os
import random
import re
import subprocess
import threading
import unittest

from chat_harness import BIN, Bbs
from fault_steps import USERS

LINES = 14  # lines of a message the box shows
ROW = re.compile(r"^║ Nachricht (\d\d\d) Zeile (\d\d) +║$")


def append_message(bbs, number):
    texts = []
    for i in range(1, LINES + 1):
        texts += ["--text", "Nachricht %03d Zeile %02d" % (number, i)]
    subprocess.run([os.path.join(BIN, "qbote-mkbbs"), "--dir", bbs.nodes, "node", "--line", "1"]
                   + texts, check=True, stdout=subprocess.DEVNULL)


class PageStress(unittest.TestCase):

    def setUp(self):
        self.bbs = Bbs(USERS)

    def tearDown(self):
        self.bbs.close()

    def test_messages_appended_while_the_box_takes_them(self):
        bbs = self.bbs
        count = 40
        one = bbs.start(1)
        bbs.enter_chat(one)
        bbs.remove_pages()
        append_message(bbs, 0)

        def shows():  # every message shown puts its last line on the caller's line once
            return one.caller_bytes.count(b"Zeile %02d" % LINES)

        def box_open():
            return one.caller.row(4)[5:8] == "╔══"

        done = threading.Event()
        errors = []

        def writer():
            rnd = random.Random(7)
            try:
                for n in range(1, count + 1):
                    append_message(bbs, n)
                    done.wait(rnd.random() * 0.02)
            except Exception as e:  # reported by the test body
                errors.append(e)
            done.set()

        thread = None
        shown = []
        seen = 0
        closes = 0
        while True:
            # The next message, or the box closed because the file was empty.
            bbs.wait_for("message %d or the box closed" % len(shown),
                         lambda: shows() > seen or (seen > 0 and not box_open()), deadline=15)
            if shows() > seen:
                self.assertEqual(shows(), seen + 1, "one message shown twice")
                seen += 1
                rows = [one.caller.row(y)[5:73] for y in range(5, 5 + LINES)]
                matched = [ROW.match(r) for r in rows]
                self.assertTrue(all(matched), "\n".join(rows))
                self.assertEqual({m.group(1) for m in matched}, {matched[0].group(1)},
                                 "\n".join(rows))
                self.assertEqual([int(m.group(2)) for m in matched], list(range(1, LINES + 1)))
                shown.append(int(matched[0].group(1)))
                if thread is None:
                    thread = threading.Thread(target=writer)
                    thread.start()
                one.type(b"\r")
                continue
            # The box closed: the file was empty then. Messages written later open it again
            # at the next poll.
            def finished():
                return done.is_set() and not os.path.exists(bbs.node_file(1))

            closes += 1
            bbs.wait_for("the box open again", lambda: shows() > seen or finished(), deadline=15)
            if shows() == seen:
                break
        thread.join()
        if os.environ.get("QBOTE_VERBOSE"):
            print("box closed %d times" % closes)
        self.assertEqual(errors, [])
        self.assertEqual(shown, list(range(count + 1)))
        bbs.settle(0.2)
        self.assertFalse(box_open())
        one.type(b"\x1b")
        self.assertEqual(one.wait_exit(), 0)


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
