// Shared parts of the fuzz targets that drive a real UDP network driver (UdpIpx): a network
// namespace of the process's own with loopback up, so that the fuzzer's datagrams never
// reach another program on the host and no other program's reach the driver; a key file the
// driver reads; and a raw station, a plain UDP socket that seals what it sends with that key
// (or sends bytes as they are).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/linux/net_envelope.h"
#include "platform/linux/udp_ipx.h"

namespace qbfuzz {

// Moves the calling thread (the one that runs the inputs) into a network namespace of its
// own with loopback up, once: as root a plain one, otherwise inside a user namespace. When
// neither can be made (a sandbox), the host's loopback is used: the driver then also hears
// other programs' datagrams, which its key makes it drop.
inline void EnterOwnNetwork() {
  static const bool done = [] {
    const int flags = geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
    if (unshare(flags) != 0) {
      std::fprintf(stderr, "no network namespace of its own (%s): using the host's loopback\n",
                   std::strerror(errno));
      return false;
    }
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    Check(s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0, "loopback's flags");
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    Check(ioctl(s, SIOCSIFFLAGS, &ifr) == 0, "loopback up");
    close(s);
    return true;
  }();
  (void)done;
}

// The key every driver of a target uses (a fixed one), and its file (mode 0600, in a
// directory of the process's own).
inline const qb::envelope::Key& FuzzKey() {
  static const qb::envelope::Key key = [] {
    qb::envelope::Key k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0x3C ^ (i * 7));
    return k;
  }();
  return key;
}
inline const std::string& FuzzKeyFile() {
  static const std::string path = [] {
    std::string dir = "/tmp/qbote-fuzz-XXXXXX";
    Check(mkdtemp(dir.data()) != nullptr, "key directory");
    const std::string file = dir + "/net.key";
    const std::string text = qb::envelope::KeyText(FuzzKey());
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    Check(fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
          "key file");
    close(fd);
    return file;
  }();
  return path;
}

// A UdpIpx on loopback with the fuzz key; Detect() has run.
inline std::unique_ptr<qb::UdpIpx> LoopbackDriver() {
  EnterOwnNetwork();
  const std::string key = FuzzKeyFile();
  auto d = std::make_unique<qb::UdpIpx>("/nonexistent/",
                                        [key](std::string_view name) -> std::optional<std::string> {
                                          if (name == "QBOTE_NET_KEY") return key;
                                          return std::nullopt;
                                        });
  Check(d->Detect(), "the driver starts");
  return d;
}

// A plain UDP socket on 127.0.0.1 (a free port): the station that sends the fuzz input.
class Station {
 public:
  Station() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    Check(fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0,
          "station socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "station bind");
    socklen_t len = sizeof a;
    Check(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0, "station address");
    std::memcpy(node_.data(), &a.sin_addr, 4);
    std::memcpy(node_.data() + 4, &a.sin_port, 2);
  }
  ~Station() { close(fd_); }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // The station's node (IPv4 address and port, network order), as a driver reports it.
  [[nodiscard]] const std::array<uint8_t, 6>& Node() const { return node_; }

  // Sends `wire` to the node `to` (a driver's Node()), or to the loopback broadcast address.
  void Send(std::span<const uint8_t> wire, const std::array<uint8_t, 6>* to) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (to) {
      std::memcpy(&a.sin_addr, to->data(), 4);
      std::memcpy(&a.sin_port, to->data() + 4, 2);
    } else {
      inet_pton(AF_INET, qb::udp_ipx::kLoopbackBroadcast, &a.sin_addr);
      a.sin_port = htons(qb::udp_ipx::kBroadcastPort);
    }
    (void)sendto(fd_, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

 private:
  int fd_ = -1;
  std::array<uint8_t, 6> node_{};
};

// The wall clock in milliseconds, as the drivers stamp and check datagrams.
inline uint64_t WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace qbfuzz
