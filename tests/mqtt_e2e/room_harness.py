"""Two fixture BBSes (each its own RA directory, door directory and lines) whose doors meet in
one room of real mosquitto brokers; the steps the broker tests share."""

import os
import re
import secrets
import unittest

from broker import Brokers, missing_tools
from chat_harness import Bbs, frame_top

ROOM = "room1"
# Each BBS has two callers online, so a door there finds another user and queries the chat.
USERS_A = [("Anna Eins", 1), ("Bert Zwei", 2)]
USERS_B = [("Cora Drei", 1), ("Dora Vier", 2)]
ACCOUNTS = {"bbs_a": "geheim-a", "bbs_b": "geheim-b", "fremd": "geheim-f", "bridge": "geheim-x"}
ROOMS = {"bbs_a": [ROOM], "bbs_b": [ROOM], "fremd": ["room2"], "bridge": [ROOM]}


def rows_text(model):
    return "\n".join(model.rows(1, 25))


def window_frames(model):
    """(row, name, line label) of every window frame on a screen (1-based rows)."""
    out = []
    rows = model.rows(1, 25)
    for i, r in enumerate(rows):
        m = re.match(r"┌─([^─]+)─", r)
        if m:
            for j in range(i + 1, len(rows)):
                b = re.search(r"Line (\d+)─┘", rows[j])
                if b:
                    out.append((i + 1, m.group(1), int(b.group(1))))
                    break
    return out


class RoomCase(unittest.TestCase):
    """A broker test: its brokers, two BBSes and the key of the room."""

    tools = ()

    def setUp(self):
        missing = missing_tools(*self.tools)
        if missing:
            self.skipTest("not installed: " + " ".join(missing))
        self.brokers = Brokers()
        self.addCleanup(self.brokers.close)
        self.key = self.brokers.secret("room.key", secrets.token_hex(32) + "\n")
        self.passwords = {u: self.brokers.secret("pw_" + u, p + "\n") for u, p in ACCOUNTS.items()}
        self.a = Bbs(USERS_A)
        self.addCleanup(self.a.close)
        self.b = Bbs(USERS_B)
        self.addCleanup(self.b.close)

    def env(self, broker, user, offset=None, room=ROOM, key=None, extra=None):
        e = {"QBOTE_NET": broker.url(room), "QBOTE_NET_KEY": key or self.key,
             "QBOTE_NET_USER": user, "QBOTE_NET_PASSWORD_FILE": self.passwords[user]}
        if offset is not None:
            e["QBOTE_NET_LINE_OFFSET"] = str(offset)
        e.update(extra or {})
        return e

    def start(self, bbs, line, env):
        """Starts a line of `bbs`; every line is pumped through BBS A's harness."""
        l = bbs.start(line, env)
        if bbs is not self.a:
            self.a.lines.append(l)
        return l

    def report(self):
        return self.a.report() + "\n" + self.brokers.report()

    def wait_for(self, what, pred, deadline=15.0):
        try:
            self.a.wait_for(what, pred, deadline)
        except AssertionError as e:
            raise AssertionError(str(e) + "\n" + self.brokers.report()) from None

    def wait_screens(self, lines, what, pred, deadline=15.0):
        self.wait_for(what, lambda: all(pred(m) for l in lines for m in (l.caller, l.console)),
                      deadline)

    def two_chatting(self, broker_a, broker_b=None, extra_a=None, extra_b=None):
        """Line 1 of BBS A (network line 1) in the chat, line 1 of BBS B with the line offset
        10 (network line 11) joined through the brokers."""
        one = self.start(self.a, 1, self.env(broker_a, "bbs_a", extra=extra_a))
        self.a.enter_chat(one)
        self.a.remove_pages()
        two = self.start(self.b, 1, self.env(broker_b or broker_a, "bbs_b", offset=10,
                                             extra=extra_b))
        self.wait_screens([one, two], "two windows", lambda m: frame_top(m, 3, "Anna Eins")
                          and frame_top(m, 14, "Cora Drei"))
        return one, two

    def chat_both_ways(self, one, two, first, second, before_first="", before_second=""):
        """`one` types `first`, `two` types `second`; both screens show each behind what the
        window's first row held before."""
        one.type(first.encode())
        first = before_first + first
        self.wait_screens([one, two], "line 1's text",
                          lambda m: m.row(3)[1:1 + len(first)] == first)
        two.type(second.encode())
        second = before_second + second
        self.wait_screens([one, two], "line 11's text",
                          lambda m: m.row(14)[1:1 + len(second)] == second)

    def failed_start(self, l, *texts):
        """Line `l` ends at the network steps; its local screen shows the IPX step's error
        text and `texts`."""
        self.assertEqual(l.wait_exit(deadline=20), 0)
        # Rows of 80 columns joined: a long line wraps onto the next row.
        screen = "".join(l.console.rows(1, 25))
        self.assertIn("IPX-Protokoll wird nicht unterstützt...", screen, l.report())
        for t in texts:
            self.assertIn(t, screen, l.report())
        self.assertIn("Ausführung nicht möglich !", screen)
        self.assertEqual(l.log(), "", "a failed start-up writes no log")
