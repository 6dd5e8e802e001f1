"""Two BBSes chat through one real mosquitto broker with accounts and an access list.

BBS A's line 1 and BBS B's line 1 (QBOTE_NET_LINE_OFFSET=10, so line 11 on the network) meet
in room1 of a broker whose password file and access list give each account its room only.
They chat both ways; the windows name the network lines while each BBS's log and pages keep
its own. A datagram that a test publishes straight to the room's topics without the key
changes nothing. A door of BBS B on line 1 without the offset finds its network line taken
and is refused as a second task of a line is. A wrong password, an account of another room,
a missing key, a broker that refuses the connection and one that never answers each fail the
network steps with their texts; a key of another installation is not heard in the room.
"""

import os
import re
import socket
import time

from room_harness import ACCOUNTS, ROOM, ROOMS, RoomCase, rows_text, window_frames


class BrokerChat(RoomCase):

    def setUp(self):
        super().setUp()
        self.broker = self.brokers.add("one", ACCOUNTS, ROOMS).start()

    def test_two_bbses_chat_and_raw_datagrams_change_nothing(self):
        one, two = self.two_chatting(self.broker)
        for l in (one, two):
            self.assertEqual([(f[1], f[2]) for f in window_frames(l.caller)],
                             [("Anna Eins", 1), ("Cora Drei", 11)], l.report())
        self.chat_both_ways(one, two, "Hallo von BBS A", "Hallo von BBS B")
        # The pages of BBS A went to its own line 2, none to BBS B's files; BBS B's caller
        # joined a running chat and paged nobody.
        self.assertFalse(os.path.exists(self.b.node_file(2)))
        for l in (one, two):
            self.assertEqual(l.error_lines(), [], l.log())

        # Datagrams without the key, on every topic of the room, as any account of the room
        # (or the broker's operator) can publish them: nothing changes on either screen.
        nodes = re.findall(r"as qbote-([0-9a-f]{12})", self.broker.log_text())
        self.assertEqual(len(set(nodes)), 2, self.broker.log_text())
        before = [(l.caller.rows(1, 25), l.console.rows(1, 25)) for l in (one, two)]
        for node in set(nodes):
            for topic in ("qbote/%s/all/%s" % (ROOM, node),
                          "qbote/%s/node/%s/%s" % (ROOM, node, node)):
                for size in (0, 70, 170, 4000):
                    self.broker.publish(topic, os.urandom(size), "bbs_a", "geheim-a")
        self.broker.wait_log("Sending PUBLISH to qbote-%s" % nodes[0])
        self.a.settle(1.0)
        after = [(l.caller.rows(1, 25), l.console.rows(1, 25)) for l in (one, two)]
        self.assertEqual(after, before)
        self.chat_both_ways(one, two, " und", " und", "Hallo von BBS A", "Hallo von BBS B")

        # ESC on BBS B: the other line sees it leave.
        two.type(b"\x1b")
        self.assertEqual(two.wait_exit(), 0)
        self.wait_screens([one], "one window", lambda m: window_frames(m) and
                          [f[1] for f in window_frames(m)] == ["Anna Eins"])
        self.assertIn("User: Cora Drei", two.log())
        one.type(b"\x1b")
        self.assertEqual(one.wait_exit(), 0)

    def test_a_paste_arrives_whole_and_in_order(self):
        # Every key is one message: 3000 of them through the broker, none lost, doubled or
        # reordered, so the pasted window stands alike on both screens, ending in the last
        # words pasted.
        one, two = self.two_chatting(self.broker)
        words = "".join("w%04d " % i for i in range(500))
        one.paste(words.encode(), chunk=64)
        last = words.split()[-1]
        self.wait_screens([one, two], "the paste's last word", lambda m: any(
            last in r for r in m.rows(3, 12)), deadline=30)
        self.a.quiet(1.0)
        self.assertEqual(one.caller.rows(3, 12), two.caller.rows(3, 12), self.report())
        shown = " ".join(r[1:78] for r in two.caller.rows(4, 12)).split()
        # The rows still shown hold consecutive words, in order.
        numbers = [int(w[1:]) for w in shown if w.startswith("w") and w[1:].isdigit()]
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))), shown)
        self.assertEqual(numbers[-1], 499)
        for l in (one, two):
            l.type(b"\x1b")
            self.assertEqual(l.wait_exit(), 0)

    def test_network_line_taken_is_refused(self):
        one = self.start(self.a, 1, self.env(self.broker, "bbs_a"))
        self.a.enter_chat(one)
        self.a.remove_pages()
        # BBS B's line 1 without an offset is line 1 on the network as well.
        clash = self.start(self.b, 1, self.env(self.broker, "bbs_b"))
        self.assertEqual(clash.wait_exit(), 0)
        self.assertIn("Der Task (Line: 1) ist schon aktiv...", rows_text(clash.console))
        self.assertIn("Task ist schon aktiv...", clash.log())
        # Line 1 of BBS A goes on alone, undisturbed.
        self.a.settle(0.5)
        self.assertEqual([f[1] for f in window_frames(one.caller)], ["Anna Eins"])
        self.assertTrue(one.running())
        # An offset beyond what the line allows fails the start-up with its reason.
        far = self.start(self.b, 2, self.env(self.broker, "bbs_b", offset=254))
        self.assertEqual(far.wait_exit(), 0)
        self.assertIn("QBOTE_NET_LINE_OFFSET=254: line 2 would be line 256 on the network",
                      rows_text(far.console))
        one.type(b"\x1b")
        self.assertEqual(one.wait_exit(), 0)

    def test_refusals_name_the_broker_and_the_reason(self):
        where = "MQTT broker 127.0.0.1:%d: " % self.broker.port
        wrong = self.brokers.secret("wrong", "falsch\n")
        l = self.start(self.b, 1, self.env(self.broker, "bbs_b",
                                           extra={"QBOTE_NET_PASSWORD_FILE": wrong}))
        self.failed_start(l, where + "account refused")
        # An account of another room: the access list keeps it out of this one.
        l = self.start(self.b, 2, self.env(self.broker, "fremd"))
        self.failed_start(l, where + "account refused: no access to qbote/room1/ (access list)")
        # Without a key; with a key file that holds no key.
        l = self.start(self.a, 1, self.env(self.broker, "bbs_a", extra={"QBOTE_NET_KEY": ""}))
        self.failed_start(l, "needs QBOTE_NET_KEY")
        bad = self.brokers.secret("bad.key", "kein Schluessel\n")
        l = self.start(self.a, 2, self.env(self.broker, "bbs_a", key=bad))
        self.failed_start(l, "QBOTE_NET_KEY: %s: not 64 hexadecimal digits" % bad)

    def test_refused_and_silent_brokers(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        env = self.env(self.broker, "bbs_a")
        env["QBOTE_NET"] = "mqtt://127.0.0.1:%d/%s" % (port, ROOM)
        l = self.start(self.a, 1, env)
        self.failed_start(l, "MQTT broker 127.0.0.1:%d: refused the connection" % port)

        # A listener that takes the connection and never answers.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        self.addCleanup(silent.close)
        env["QBOTE_NET"] = "mqtt://127.0.0.1:%d/%s" % (silent.getsockname()[1], ROOM)
        started = time.monotonic()
        l = self.start(self.a, 2, env)
        self.failed_start(l, "MQTT broker 127.0.0.1:%d: time-out: no answer within 5 s"
                          % silent.getsockname()[1])
        self.assertGreater(time.monotonic() - started, 4.5)

    def test_a_key_of_another_installation_is_not_heard(self):
        one = self.start(self.a, 1, self.env(self.broker, "bbs_a"))
        self.a.enter_chat(one)
        self.a.remove_pages()
        other = self.brokers.secret("other.key", "5a" * 32 + "\n")
        two = self.start(self.b, 1, self.env(self.broker, "bbs_b", offset=10, key=other))
        # Its query is not answered: the selection screen, not the chat.
        self.a.at_selection(two)
        self.assertEqual(window_frames(one.caller)[0][1], "Anna Eins")
        self.assertEqual(len(window_frames(one.caller)), 1)
        one.type(b"Nur fuer A")
        self.wait_for("line 1's text", lambda: one.caller.row(3)[1:11] == "Nur fuer A")
        self.a.settle(0.5)
        self.assertNotIn("Nur fuer A", rows_text(two.caller))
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
