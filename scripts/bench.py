"""Figures for the door running as a sysop runs it: real qbote processes, callers on ptys.

Run by scripts/bench.sh, which builds first. Prints a table; nothing here passes or fails.
Where it can, it runs in a network namespace of its own (unshare -rn), so the broadcasts of
other programs on the host (other doors, test runs) neither wake the doors measured nor
share their sockets' buffers.

Figures:
  start-up        process start to the selection screen on the caller's pty
  idle            CPU share of one core and wake-ups per second over a stretch of quiet, on
                  the selection screen, on a notice and in a chat of two lines (CPU time from
                  /proc/<pid>/schedstat, wake-ups as voluntary context switches: every wait
                  that blocks and is woken counts one)
  key latency     a key written to caller A's pty until the first byte of its echo arrives
                  on caller B's pty, beside the floor: the same through qbote-bench-floor
                  (one pty read, one loopback datagram, one pty write, no door)
  join            a sixth line joining a chat of five, window fetch included: from the first
                  byte the joiner writes to its caller (its query for a running chat has
                  ended: the query waits its fixed 250 ms for late answers) until its
                  caller's screen shows six frames and every other line's text; the median
                  and worst of five joins, and beside it the whole time from process start
  paste           10 kB pasted at once by one caller in a six-line chat: keys lost (the
                  paster's text as it must end, compared on every caller's and local screen)
                  and whether all twelve screens end with the same windows
  flood drained   one door on its selection screen, flooded at its unicast port by one and
                  by two processes (qbote-bench-flood, random bytes of a node datagram's
                  size, as fast as they can): the datagrams it took from its socket a second
                  (sent less what the kernel dropped for the full buffer, from
                  /proc/net/udp) and its CPU share meanwhile
  key latency, flooded
                  the key latency A -> B while another process floods the broadcast port both
                  doors listen on: p50 and p99 of the keys that arrived, and the keys lost
                  (no echo within a second)
  many idle doors 50 and 250 doors on their selection screens, each with its own caller on
                  a pty (headless local consoles), each from a door directory of its own (the
                  start-up semaphore would make them start one a second): CPU share, wake-ups
                  and memory (RSS and PSS from /proc/<pid>/smaps_rollup) per door over a
                  stretch of quiet
"""

import os
import re
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "chat_e2e"))

import attack_harness  # noqa: E402
import chat_harness  # noqa: E402
from chat_harness import (Bbs, count_windows, cpu_seconds, frame_top, strip_ansi,  # noqa: E402
                          wakeups)

USERS = [("Anna Eins", 1), ("Bert Zwei", 2), ("Cora Drei", 3), ("Dora Vier", 4),
         ("Emil Fuenf", 5), ("Fritz Sechs", 6)]
NETNS_MARK = "QBOTE_BENCH_NETNS"


# ---------------------------------------------------------------- process figures

def idle_figures(bbs, lines, seconds):
    """CPU share (percent of one core) and wake-ups per second, the mean over `lines`."""
    before = [(cpu_seconds(l.proc.pid), wakeups(l.proc.pid)) for l in lines]
    start = time.monotonic()
    bbs.settle(seconds)
    elapsed = time.monotonic() - start
    cpu = [(cpu_seconds(l.proc.pid) - b[0]) / elapsed * 100 for l, b in zip(lines, before)]
    wake = [(wakeups(l.proc.pid) - b[1]) / elapsed for l, b in zip(lines, before)]
    return statistics.mean(cpu), statistics.mean(wake)


def shows_selection(line):
    return any("START" in r for r in line.caller.rows())


def join_second(bbs, one):
    """Line 1 (on its selection screen) enters the chat, line 2 joins it; line 2."""
    bbs.enter_chat(one)
    bbs.remove_pages()
    two = bbs.start(2)
    bbs.wait_for("two windows", lambda: frame_top(two.caller, 14, "Bert Zwei")
                 and frame_top(one.caller, 14, "Bert Zwei"))
    bbs.settle(0.5)
    return two


def percentile(values, p):
    s = sorted(values)
    k = min(len(s) - 1, max(0, int(round(p / 100.0 * (len(s) - 1)))))
    return s[k]


# ---------------------------------------------------------------- key latency

