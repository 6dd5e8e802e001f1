// qbote-bench-broker-floor: the least a key from one caller to another costs through a local
// MQTT broker, without the door. Two processes stand in for two doors: the first reads what
// arrives on caller A's pty (slave side) and publishes it (QoS 1, as the door does); the
// second is subscribed to the topic and writes each message to caller B's pty (slave side).
// Both block in poll on their descriptors, as the door does.
//
//   qbote-bench-broker-floor <broker port> <pty A slave> <pty B slave>
//
// It prints "ready" on standard output once both are connected and the subscription is in
// place, and runs until A's pty closes or it is terminated.
#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kTopic = "qbote/bench/all/floor";

[[nodiscard]] int OpenRaw(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

[[nodiscard]] mosquitto* Connect(const char* id, int port, void* obj) {
  mosquitto* m = mosquitto_new(id, true, obj);
  if (m == nullptr) std::exit(1);
  mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
  if (mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
    std::fprintf(stderr, "cannot connect to the broker on port %d\n", port);
    std::exit(1);
  }
  return m;
}

// Runs the client's reads and writes when its socket is ready; `other` is a second
// descriptor to wait on (-1 for none). Returns poll's revents of `other`.
short Step(mosquitto* m, int other) {
  pollfd p[2] = {{mosquitto_socket(m),
                  static_cast<short>(POLLIN | (mosquitto_want_write(m) ? POLLOUT : 0)), 0},
                 {other, POLLIN, 0}};
  if (poll(p, other >= 0 ? 2 : 1, 1000) < 0) return 0;
  if (p[0].revents & POLLOUT) mosquitto_loop_write(m, 1);
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) mosquitto_loop_read(m, 1);
  mosquitto_loop_misc(m);
  return other >= 0 ? p[1].revents : 0;
}

struct ReceiverState {
  int pty = -1;
  bool subscribed = false;
};

// B: subscription -> pty.
[[noreturn]] void Receiver(int port, int pty, int readyPipe) {
  ReceiverState st{pty, false};
  mosquitto* m = Connect("qbote-floor-b", port, &st);
  mosquitto_subscribe_callback_set(m, [](mosquitto*, void* obj, int, int, const int*) {
    static_cast<ReceiverState*>(obj)->subscribed = true;
  });
  mosquitto_message_callback_set(m, [](mosquitto*, void* obj, const mosquitto_message* msg) {
    (void)!write(static_cast<ReceiverState*>(obj)->pty, msg->payload,
                 static_cast<size_t>(msg->payloadlen));
  });
  mosquitto_subscribe(m, nullptr, kTopic, 1);
  while (!st.subscribed) (void)Step(m, -1);
  (void)!write(readyPipe, "r", 1);
  close(readyPipe);
  for (;;) (void)Step(m, -1);
}

// A: pty -> publish.
[[noreturn]] void Sender(int port, int pty) {
  mosquitto* m = Connect("qbote-floor-a", port, nullptr);
  char buf[512];
  for (;;) {
    if ((Step(m, pty) & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = read(pty, buf, sizeof buf);
    if (n <= 0) std::_Exit(0);
    mosquitto_publish(m, nullptr, kTopic, static_cast<int>(n), buf, 1, false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <broker port> <pty A slave> <pty B slave>\n", argv[0]);
    return 2;
  }
  mosquitto_lib_init();
  const int port = std::atoi(argv[1]);
  const int a = OpenRaw(argv[2]);
  const int b = OpenRaw(argv[3]);
  int ready[2];
  if (pipe(ready) != 0) return 1;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    // The receiver ends with the sender, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return 0;
    close(a);
    close(ready[0]);
    Receiver(port, b, ready[1]);
  }
  close(b);
  close(ready[1]);
  char c;
  if (read(ready[0], &c, 1) != 1) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  Sender(port, a);
}
