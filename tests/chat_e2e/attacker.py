"""A local user without privileges, attacking the doors' network: run as a program of its own
(attack_harness starts it under the account nobody). Uses only what any account may do: bind
the broadcast address and port with SO_REUSEADDR, bind a free loopback port, send datagrams.

  capture                 binds 127.255.255.255:28576 beside the doors' listeners and prints
                          every datagram heard as "<source port> <hex bytes>", one a line,
                          until it is ended ("ready" first)
  replay                  reads "<source port> <hex bytes>" lines from its input and sends
                          each to 127.255.255.255:28576 from 127.0.0.1:<source port> (the
                          address the door that sent it had); prints "sent N busy M"

The floods come from qbote-bench-flood (tools/bench), which sends faster than Python can.
"""

import socket
import sys
import time

BROADCAST = ("127.255.255.255", 28576)


def capture():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind(BROADCAST)
    print("ready", flush=True)
    while True:
        data, (host, port) = s.recvfrom(65536)
        print("%d %s" % (port, data.hex()), flush=True)


def replay():
    sent = busy = 0
    socks = {}
    for line in sys.stdin:
        port, data = line.split()
        port = int(port)
        if port not in socks:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                s.close()
                s = None
            socks[port] = s
        if socks[port] is None:
            busy += 1
            continue
        socks[port].sendto(bytes.fromhex(data), BROADCAST)
        sent += 1
        time.sleep(0.002)  # in the order captured, as the doors sent them
    print("sent %d busy %d" % (sent, busy), flush=True)


def main(argv):
    mode = argv[0]
    if mode == "capture":
        capture()
    elif mode == "replay":
        replay()
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv[1:])
