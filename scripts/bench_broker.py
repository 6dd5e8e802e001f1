"""Figures for a room through a local MQTT broker (run by scripts/bench.sh, which builds first).

  key latency     a key written to caller A's pty until the first byte of its echo arrives
                  on caller B's pty, the two doors meeting through a mosquitto on loopback,
                  beside the floor: the same path without the doors (qbote-bench-broker-floor:
                  one pty read, one publish, the broker, one subscription, one pty write)
  idle            CPU share and wake-ups per second of a quiet chat of two lines through the
                  broker (the keep-alive and the presence messages included)

Figures, not tests: nothing here fails for a slow machine. Skipped without mosquitto.
"""

import getpass
import os
import pty
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "chat_e2e"))
sys.path.insert(0, HERE)

import chat_harness  # noqa: E402
from chat_harness import Bbs, frame_top  # noqa: E402
from bench import chat_keys, first_byte_latencies, idle_figures, percentile  # noqa: E402


def start_broker(root):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    conf = os.path.join(root, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write("listener %d 127.0.0.1\nset_tcp_nodelay true\nallow_anonymous true\n"
                "persistence false\nuser %s\n" % (port, getpass.getuser()))
    proc = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    end = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return proc, port
        except OSError:
            if time.monotonic() > end or proc.poll() is not None:
                proc.kill()
                raise RuntimeError("mosquitto does not start")
            time.sleep(0.02)


def floor_latency(bin_dir, port, n):
    a_master, a_slave = pty.openpty()
    b_master, b_slave = pty.openpty()
    for fd in (a_master, a_slave, b_master, b_slave):
        tty.setraw(fd)
    relay = subprocess.Popen([os.path.join(bin_dir, "qbote-bench-broker-floor"), str(port),
                              os.ttyname(a_slave), os.ttyname(b_slave)], stdout=subprocess.PIPE)
    try:
        if relay.stdout.readline().strip() != b"ready":
            raise RuntimeError("qbote-bench-broker-floor did not start")
        os.close(a_slave)
        os.close(b_slave)
        return first_byte_latencies([b_master], a_master, b_master, chat_keys(n))
    finally:
        relay.terminate()
        relay.wait()
        os.close(a_master)
        os.close(b_master)


def door_figures(port, n, idle_s):
    bbs = Bbs([("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3)])
    env = {"QBOTE_NET": "mqtt://127.0.0.1:%d/bench" % port}
    try:
        one = bbs.start(1, env)
        bbs.enter_chat(one)
        bbs.remove_pages()
        two = bbs.start(2, env)
        bbs.wait_for("two windows", lambda: frame_top(two.caller, 14, "Bert Zwei")
                     and frame_top(one.caller, 14, "Bert Zwei"))
        bbs.settle(0.5)
        idle = idle_figures(bbs, [one, two], idle_s)
        fds = one.fds() + two.fds()
        return first_byte_latencies(fds, one.caller_master, two.caller_master,
                                    chat_keys(n)), idle
    finally:
        bbs.close()


def main():
    if shutil.which("mosquitto") is None:
        print("  (no mosquitto: the broker figures are skipped)")
        return
    bin_dir = os.path.abspath(os.environ.get("QBOTE_BIN_DIR", os.path.join(HERE, "..", "build")))
    chat_harness.BIN = bin_dir
    keys = int(os.environ.get("QBOTE_BENCH_KEYS", "1000"))
    idle_s = float(os.environ.get("QBOTE_BENCH_IDLE_SECONDS", "10"))
    root = tempfile.mkdtemp(prefix="qbb", dir="/tmp")
    proc, port = start_broker(root)

    def row(what, value, goal=""):
        print("  %-44s %-26s %s" % (what, value, goal), flush=True)

    try:
        floor = floor_latency(bin_dir, port, keys)
        door, (cpu, wake) = door_figures(port, keys, idle_s)
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(root, ignore_errors=True)
    f50, f99 = percentile(floor, 50), percentile(floor, 99)
    d50, d99 = percentile(door, 50), percentile(door, 99)
    row("broker floor: pty + publish + sub + pty", "p50 %.0f us, p99 %.0f us" % (f50, f99))
    row("key A -> B through a broker, %d keys" % keys, "p50 %.0f us, p99 %.0f us" % (d50, d99))
    row("  ratio door / floor", "p50 %.1fx, p99 %.1fx" % (d50 / f50, d99 / f99))
    row("idle %.0f s, chat of two lines via broker" % idle_s,
        "%.3f %% core, %.1f wake/s" % (cpu, wake))


if __name__ == "__main__":
    main()
