#include "platform/linux/net_envelope.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "platform/dos_path.h"
#include "platform/ipx_blocks.h"
#include "platform/unique_fd.h"

namespace qb::envelope {

namespace {

constexpr int kKeyRetryMs = 1000;  // how long a key file that another door creates may be short

void PutBe64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

[[nodiscard]] uint64_t GetBe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

[[nodiscard]] std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

static_assert(kTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kSealedAt == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

std::vector<uint8_t> Seal(const Key& key, const Session& session, uint64_t sequence,
                          uint64_t wallMs, std::span<const uint8_t> headerAndData) {
  std::vector<uint8_t> w(kEnvelopeSize + headerAndData.size());
  std::copy(session.begin(), session.end(), w.begin() + kSessionAt);
  PutBe64(w.data() + kSequenceAt, sequence);
  PutBe64(w.data() + kSentAt, wallMs);
  // The clear part is both the associated data and the nonce.
  unsigned long long sealed = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(w.data() + kSealedAt, &sealed, headerAndData.data(),
                                             headerAndData.size(), w.data(), kSealedAt, nullptr,
                                             w.data(), key.data());
  w.resize(kSealedAt + static_cast<size_t>(sealed));
  return w;
}

uint64_t WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

std::vector<uint8_t> SealBlock(const Key& key, const Session& session, uint64_t sequence,
                               const IpxBlock& block, size_t dataLength,
                               std::span<const uint8_t, 6> sourceNode, uint16_t sourceSocket) {
  const auto header = ipx::ReceivedHeader(block.header, dataLength, sourceNode, sourceSocket);
  std::vector<uint8_t> plain(header.begin(), header.end());
  plain.insert(plain.end(), block.data.begin(),
               block.data.begin() + static_cast<ptrdiff_t>(dataLength));
  return Seal(key, session, sequence, WallMs(), plain);
}

Verdict Open(const Key& key, const Session& ownSession, uint64_t nowMs, uint64_t notBeforeMs,
             const std::array<uint8_t, 6>& from, std::span<const uint8_t> wire, Opened& out) {
  if (wire.size() < kMinDatagram || wire.size() > kMaxDatagram) return Verdict::kMalformed;
  std::array<uint8_t, ipx::kHeaderSize + ipx::kDataSize> plain;
  unsigned long long plainSize = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plain.data(), &plainSize, nullptr, wire.data() + kSealedAt, wire.size() - kSealedAt,
          wire.data(), kSealedAt, wire.data(), key.data()) != 0)
    return Verdict::kTag;
  std::copy_n(wire.begin() + kSessionAt, kSessionSize, out.session.begin());
  if (out.session == ownSession) return Verdict::kOwn;
  out.sequence = GetBe64(wire.data() + kSequenceAt);
  out.sentMs = GetBe64(wire.data() + kSentAt);
  const uint64_t sent = out.sentMs;
  if ((sent > nowMs ? sent - nowMs : nowMs - sent) > kMaxClockSkewMs) return Verdict::kStale;
  if (sent < notBeforeMs) return Verdict::kStale;
  const size_t dataLength = static_cast<size_t>(plainSize) - ipx::kHeaderSize;
  std::copy_n(plain.begin(), ipx::kHeaderSize, out.header.begin());
  const size_t length = (out.header[ipx::kHdrLength] << 8) | out.header[ipx::kHdrLength + 1];
  // The header's source node is the address the datagram came from.
  if (length != ipx::kHeaderSize + dataLength ||
      !std::equal(from.begin(), from.end(), out.header.begin() + ipx::kHdrSourceNode))
    return Verdict::kMalformed;
  std::copy_n(plain.begin() + ipx::kHeaderSize, dataLength, out.plain.begin());
  out.data = std::span<const uint8_t>(out.plain.data(), dataLength);
  out.socket = static_cast<uint16_t>((out.header[ipx::kHdrDestSocket] << 8) |
                                     out.header[ipx::kHdrDestSocket + 1]);
  return Verdict::kOk;
}

Verdict Open(const Key& key, const Session& ownSession, uint64_t nowMs,
             const std::array<uint8_t, 6>& from, std::span<const uint8_t> wire, Opened& out) {
  return Open(key, ownSession, nowMs, 0, from, wire, out);
}

std::optional<Key> ParseKey(std::string_view text) {
  if (text.ends_with("\r\n"))
    text.remove_suffix(2);
  else if (text.ends_with("\n"))
    text.remove_suffix(1);
  if (text.size() != 2 * kKeySize) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Key k{};
  for (size_t i = 0; i < kKeySize; ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    k[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return k;
}

std::string KeyText(const Key& key) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : key) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  s += '\n';
  return s;
}

// ---- secret files ----

namespace {

// A symbolic link as the file's last component is refused, a FIFO or device cannot block
// the open, and a terminal never becomes the door's controlling terminal.
constexpr int kSecretOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens a secret file. Unopened with `reason` and `error` (the open's errno) on failure.
[[nodiscard]] UniqueFd OpenSecret(const std::string& path, std::string& reason, int& error) {
  UniqueFd fd(open(path.c_str(), kSecretOpenFlags));
  if (fd) return fd;
  error = errno;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    reason = "a symbolic link";
  else if (error != ENOENT && lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    reason = "not a regular file";  // a socket, for one, cannot be opened at all
  else
    reason = std::string("cannot open it: ") + std::strerror(error);
  return fd;
}

// The checks of an open secret file. False with `reason` when it is refused.
[[nodiscard]] bool CheckSecret(int fd, std::string& reason) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    reason = Errno("stat");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  // Another account that owns the file could write a key of its choice into it.
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    reason = "owned by another user (uid " + std::to_string(st.st_uid) + ")";
    return false;
  }
  if (st.st_mode & 0004) {
    reason = "others may read it (chmod 600)";
    return false;
  }
  if (st.st_mode & 0002) {
    reason = "others may write it (chmod 600)";
    return false;
  }
  return true;
}

// Reads at most `limit` bytes of an open file from its start.
[[nodiscard]] bool ReadUpTo(int fd, size_t limit, std::string& text, std::string& reason) {
  text.assign(limit, '\0');
  size_t n = 0;
  while (n < limit) {
    const ssize_t r = pread(fd, text.data() + n, limit - n, static_cast<off_t>(n));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      reason = Errno("read");
      return false;
    }
    if (r == 0) break;
    n += static_cast<size_t>(r);
  }
  text.resize(n);
  return true;
}

enum class KeyRead { kOk, kShort, kBad };

// Reads and checks an open key file. `reason` says what is wrong unless kOk.
[[nodiscard]] KeyRead ReadKeyFile(int fd, Key& key, std::string& reason) {
  if (!CheckSecret(fd, reason)) return KeyRead::kBad;
  std::string text;
  if (!ReadUpTo(fd, 160, text, reason)) return KeyRead::kBad;
  if (auto k = ParseKey(text)) {
    key = *k;
    return KeyRead::kOk;
  }
  reason = "not 64 hexadecimal digits";
  // Fewer than 64 digits and nothing else: possibly a file still being written.
  const bool prefix =
      text.size() < 2 * kKeySize && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      });
  return prefix ? KeyRead::kShort : KeyRead::kBad;
}

