// qbote-bench-floor: the least a key from one caller to another can cost on this machine,
// without the door. Two processes stand in for two doors: the first reads what arrives on
// caller A's pty (slave side) and sends it as one loopback datagram; the second receives it
// and writes it to caller B's pty (slave side). Both block in poll, as the door does. The
// benchmark writes to A's master side and times the bytes on B's master side.
//
//   qbote-bench-floor <pty A slave> <pty B slave>
//
// It prints "ready" on standard output once both sockets are bound, and runs until A's pty
// closes or it is terminated.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

int OpenRaw(const char* path) {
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

int BoundSocket(sockaddr_in& addr) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("socket");
    std::exit(1);
  }
  return s;
}

// A: pty -> datagram.
[[noreturn]] void Sender(int pty, int sock, const sockaddr_in& to) {
  char buf[512];
  pollfd p{pty, POLLIN, 0};
  for (;;) {
    if (poll(&p, 1, -1) < 0) continue;
    const ssize_t n = read(pty, buf, sizeof buf);
    if (n <= 0) std::_Exit(0);
    (void)sendto(sock, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
  }
}

// B: datagram -> pty.
[[noreturn]] void Receiver(int sock, int pty) {
  char buf[512];
  pollfd p{sock, POLLIN, 0};
  for (;;) {
    if (poll(&p, 1, -1) < 0) continue;
    const ssize_t n = recv(sock, buf, sizeof buf, 0);
    if (n <= 0) continue;
    (void)write(pty, buf, static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <pty A slave> <pty B slave>\n", argv[0]);
    return 2;
  }
  const int a = OpenRaw(argv[1]);
  const int b = OpenRaw(argv[2]);
  sockaddr_in sendAddr{}, recvAddr{};
  const int sendSock = BoundSocket(sendAddr);
  const int recvSock = BoundSocket(recvAddr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    // The receiver ends with the sender, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return 0;
    close(a);
    close(sendSock);
    Receiver(recvSock, b);
  }
  close(b);
  close(recvSock);
  std::printf("ready\n");
  std::fflush(stdout);
  Sender(a, sendSock, recvAddr);
}