def first_byte_latencies(fds_to_drain, write_fd, read_fd, keys, lost=None):
    """Writes each key to `write_fd` and times the first byte that then arrives on `read_fd`.

    Every descriptor in `fds_to_drain` (read_fd among them) is read all the time, so no
    writer blocks; what is read is dropped. Before the next key the outputs are
    left to fall quiet (3 ms without a byte), so each figure belongs to one key. With a list
    `lost`, a key whose echo has not come within a second is appended to it instead of
    ending the run."""
    out = []

    def drain(until_quiet):
        while True:
            ready, _, _ = select.select(fds_to_drain, [], [], until_quiet)
            if not ready:
                return
            for fd in ready:
                os.read(fd, 65536)

    for key in keys:
        drain(0.003)
        start = time.perf_counter_ns()
        os.write(write_fd, key)
        got = None
        deadline = time.monotonic() + (1 if lost is not None else 5)
        while got is None:
            ready, _, _ = select.select(fds_to_drain, [], [], 0.1)
            now = time.perf_counter_ns()
            if read_fd in ready:
                got = now
            for fd in ready:
                os.read(fd, 65536)
            if got is None and time.monotonic() > deadline:
                if lost is None:
                    raise RuntimeError("no echo within 5 s")
                lost.append(key)
                break
        if got is not None:
            out.append((got - start) / 1000.0)  # microseconds
    drain(0.05)
    return out


def chat_keys(n):
    """Letters and blanks as a caller types them, a CR now and then so rows fill and scroll."""
    text = b"the quick brown fox jumps over the lazy dog "
    keys = []
    for i in range(n):
        keys.append(b"\r" if i % 60 == 59 else text[i % len(text):i % len(text) + 1])
    return keys


def floor_latency(bin_dir, n):
    import pty
    import tty
    a_master, a_slave = pty.openpty()
    b_master, b_slave = pty.openpty()
    for fd in (a_master, a_slave, b_master, b_slave):
        tty.setraw(fd)
    relay = subprocess.Popen([os.path.join(bin_dir, "qbote-bench-floor"), os.ttyname(a_slave),
                              os.ttyname(b_slave)], stdout=subprocess.PIPE)
    try:
        if relay.stdout.readline().strip() != b"ready":
            raise RuntimeError("qbote-bench-floor did not start")
        os.close(a_slave)
        os.close(b_slave)
        return first_byte_latencies([b_master], a_master, b_master, chat_keys(n))
    finally:
        relay.terminate()
        relay.wait()
        os.close(a_master)
        os.close(b_master)


def door_latency(n):
    bbs = Bbs(USERS[:3])
    try:
        one = bbs.start(1)
        two = join_second(bbs, one)
        # The screens are not rendered while the keys are timed: only read, so that no
        # rendering of one screen delays the time taken for another.
        fds = one.fds() + two.fds()
        return first_byte_latencies(fds, one.caller_master, two.caller_master, chat_keys(n))
    finally:
        bbs.close()


# ---------------------------------------------------------------- floods

def socket_figures(pid, port):
    """(bytes queued, datagrams the kernel dropped) of the loopback UDP socket on `port` in
    the network namespace of process `pid`."""
    with open("/proc/%d/net/udp" % pid) as f:
        next(f)
        for row in f:
            cols = row.split()
            if cols[1] == "0100007F:%04X" % port:
                return int(cols[4].split(":")[1], 16), int(cols[-1])
    raise RuntimeError("no socket on port %d" % port)


def flood_drain(processes, seconds):
    """One door on its selection screen flooded at its unicast port by `processes` flooders
    for `seconds`: (offered datagrams/s, taken datagrams/s, CPU percent of one core)."""
    bbs = Bbs(USERS[:3])
    flooders = []
    try:
        one = bbs.start(1)
        bbs.at_selection(one)
        port = attack_harness.unicast_port(one.proc.pid)
        _, dropped0 = socket_figures(one.proc.pid, port)
        cpu0 = cpu_seconds(one.proc.pid)
        for _ in range(processes):
            flooders.append(attack_harness.flooder(seconds, "sized", "127.0.0.1:%d" % port))
        for f in flooders:
            f.wait_line(lambda l: l == "ready")
        start = time.monotonic()
        sent = 0
        for f in flooders:
            while f.proc.poll() is None:
                bbs.pump(0.05)
            f.wait()
            sent += int(f.wait_line(lambda l: l.startswith("sent ")).split()[1])
        # What waits in the socket is taken too.
        while socket_figures(one.proc.pid, port)[0] > 0 and time.monotonic() - start < seconds + 5:
            bbs.pump(0.01)
        elapsed = time.monotonic() - start
        cpu = (cpu_seconds(one.proc.pid) - cpu0) / elapsed * 100
        _, dropped = socket_figures(one.proc.pid, port)
        taken = sent - (dropped - dropped0)
        return sent / seconds, taken / elapsed, cpu
    finally:
        for f in flooders:
            f.stop()
        bbs.close()


