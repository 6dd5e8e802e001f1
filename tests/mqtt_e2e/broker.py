"""Real Eclipse Mosquitto brokers for the tests: each one on a free loopback port with a
configuration, password file and access list of its own in a temporary directory, optionally
with TLS (a CA and a server certificate made with openssl) or bridged to another broker.

Accounts are given as {user: password}; the access list gives each account the rooms named
for it ({user: [room, ...]}): read and write on qbote/<room>/#, nothing else.
"""

import getpass
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "chat_e2e"))


def missing_tools(*extra):
    """The tools a broker test needs that are not installed (empty: all there)."""
    return [t for t in ("mosquitto", "mosquitto_passwd") + extra if shutil.which(t) is None]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write_secret(path, text):
    """A file of mode 0600 holding `text` (password and key files)."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


class Ca:
    """A CA of the test's own and one server certificate for 127.0.0.1 / localhost."""

    def __init__(self, root):
        self.dir = os.path.join(root, "ca")
        os.makedirs(self.dir)
        self.cert = os.path.join(self.dir, "ca.crt")
        key = os.path.join(self.dir, "ca.key")
        self.server_cert = os.path.join(self.dir, "server.crt")
        self.server_key = os.path.join(self.dir, "server.key")
        csr = os.path.join(self.dir, "server.csr")
        ext = os.path.join(self.dir, "server.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        run = lambda *a: subprocess.run(a, check=True, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=qbote test CA", "-keyout", key, "-out", self.cert)
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
            "-keyout", self.server_key, "-out", csr)
        run("openssl", "x509", "-req", "-in", csr, "-CA", self.cert, "-CAkey", key,
            "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", self.server_cert)


class Broker:
    """One mosquitto process. start() runs it; kill() ends it at once (SIGKILL); start()
    again runs it anew on the same port (nothing of the old one is kept)."""

    def __init__(self, root, name, accounts, rooms, ca=None, bridge_to=None):
        self.dir = os.path.join(root, name)
        os.makedirs(self.dir)
        self.name = name
        self.port = free_port()
        self.tls = ca is not None
        self.proc = None
        self.log = os.path.join(self.dir, "broker.log")
        passwd = os.path.join(self.dir, "passwd")
        open(passwd, "w").close()
        for user, password in accounts.items():
            subprocess.run(["mosquitto_passwd", "-b", passwd, user, password], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(passwd, 0o600)
        acl = os.path.join(self.dir, "acl")
        with open(acl, "w") as f:
            for user, allowed in rooms.items():
                f.write("user %s\n" % user)
                for room in allowed:
                    f.write("topic readwrite qbote/%s/#\n" % room)
                f.write("\n")
        os.chmod(acl, 0o600)
        conf = ["per_listener_settings false", "allow_anonymous false",
                "password_file " + passwd, "acl_file " + acl, "persistence false",
                "log_dest file " + self.log, "log_type all",
                # As root mosquitto would become the user mosquitto, who cannot read the
                # test's files; it stays the test's own user.
                "user " + getpass.getuser(),
                "listener %d 127.0.0.1" % self.port,
                # Without it the broker holds small packets back (Nagle) until the client's
                # delayed acknowledgement: 40 ms a round trip of the window fetch.
                "set_tcp_nodelay true"]
        if ca is not None:
            conf += ["cafile " + ca.cert, "certfile " + ca.server_cert,
                     "keyfile " + ca.server_key]
        if bridge_to is not None:
            other, user, password, room = bridge_to
            conf += ["connection to_" + other.name,
                     "address 127.0.0.1:%d" % other.port,
                     "remote_username " + user, "remote_password " + password,
                     "topic qbote/%s/# both 1" % room, "cleansession true",
                     "bridge_protocol_version mqttv311", "try_private true",
                     "restart_timeout 1 2"]
        self.conf = os.path.join(self.dir, "mosquitto.conf")
        with open(self.conf, "w") as f:
            f.write("\n".join(conf) + "\n")
        os.chmod(self.conf, 0o600)

    def url(self, room):
        return "%s://127.0.0.1:%d/%s" % ("mqtts" if self.tls else "mqtt", self.port, room)

    def start(self, deadline=10.0):
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "ab")
        self.proc = subprocess.Popen(["mosquitto", "-c", self.conf], stdin=subprocess.DEVNULL,
                                     stdout=self.stderr, stderr=self.stderr,
                                     start_new_session=True)
        end = time.monotonic() + deadline
        while True:
            if self.proc.poll() is not None:
                raise AssertionError("mosquitto ended at start:\n" + self.report())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return self
            except OSError:
                if time.monotonic() > end:
                    raise AssertionError("mosquitto does not listen:\n" + self.report())
                time.sleep(0.02)

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_log(self, text, deadline=15.0):
        end = time.monotonic() + deadline
        while text not in self.log_text():
            if time.monotonic() > end:
                raise AssertionError("no %r in the broker's log:\n%s" % (text, self.report()))
            time.sleep(0.05)

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc is not None:
            self.stderr.close()
        self.proc = None

    def report(self):
        return "---- broker %s (port %d) ----\n%s" % (self.name, self.port, self.log_text()[-4000:])

    def publish(self, room_topic, payload, user, password):
        """Publishes `payload` (bytes) on `room_topic` with mosquitto_pub, as an account of
        the room that has no key would."""
        args = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-u", user, "-P",
                password, "-q", "1", "-t", room_topic] + (["-s"] if payload else ["-n"])
        subprocess.run(args, input=payload, check=True, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Brokers:
    """The brokers of one test and their temporary directory; close() ends them all."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qm", dir="/tmp")
        self.all = []

    def add(self, name, accounts, rooms, ca=None, bridge_to=None):
        b = Broker(self.root, name, accounts, rooms, ca, bridge_to)
        self.all.append(b)
        return b

    def secret(self, name, text):
        return write_secret(os.path.join(self.root, name), text)

    def report(self):
        return "\n".join(b.report() for b in self.all)

    def close(self):
        for b in self.all:
            b.kill()
        shutil.rmtree(self.root, ignore_errors=True)
