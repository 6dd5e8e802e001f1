// qbote-bench-flood: a local user flooding the doors' network, as fast as one process can
// (sendmmsg, 64 datagrams a call). Used by the attack tests and by scripts/bench.py; needs no
// privilege.
//
//   qbote-bench-flood SECONDS KIND HOST:PORT...
//
// KIND: "garbage" (1 to 1400 random bytes), "sized" (80 to 240 random bytes, about a node
// datagram's size), "mixed" (both in turn). The targets are sent to in turn, a batch each.
// Prints "ready" once its sockets are connected and "sent N" (datagrams the kernel took)
// when SECONDS have passed or SIGTERM came.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnTerm(int) {
  g_stop = 1;
}

[[nodiscard]] int Connected(const std::string& target) {
  const size_t colon = target.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "not HOST:PORT: %s\n", target.c_str());
    std::exit(2);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(target.c_str() + colon + 1)));
  if (inet_pton(AF_INET, target.substr(0, colon).c_str(), &addr.sin_addr) != 1) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", target.c_str());
    std::exit(2);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror(target.c_str());
    std::exit(1);
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: qbote-bench-flood SECONDS garbage|sized|mixed HOST:PORT...\n");
    return 2;
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGTERM, OnTerm);
  const double seconds = std::atof(argv[1]);
  const std::string kind = argv[2];
  std::vector<int> fds;
  for (int i = 3; i < argc; ++i) fds.push_back(Connected(argv[i]));

  constexpr size_t kBatch = 64;
  constexpr size_t kPool = 512;
  std::mt19937 rnd(static_cast<unsigned>(getpid()));
  std::vector<std::vector<uint8_t>> pool(kPool);
  for (size_t i = 0; i < kPool; ++i) {
    const bool garbage = kind == "garbage" || (kind == "mixed" && (i & 1));
    const size_t size = garbage ? 1 + rnd() % 1400 : 80 + rnd() % 161;
    pool[i].resize(size);
    for (auto& b : pool[i]) b = static_cast<uint8_t>(rnd());
  }
  std::array<iovec, kBatch> iov{};
  std::array<mmsghdr, kBatch> msgs{};

  std::printf("ready\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t sent = 0;
  size_t next = 0;
  for (uint64_t round = 0; !g_stop; ++round) {
    if ((round & 63) == 0 && std::chrono::steady_clock::now() >= end) break;
    for (size_t i = 0; i < kBatch; ++i) {
      auto& d = pool[(next + i) % kPool];
      iov[i] = {d.data(), d.size()};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    next += 7;
    const int n = sendmmsg(fds[round % fds.size()], msgs.data(), kBatch, 0);
    if (n > 0) sent += static_cast<uint64_t>(n);
  }
  std::printf("sent %llu\n", static_cast<unsigned long long>(sent));
  return 0;
}