def flooded_latency(n, seconds_per_key=0.02):
    """Key latencies A -> B (and the keys lost) while one process floods the broadcast port."""
    bbs = Bbs(USERS[:3])
    flood = None
    try:
        one = bbs.start(1)
        two = join_second(bbs, one)
        flood = attack_harness.flooder(n * seconds_per_key + 60, "sized", "127.255.255.255:28576")
        flood.wait_line(lambda l: l == "ready")
        fds = one.fds() + two.fds()
        lost = []
        got = first_byte_latencies(fds, one.caller_master, two.caller_master, chat_keys(n), lost)
        return got, lost
    finally:
        if flood:
            flood.stop()
        bbs.close()


# ---------------------------------------------------------------- many idle doors

def memory_kb(pid):
    """(RSS, PSS) of a process in kB."""
    out = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:"):
                out[parts[0]] = int(parts[1])
    return out["Rss:"], out["Pss:"]


def many_idle_doors(count, seconds):
    """`count` doors on their selection screens, idle for `seconds`: per door the CPU
    percent of one core, wake-ups a second, RSS and PSS in kB; and the start-up time of all."""
    import resource
    import shutil
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4 * count + 256)), hard))
    users = [("Anrufer %d" % n, n) for n in range(1, count + 1)]
    bbs = Bbs(users)
    try:
        # A door directory a line: one directory's start-up semaphore lets one door start a
        # second.
        door = bbs.door
        lines = []
        start = time.monotonic()
        for n in range(1, count + 1):
            own = os.path.join(bbs.root, "door%d" % n)
            os.makedirs(own)
            for name in os.listdir(door):
                src = os.path.join(door, name)
                if os.path.islink(src):
                    os.symlink(os.readlink(src), os.path.join(own, name))
                else:
                    shutil.copy(src, own)
            bbs.door = own
            lines.append(bbs.start(n, {"QBOTE_CONSOLE": "none"}))
        bbs.door = door
        for l in lines:  # the local consoles are headless: only the callers are read
            os.close(l.console_master)
            l.console_master = None
        poller = select.poll()
        by_fd = {}
        for l in lines:
            poller.register(l.caller_master, select.POLLIN)
            by_fd[l.caller_master] = l

        def pump(timeout_ms):
            for fd, _ in poller.poll(timeout_ms):
                l = by_fd[fd]
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                if data:
                    l.take(fd, data)
                else:
                    poller.unregister(fd)

        waiting = set(lines)
        deadline = time.monotonic() + 60 + count * 0.2
        while waiting:
            if time.monotonic() > deadline:
                raise RuntimeError("%d doors did not reach the selection screen" % len(waiting))
            pump(50)
            waiting = {l for l in waiting if not shows_selection(l)}
        started = time.monotonic() - start
        settle_end = time.monotonic() + 1.0
        while time.monotonic() < settle_end:
            pump(20)
        pids = [l.proc.pid for l in lines]
        before = [(cpu_seconds(p), wakeups(p)) for p in pids]
        t0 = time.monotonic()
        while time.monotonic() - t0 < seconds:
            pump(100)
        elapsed = time.monotonic() - t0
        cpu = sum(cpu_seconds(p) - b[0] for p, b in zip(pids, before)) / elapsed * 100
        wake = sum(wakeups(p) - b[1] for p, b in zip(pids, before)) / elapsed
        mem = [memory_kb(p) for p in pids]
        running = sum(1 for l in lines if l.running())
        return {"cpu": cpu / count, "wake": wake / count,
                "rss": statistics.mean(m[0] for m in mem),
                "pss": statistics.mean(m[1] for m in mem),
                "started": started, "running": running}
    finally:
        bbs.close()


# ---------------------------------------------------------------- six lines

