"""A 10 kB paste by one caller in a six-line chat loses no key and leaves every window
identical on all six lines.

Six qbote processes on loopback chat; the caller on line 3 pastes 10 kB of numbered words
with line breaks (some lines long enough to wrap) into its terminal, which hands it to the
pty in writes of 1 kB as fast as the pty takes them. When every door has been quiet for a
while, the chat rows 3-23 of all six callers' screens and all six local screens are the same,
and every other caller's byte stream, read without its escape sequences, holds every pasted
word in order (a lost key would leave a word broken on every later redraw as well).
"""

import unittest

from chat_harness import Bbs, count_windows, strip_ansi

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3), ("Dora Vier", 4),
         ("Emil Fuenf", 5), ("Fritz Sechs", 6)]
PASTER = 3


def paste_text(size=10240):
    """Words w0001, w0002, ... in lines of 2 to 13 words (the longer ones wrap in a window
    of six) ending in CR, cut to exactly `size` bytes."""
    out, words, n, line = [], [], 0, 0
    length = 0
    while length < size:
        per_line = 2 + (line * 5) % 12
        row = []
        for _ in range(per_line):
            n += 1
            row.append("w%04d" % n)
        text = " ".join(row) + "\r"
        out.append(text)
        words += row
        length += len(text)
        line += 1
    data = "".join(out)[:size]
    # The words the cut left whole.
    whole = data.replace("\r", " ").split()
    if not data.endswith(("\r", " ")):
        whole = whole[:-1]
    return data.encode("ascii"), whole


def in_order(stream, words):
    """The first word not found after the one before it, or None."""
    at = 0
    for w in words:
        found = stream.find(w, at)
        if found < 0:
            return w
        at = found + len(w)
    return None


class Paste(unittest.TestCase):

    def setUp(self):
        self.bbs = Bbs(USERS)
        self.addCleanup(self.bbs.close)

    def test_paste_in_six_line_chat(self):
        bbs = self.bbs
        lines = [bbs.start(1)]
        bbs.enter_chat(lines[0])
        bbs.remove_pages()
        for n in range(2, 7):
            l = bbs.start(n)
            lines.append(l)
            bbs.wait_for("line %d joined" % n, lambda: count_windows(l.caller) == n)
        bbs.wait_for("six windows everywhere", lambda: all(
            count_windows(l.caller) == 6 and count_windows(l.console) == 6 for l in lines))
        bbs.quiet(0.3)
        paster = lines[PASTER - 1]
        before = [len(l.caller_bytes) for l in lines]

        data, words = paste_text()
        self.assertEqual(len(data), 10240)
        paster.paste(data, chunk=1024)
        bbs.quiet(1.5, deadline=25)

        for l in lines:
            self.assertTrue(l.running(), l.report())
            self.assertEqual(count_windows(l.caller), 6, l.report())
        want = paster.caller.rows(3, 23)
        # The last whole word stands in the paster's window (rows 17-23 of the left column).
        self.assertIn(words[-1], "".join(r[:39] for r in paster.caller.rows(17, 23)))
        for l in lines:
            self.assertEqual(l.caller.rows(3, 23), want, "caller %d\n%s" % (l.line, l.report()))
            self.assertEqual(l.console.rows(3, 23), want, "local %d\n%s" % (l.line, l.report()))
        for l, start in zip(lines, before):
            missing = in_order(strip_ansi(l.caller_bytes[start:]), words)
            self.assertIsNone(missing, "line %d: %s broken or missing" % (l.line, missing))
        for l in lines:
            self.assertEqual(l.error_lines(), [], l.log())


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
