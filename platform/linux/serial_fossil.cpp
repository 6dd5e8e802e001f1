#include "platform/linux/serial_fossil.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qb {

namespace {

// How long Receive waits at a time before it looks at the line again.
constexpr uint32_t kReceiveWaitMs = 1000;

[[nodiscard]] std::string Errno(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

[[nodiscard]] bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

[[nodiscard]] bool IsPipe(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Unix98 pty slaves (/dev/pts/N) have the major numbers 136 to 143.
[[nodiscard]] LineKind KindOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return LineKind::Unknown;
  if (S_ISSOCK(st.st_mode)) return LineKind::Socket;
  if (isatty(fd)) {
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143 ? LineKind::Pty : LineKind::Tty;
  }
  return LineKind::Pipe;
}

// Parses the N of "fd:N"; -1 when it is not a plain decimal number.
[[nodiscard]] int ParseFd(std::string_view s) {
  if (s.empty() || s.size() > 9) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// write() with SIGPIPE held back: a write to a pipe whose reader is gone fails with EPIPE
// instead of ending the process. A SIGPIPE that was already pending before is left alone.
[[nodiscard]] ssize_t WriteNoSigpipe(int fd, const void* buf, size_t n) {
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t r = write(fd, buf, n);
  int err = errno;
  if (r < 0 && err == EPIPE && !pendingBefore) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return r;
}

}  // namespace

SerialFossil::SerialFossil(Clock& clock, EnvGetter env, Options options)
    : clock_(clock), env_(std::move(env)), options_(options) {
  if (options_.rxBufferSize == 0) options_.rxBufferSize = 1;
}

SerialFossil::~SerialFossil() {
  for (Line& l : lines_) Restore(l);
}

std::string SerialFossil::Connection(uint16_t port) const {
  if (port > 7) return {};
  if (lines_[port].handle) return "fd:" + std::to_string(*lines_[port].handle);
  std::optional<std::string> v;
  if (env_) v = env_("QBOTE_COM" + std::to_string(port + 1));
  if (!v || v->empty()) return "/dev/ttyS" + std::to_string(port);
  return *v;
}

std::string SerialFossil::OpenError(uint16_t port) const {
  return port > 7 ? std::string("no such port") : lines_[port].error;
}

bool SerialFossil::IsSerialLine(uint16_t port) const {
  return port <= 7 && lines_[port].open && lines_[port].serial;
}

namespace {

// Two stat results name the same thing: a character device by its device number (two names
// of one tty), anything else by its inode.
[[nodiscard]] bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool SerialFossil::SharesFileWith(uint16_t port, std::initializer_list<int> fds) const {
  if (port > 7) return false;
  const std::string what = Connection(port);
  std::vector<struct stat> line;
  auto addFd = [&line](int fd) {
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) line.push_back(st);
  };
  if (what == "stdio") {
    addFd(0);
    addFd(1);
  } else if (what.rfind("fd:", 0) == 0) {
    addFd(ParseFd(std::string_view(what).substr(3)));
  } else {
    struct stat st {};
    if (stat(what.c_str(), &st) != 0) return false;
    if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(5, 0)) {
      // /dev/tty: whatever terminal controls the process.
      const pid_t session = getsid(0);
      for (int fd : fds)
        if (fd >= 0 && isatty(fd) && tcgetsid(fd) == session) return true;
      return false;
    }
    line.push_back(st);
  }
  for (int fd : fds) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) continue;
    for (const struct stat& l : line)
      if (SameFile(st, l)) return true;
  }
  return false;
}

SerialFossil::Line* SerialFossil::OpenLine(uint16_t port) {
  if (port > 7 || !lines_[port].open) return nullptr;
  return &lines_[port];
}

uint16_t SerialFossil::Init(uint16_t port) {
  if (port > 7) return 0;
  Line& l = lines_[port];
  if (l.open) return fossil::kInitAnswer;
  l.error.clear();
  if (!OpenConnection(l, port)) return 0;
  l.open = true;
  l.rx.clear();
  l.rxHead = 0;
  return fossil::kInitAnswer;
}