def six_line_chat(bbs):
    """Five lines in a chat, each with a text of its own in its window; the sixth joins."""
    lines = [bbs.start(1)]
    bbs.enter_chat(lines[0])
    bbs.remove_pages()
    for n in range(2, 6):
        l = bbs.start(n)
        lines.append(l)
        bbs.wait_for("line %d joined" % n, lambda: count_windows(l.caller) == n)
    # A joiner discards what its caller sent during the window fetch.
    bbs.settle(0.5)
    for l in lines:
        l.type(("Text von Line %d" % l.line).encode())
    bbs.wait_for("five texts", lambda: all(
        ("Text von Line %d" % o.line) in "".join(l.caller.rows()) for l in lines for o in lines))
    bbs.settle(0.2)
    start = time.monotonic()
    six = bbs.start(6)
    first = {}

    def feed(orig):
        def read(fd):
            if fd == six.caller_master and "t" not in first:
                first["t"] = time.monotonic()
            return orig(fd)
        return read
    six.read = feed(six.read)
    done = lambda: count_windows(six.caller) == 6 and all(  # noqa: E731
        ("Text von Line %d" % o.line) in "".join(six.caller.rows()) for o in lines)
    bbs.wait_for("the sixth line's screen", done)
    end = time.monotonic()
    lines.append(six)
    bbs.wait_for("six windows everywhere", lambda: all(count_windows(l.caller) == 6 for l in lines))
    return lines, (end - first["t"]) * 1000, (end - start) * 1000


def all_screens(lines):
    return [m for l in lines for m in (l.caller, l.console)]


def paste_text(size):
    """Numbered words with a blank between them, so every row wraps at a word."""
    words = []
    total = 0
    i = 0
    while total < size:
        w = "w%04d " % i
        words.append(w)
        total += len(w)
        i += 1
    return "".join(words)[:size].encode()


def join_figures(runs):
    """Join times (ms, from the joiner's first screen byte and from its start) of `runs`
    sixth lines, each joining a chat of five of its own."""
    joins, totals = [], []
    for _ in range(runs):
        bbs = Bbs(USERS)
        try:
            _, join_ms, join_total_ms = six_line_chat(bbs)
            joins.append(join_ms)
            totals.append(join_total_ms)
        finally:
            bbs.close()
    return joins, totals


def six_line_figures():
    bbs = Bbs(USERS)
    try:
        lines, join_ms, join_total_ms = six_line_chat(bbs)
        # The sixth line's own window is empty: it pastes.
        paster = lines[5]
        text = paste_text(10240)
        words = WORD.findall(text.decode())
        paster.paste(text, chunk=len(text))
        last = words[-1]
        bbs.wait_for("the paste's last word everywhere", lambda: all(
            last in "".join(m.rows()) for m in all_screens(lines)), deadline=120)
        bbs.settle(1.0)
        identical = len({tuple(m.rows(3, 23)) for m in all_screens(lines)}) == 1
        lost = [len(missing_words(l.caller_bytes, "".join(l.caller.rows()), words))
                for l in lines]
        return join_ms, join_total_ms, identical, lost
    finally:
        bbs.close()


WORD = re.compile(r"w\d{4}")


def missing_words(stream, screen, words):
    """The pasted words that never appear whole in a caller's byte stream nor on its screen.

    Every key a door applies to a window is written to the caller: typed in place, or with its
    word when a wrap moves the word to the next row. Terminal codes removed, each pasted word
    (w0000, w0001, ...) appears whole at least once unless one of its keys was lost on the
    way; a word being typed when a wrap redraws the window is split in the stream, and is
    whole on the final screen (a lost blank joins two words and goes unseen here; the
    windows' comparison sees it)."""
    shown = set(WORD.findall(strip_ansi(stream))) | set(WORD.findall(screen))
    return [w for w in words if w not in shown]


# ---------------------------------------------------------------- start-up and idle

def startup_and_idle(seconds):
    times = []
    for _ in range(5):
        bbs = Bbs(USERS[:3])
        try:
            start = time.monotonic()
            l = bbs.start(1)
            bbs.wait_for("selection screen", lambda: shows_selection(l))
            times.append((time.monotonic() - start) * 1000)
        finally:
            bbs.close()
    bbs = Bbs(USERS[:3])
    try:
        one = bbs.start(1)
        bbs.at_selection(one)
        selection = idle_figures(bbs, [one], seconds)
        two = join_second(bbs, one)
        chat = idle_figures(bbs, [one, two], seconds)
    finally:
        bbs.close()
    alone = Bbs(USERS[:1])
    try:
        l = alone.start(1)
        alone.wait_for("the notice", lambda: any("Taste" in r for r in l.caller.rows()))
        alone.settle(0.5)
        notice = idle_figures(alone, [l], seconds)
    finally:
        alone.close()
    return statistics.median(times), selection, notice, chat


