"""Rooms over TLS and across bridged brokers, with real mosquitto brokers.

TLS: the broker listens with a server certificate of a CA that the test makes with openssl;
the doors name that CA in QBOTE_NET_CA and chat through mqtts://. A door that trusts only the
system's certificates is refused with the TLS reason.

Bridge: BBS A's door uses broker one, BBS B's door broker two, which bridges the room's
topics to broker one under an account of its own; the two doors chat as through one broker.
"""

from broker import Ca
from room_harness import ACCOUNTS, ROOMS, RoomCase


class BrokerTls(RoomCase):
    tools = ("openssl",)

    def test_chat_over_tls_and_a_door_that_does_not_trust_the_broker(self):
        ca = Ca(self.brokers.root)
        broker = self.brokers.add("tls", ACCOUNTS, ROOMS, ca=ca).start()
        self.assertTrue(broker.url("room1").startswith("mqtts://"))
        trust = {"QBOTE_NET_CA": ca.cert}
        one, two = self.two_chatting(broker, extra_a=trust, extra_b=trust)
        self.chat_both_ways(one, two, "sicher A", "sicher B")

        # The system's store does not know the test's CA.
        stranger = self.start(self.b, 2, self.env(broker, "bbs_b", offset=10))
        self.failed_start(stranger, "MQTT broker 127.0.0.1:%d: TLS failed" % broker.port)
        for l in (one, two):
            l.type(b"\x1b")
            self.assertEqual(l.wait_exit(), 0)


class BrokerBridge(RoomCase):

    def test_chat_across_two_bridged_brokers(self):
        one = self.brokers.add("one", ACCOUNTS, ROOMS).start()
        two = self.brokers.add("two", ACCOUNTS, ROOMS,
                               bridge_to=(one, "bridge", ACCOUNTS["bridge"], "room1")).start()
        one.wait_log("u'bridge'")
        a, b = self.two_chatting(one, two)
        self.chat_both_ways(a, b, "ueber Bruecke A", "ueber Bruecke B")
        for l in (a, b):
            self.assertEqual(l.error_lines(), [], l.log())
            l.type(b"\x1b")
            self.assertEqual(l.wait_exit(), 0)


if __name__ == "__main__":
    # Exits 77 (skipped in CTest) when every test was skipped, naming each skip.
    import os as _os
    import sys as _sys
    _sys.path.insert(0, _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