// QBOTE.KEY in `dir`: the file of that name, else one whose name differs only in case (as
// DOS names are found), else the name to create.
[[nodiscard]] std::string KeyFileIn(std::string dir) {
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  const std::string exact = dir + "QBOTE.KEY";
  struct stat st {};
  if (lstat(exact.c_str(), &st) == 0) return exact;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (DosNameEqual(name, "QBOTE.KEY")) return dir + name;
  }
  return exact;
}

}  // namespace

bool ReadSecretFile(const std::string& path, size_t limit, std::string& text, std::string& reason) {
  int error = 0;
  UniqueFd fd = OpenSecret(path, reason, error);
  if (!fd) return false;
  return CheckSecret(fd.get(), reason) && ReadUpTo(fd.get(), limit, text, reason);
}

bool LoadKey(const std::string& programDir, const std::string& named, Key& key, std::string& path,
             std::string& problem) {
  const bool fromSetting = !named.empty();
  const std::string label = fromSetting ? "QBOTE_NET_KEY" : "QBOTE.KEY";
  path = fromSetting ? named : KeyFileIn(programDir);
  auto fail = [&](const std::string& reason) {
    problem = label + ": " + path + ": " + reason;
    return false;
  };

  std::string reason;
  int error = 0;
  UniqueFd fd = OpenSecret(path, reason, error);
  if (!fd && error == ENOENT && !fromSetting) {
    // The first door creates the key; O_EXCL makes every other one read that door's file.
    UniqueFd created(
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (created) {
      randombytes_buf(key.data(), key.size());
      const std::string text = KeyText(key);
      if (fchmod(created.get(), 0600) != 0 ||
          write(created.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
          fsync(created.get()) != 0) {
        const std::string err = Errno("cannot write it");
        // The error reported is the write's; nothing better can be done on this path about a
        // file the unlink leaves.
        (void)unlink(path.c_str());
        return fail(err);
      }
      return true;
    }
    if (errno != EEXIST) return fail(Errno("cannot create it"));
    fd = OpenSecret(path, reason, error);
  }
  if (!fd) return fail(reason);
  // A file just created by another door may still be empty or short for a moment.
  for (int waited = 0;; waited += 5) {
    const KeyRead r = ReadKeyFile(fd.get(), key, reason);
    if (r == KeyRead::kOk) return true;
    if (r == KeyRead::kBad || waited >= kKeyRetryMs) return fail(reason);
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// ---- sequence memory ----

bool SessionWindow::Forward(const Session& session, uint64_t sequence) {
  ++useCounter_;
  auto it =
      std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.session == session; });
  if (it != seen_.end()) {
    if (sequence <= it->lastSequence) return false;
    it->lastSequence = sequence;
    it->lastUse = useCounter_;
    return true;
  }
  if (seen_.size() >= capacity_) {
    auto oldest = std::min_element(seen_.begin(), seen_.end(), [](const Seen& x, const Seen& y) {
      return x.lastUse < y.lastUse;
    });
    seen_.erase(oldest);
  }
  seen_.push_back(Seen{session, sequence, useCounter_});
  return true;
}

}  // namespace qb::envelope