def main():
    # Under root without a user namespace, so that the flooders can run as nobody.
    why = attack_harness.own_network(NETNS_MARK)
    if why:
        print("(no network namespace: %s; other programs' broadcasts may disturb the figures)"
              % why)
    bin_dir = os.path.abspath(os.environ.get("QBOTE_BIN_DIR", os.path.join(HERE, "..", "build")))
    chat_harness.BIN = bin_dir
    idle_s = float(os.environ.get("QBOTE_BENCH_IDLE_SECONDS", "10"))
    keys = int(os.environ.get("QBOTE_BENCH_KEYS", "1000"))

    rows = []

    def row(what, value, goal=""):
        rows.append((what, value, goal))
        print("  %-44s %-26s %s" % (what, value, goal), flush=True)

    print("QUIRLBOTE benchmark (%s)" % ("own network namespace" if os.environ.get(NETNS_MARK)
                                        else "host network"), flush=True)
    only = os.environ.get("QBOTE_BENCH_ONLY", "")
    if only != "network":
        door_figures(bin_dir, idle_s, keys, row)
    network_figures(idle_s, row)


def door_figures(bin_dir, idle_s, keys, row):
    startup, sel, notice, chat = startup_and_idle(idle_s)
    row("start-up to the selection screen", "%.0f ms" % startup,
        "(the 250 ms query wait included)")
    for name, (cpu, wake) in (("selection screen", sel), ("notice", notice),
                              ("chat of two lines, quiet", chat)):
        row("idle %.0f s, %s" % (idle_s, name), "%.3f %% core, %.1f wake/s" % (cpu, wake),
            "goal <= 0.1 %, a handful/s")

    floor = floor_latency(bin_dir, keys)
    door = door_latency(keys)
    f50, f99 = percentile(floor, 50), percentile(floor, 99)
    d50, d99 = percentile(door, 50), percentile(door, 99)
    row("floor: pty + datagram + pty, %d keys" % keys, "p50 %.0f us, p99 %.0f us" % (f50, f99))
    row("key A -> B through two doors, %d keys" % keys, "p50 %.0f us, p99 %.0f us" % (d50, d99))
    row("  ratio door / floor", "p50 %.1fx, p99 %.1fx" % (d50 / f50, d99 / f99),
        "goal p99 <= 3x")

    join_ms, join_total_ms, identical, lost = six_line_figures()
    joins, totals = join_figures(4)
    joins.append(join_ms)
    totals.append(join_total_ms)
    row("join a chat of five, window fetch included", "median %.1f ms, worst %.1f ms (%d runs)" %
        (statistics.median(joins), max(joins), len(joins)), "goal < 50 ms")
    row("  the same from process start", "median %.0f ms" % statistics.median(totals),
        "(the 250 ms query wait included)")
    row("10 kB paste, six lines: words with a key lost", "%d (most on one line: %d)" %
        (sum(lost), max(lost)), "goal 0")
    row("10 kB paste: every window identical", "yes" if identical else "NO", "goal yes")


def network_figures(idle_s, row):
    flood_s = float(os.environ.get("QBOTE_BENCH_FLOOD_SECONDS", "5"))
    for processes in (1, 2):
        offered, taken, cpu = flood_drain(processes, flood_s)
        row("flood of %d process%s, %.0f s, at a door's port" % (processes, "" if processes == 1
                                                                 else "es", flood_s),
            "%.0f k/s sent, %.0f k/s taken" % (offered / 1000, taken / 1000),
            "door CPU %.0f %% of a core" % cpu)
    flooded_keys = int(os.environ.get("QBOTE_BENCH_FLOOD_KEYS", "300"))
    got, lost = flooded_latency(flooded_keys)
    if got:
        row("key A -> B, broadcast port flooded, %d keys" % flooded_keys,
            "p50 %.0f us, p99 %.0f us" % (percentile(got, 50), percentile(got, 99)),
            "%d keys lost" % len(lost))
    else:
        row("key A -> B, broadcast port flooded, %d keys" % flooded_keys, "no key arrived",
            "%d keys lost" % len(lost))

    for count in (int(c) for c in os.environ.get("QBOTE_BENCH_DOORS", "50,250").split(",")):
        m = many_idle_doors(count, idle_s)
        row("%d idle doors (selection screen), per door" % count,
            "%.3f %% core, %.1f wake/s" % (m["cpu"], m["wake"]),
            "RSS %.0f kB, PSS %.0f kB; all started in %.1f s, %d running" % (
                m["rss"], m["pss"], m["started"], m["running"]))


if __name__ == "__main__":
    main()