bool SerialFossil::OpenConnection(Line& l, uint16_t port) {
  std::string what = Connection(port);
  if (what == "stdio") {
    for (int fd : {0, 1})
      if (fcntl(fd, F_GETFL) < 0) {
        l.error = Errno(fd == 0 ? "stdin" : "stdout", errno);
        return false;
      }
    l.in = 0;
    l.out = 1;
  } else if (what.rfind("fd:", 0) == 0) {
    int fd = ParseFd(std::string_view(what).substr(3));
    if (fd < 0) {
      l.error = what + ": not a descriptor number";
      return false;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) {
      l.error = Errno(what, errno);
      return false;
    }
    if (l.handle && l.handleKind == HandleKind::Tty && !isatty(fd)) {
      l.error = what + ": not a terminal";
      return false;
    }
    if (l.handle && l.handleKind == HandleKind::Socket && !IsSocket(fd)) {
      l.error = what + ": not a socket";
      return false;
    }
    if ((fl & O_ACCMODE) != O_RDWR) {
      l.error = what + ": not open for reading and writing";
      return false;
    }
    l.in = l.out = fd;
  } else {
    l.owned.reset(open(what.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!l.owned) {
      l.error = Errno(what, errno);
      return false;
    }
    l.in = l.out = l.owned.get();
  }
  l.saved.clear();
  if (!Prepare(l, l.in) || (l.out != l.in && !Prepare(l, l.out))) {
    // A line that cannot be made non-blocking (or raw) would block the door or garble the
    // caller's bytes: it is not used.
    l.error = Errno(what, errno);
    RestoreModes(l);
    l.owned.reset();
    l.in = l.out = -1;
    return false;
  }
  int bits = 0;
  l.serial = isatty(l.in) && ioctl(l.in, TIOCMGET, &bits) == 0;
  l.outSocket = IsSocket(l.out);
  l.outPipe = IsPipe(l.out);
  l.lost = false;
  l.stallSinceMs = -1;
  l.timedOut = false;
  return true;
}

bool SerialFossil::Prepare(Line& l, int fd) {
  Saved s;
  s.fd = fd;
  s.flags = fcntl(fd, F_GETFL);
  if (s.flags < 0) return false;
  if (!(s.flags & O_NONBLOCK) && fcntl(fd, F_SETFL, s.flags | O_NONBLOCK) != 0) return false;
  l.saved.push_back(s);
  if (isatty(fd) && tcgetattr(fd, &s.tio) == 0) {
    int bits = 0;
    const termios raw = LineModes(s.tio, ioctl(fd, TIOCMGET, &bits) == 0);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
    l.saved.back().haveTermios = true;
    l.saved.back().tio = s.tio;
  }
  return true;
}

void SerialFossil::RestoreModes(Line& l) {
  // Giving modes back is best effort: the driver is done with the line, and a descriptor
  // that refuses its old mode has nobody left to tell.
  for (auto it = l.saved.rbegin(); it != l.saved.rend(); ++it) {
    if (it->haveTermios) (void)tcsetattr(it->fd, TCSANOW, &it->tio);
    if (it->flags >= 0) (void)fcntl(it->fd, F_SETFL, it->flags);
  }
  l.saved.clear();
}

termios SerialFossil::LineModes(const termios& found, bool serialLine) {
  termios raw = found;
  if (serialLine) {
    // The BBS has set up the modem line: speed, character size, parity, stop bits and
    // XON/XOFF flow control stay as they are. Only what would change the bytes goes: input
    // translations and stripping, output processing, echo, line editing and the signal
    // characters.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Watch the modem's carrier, and receive.
    raw.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    raw.c_cflag |= CREAD;
  } else {
    // A pty or another terminal: no line settings of its own to keep, and XON/XOFF would
    // swallow a caller's Ctrl-S and Ctrl-Q. Fully raw, eight bits, speed kept.
    cfmakeraw(&raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
  }
  // Reads return what has arrived (VMIN 1, VTIME 0), so that a read of 0 bytes means the
  // line has hung up.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void SerialFossil::Restore(Line& l) {
  if (!l.open) return;
  RestoreModes(l);
  l.owned.reset();
  l.open = false;
  l.in = l.out = -1;
}

void SerialFossil::ReadAvailable(Line& l) {
  if (l.rxHead > 0 && l.rxHead == l.rx.size()) {
    l.rx.clear();
    l.rxHead = 0;
  }
  while (l.Buffered() < options_.rxBufferSize) {
    // Bytes Receive has taken leave the front only once they are as many as the buffer
    // holds, so that topping up a nearly full buffer does not move every byte in it.
    if (l.rxHead >= options_.rxBufferSize) {
      l.rx.erase(l.rx.begin(), l.rx.begin() + static_cast<std::ptrdiff_t>(l.rxHead));
      l.rxHead = 0;
    }
    uint8_t buf[1024];
    size_t want = std::min(sizeof buf, options_.rxBufferSize - l.Buffered());
    ssize_t n = read(l.in, buf, want);
    if (n > 0) {
      l.rx.insert(l.rx.end(), buf, buf + n);
      if (static_cast<size_t>(n) < want) return;
      continue;
    }
    if (n == 0) {
      l.lost = true;  // end of file: the other side has gone
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) l.lost = true;  // EIO, ECONNRESET, ...
    return;
  }
}

bool SerialFossil::PollLine(Line& l, bool wantRead, bool wantWrite, uint32_t timeoutMs,
                            bool watchWake) {
  pollfd fds[3];
  int n = 0;
  bool canRead = wantRead && l.Buffered() < options_.rxBufferSize;
  short hangup = l.outSocket ? POLLRDHUP : 0;
  fds[n++] = pollfd{l.in, static_cast<short>(canRead ? POLLIN : 0), 0};
  int outIdx = 0;
  if (l.out != l.in) {
    outIdx = n;
    fds[n++] = pollfd{l.out, static_cast<short>(wantWrite ? POLLOUT : 0), 0};
  } else if (wantWrite) {
    fds[0].events |= POLLOUT;
  }
  if (l.out == l.in) fds[0].events |= hangup;
  int wakeIdx = -1;
  if (watchWake && wakeFd_ >= 0) {
    wakeIdx = n;
    fds[n++] = pollfd{wakeFd_, POLLIN, 0};
  }
  const std::span<pollfd> watched(fds, static_cast<size_t>(n));
  if (timeoutMs == 0) {
    if (poll(fds, static_cast<nfds_t>(n), 0) < 0) return false;  // EINTR: the caller looks again
  } else {
    // The count is not needed: revents are 0 when the time ran out.
    (void)clock_.WaitEvents(watched, timeoutMs);
  }
  if (fds[0].revents & POLLIN) ReadAvailable(l);
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    // Hung up: take what is still there, then the carrier is gone for good.
    if (canRead) ReadAvailable(l);
    l.lost = true;
  }
  if ((fds[0].revents & POLLRDHUP) && !l.lost) ReadAvailable(l);  // reads the end of file
  if (outIdx > 0 && (fds[outIdx].revents & (POLLHUP | POLLERR | POLLNVAL))) l.lost = true;
  if (wakeIdx >= 0 && (fds[wakeIdx].revents & POLLIN)) l.lost = true;
  if (l.lost) return false;
  return wantWrite && (fds[outIdx].revents & POLLOUT);
}

void SerialFossil::NoteStall(Line& l) {
  const int64_t now = static_cast<int64_t>(clock_.MonotonicMs());
  if (l.stallSinceMs < 0) l.stallSinceMs = now;
  if (now - l.stallSinceMs >= options_.txTimeoutMs) l.timedOut = true;
}

uint16_t SerialFossil::Status(uint16_t port) {
  Line* lp = OpenLine(port);
  if (!lp) return 0;
  Line& l = *lp;
  bool room = false;
  if (!l.lost) room = PollLine(l, true, true, 0, false);
  if (!l.lost && !room) {
    room = PollLine(l, false, true, options_.roomWaitMs, true);
    if (!room && !l.lost) NoteStall(l);
  }
  if (room) {
    l.stallSinceMs = -1;
    l.timedOut = false;
  }
  uint16_t ax = 0;
  if (l.Buffered() > 0) ax |= fossil::kDataReady;
  if (room) {
    ax |= fossil::kTxRoom;
    int queued = 0;
    if (ioctl(l.out, TIOCOUTQ, &queued) != 0 || queued == 0) ax |= fossil::kTxEmpty;
  }
  if (l.timedOut && !room) ax |= fossil::kTimeout;
  if (!l.lost) {
    if (l.serial) {
      int bits = 0;
      if (ioctl(l.in, TIOCMGET, &bits) == 0) {
        if (bits & TIOCM_CD) ax |= fossil::kCarrier;
        if (bits & TIOCM_DSR) ax |= fossil::kDsr;
        if (bits & TIOCM_CTS) ax |= fossil::kCts;
        if (bits & TIOCM_RNG) ax |= fossil::kRing;
      }
    } else {
      ax |= fossil::kCarrier | fossil::kDsr | fossil::kCts;
    }
  }
  return ax;
}

ssize_t SerialFossil::WriteSome(Line& l, const uint8_t* bytes, size_t n) {
  for (;;) {
    ssize_t r = l.outSocket ? send(l.out, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT)
                : l.outPipe ? WriteNoSigpipe(l.out, bytes, n)
                            : write(l.out, bytes, n);
    if (r > 0) return r;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1;
  }
}

std::optional<size_t> SerialFossil::TransmitBlock(uint16_t port, std::span<const uint8_t> bytes) {
  Line* lp = OpenLine(port);
  if (!lp) return 0;
  Line& l = *lp;
  size_t done = 0;
  while (done < bytes.size() && !l.lost) {
    const ssize_t r = WriteSome(l, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += static_cast<size_t>(r);
      l.stallSinceMs = -1;
      l.timedOut = false;
      continue;
    }
    if (r < 0) {
      l.lost = true;  // EPIPE, EIO, ECONNRESET, ...: the line is gone
      break;
    }
    NoteStall(l);
    if (l.timedOut) break;
    const int64_t left =
        l.stallSinceMs + options_.txTimeoutMs - static_cast<int64_t>(clock_.MonotonicMs());
    // The loop tries the write again, which tells whether there is room.
    (void)PollLine(l, false, true, static_cast<uint32_t>(std::clamp<int64_t>(left, 1, 1000)), true);
  }
  return done;
}

void SerialFossil::Transmit(uint16_t port, uint8_t ch) {
  (void)TransmitBlock(port, std::span<const uint8_t>(&ch, 1));
}

uint8_t SerialFossil::Receive(uint16_t port) {
  Line* lp = OpenLine(port);
  if (!lp) return 0;
  Line& l = *lp;
  for (;;) {
    if (l.Buffered() == 0 && !l.lost) ReadAvailable(l);
    if (l.Buffered() > 0) return l.rx[l.rxHead++];
    if (l.lost) return 0;
    (void)PollLine(l, true, false, kReceiveWaitMs,
                   true);  // waits for input; room to send is no matter
  }
}

int SerialFossil::InputFd(uint16_t port) {
  Line* lp = OpenLine(port);
  return lp ? lp->in : -1;
}

void SerialFossil::UseHandle(uint16_t port, int fd, HandleKind expected) {
  if (port > 7) return;
  Line& l = lines_[port];
  Restore(l);
  l.handle = fd;
  l.handleKind = expected;
}

LineKind SerialFossil::Kind(uint16_t port) {
  Line* lp = OpenLine(port);
  return lp ? KindOf(lp->in) : LineKind::Unknown;
}

void SerialFossil::DropCarrier() {
  for (Line& l : lines_)
    if (l.open) l.lost = true;
}

}  // namespace qb
