#include "platform/linux/real_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/cp437.h"
#include "platform/dos_path.h"

namespace qb {

namespace {

// Sharing claims: read locks on single bytes far beyond any 32-bit DOS offset.
constexpr off_t kMetaBase = off_t{1} << 40;
constexpr off_t kGate = kMetaBase + 16;

[[nodiscard]] uint16_t MapErrno(int e) {
  switch (e) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case EXDEV:
      return kDosNotSameDevice;
    case EEXIST:
      return kDosFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    default:
      return kDosGeneralFailure;
  }
}

[[nodiscard]] std::string Cwd() {
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.c_str());
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
}

[[nodiscard]] std::string Absolute(std::string_view p) {
  return HostAbsolute(p, Cwd());
}

// The host directory of drive `letter` (QBOTE_DRIVE_X), absolute.
[[nodiscard]] std::optional<std::string> DriveDir(char letter) {
  const std::string name = std::string("QBOTE_DRIVE_") + letter;
  const char* v = std::getenv(name.c_str());
  if (!v || !*v) return std::nullopt;
  return Absolute(v);
}

struct Resolved {
  uint16_t error = 0;
  std::string host;
  bool exists = false;
  struct stat st {};
};

// Finds `name` in the host directory `dir`: exact name first, then a case-insensitive scan
// (the smallest matching host name). Sets `error` when the directory cannot be read.
[[nodiscard]] std::optional<std::string> Lookup(const std::string& dir, std::string_view name,
                                                uint16_t& error) {
  struct stat st {};
  const std::string exact = HostNameOf(name);
  if (lstat(HostJoin(dir, exact).c_str(), &st) == 0) return exact;
  if (exact != name && lstat(HostJoin(dir, name).c_str(), &st) == 0) return std::string(name);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    error = errno == EACCES ? kDosAccessDenied : kDosPathNotFound;
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!HostNameMatches(n, name)) continue;
    if (!best || n < *best) best = std::string(n);
  }
  (void)closedir(d);  // a directory stream only read: nothing to report
  return best;
}

[[nodiscard]] bool SetLock(int fd, short type, off_t start, off_t len, bool wait = false) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// True when another open file description holds a lock that conflicts with a lock of `type`
// on the range.
[[nodiscard]] bool OthersHold(int fd, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Claims the sharing bytes of an open and tests the opposing ones. False on a conflict.
[[nodiscard]] bool ClaimSharing(int fd, bool hostWritable, uint8_t access, uint8_t share,
                                bool readOnlyFile) {
  const SharingClaims c = ClaimsOfOpen(access, share, readOnlyFile);
  const bool gated = hostWritable && SetLock(fd, F_WRLCK, kGate, 1, true);
  bool ok = true;
  for (int b = 0; b <= kShareCompat && ok; ++b)
    if (c.claims & (1u << b)) ok = SetLock(fd, F_RDLCK, kMetaBase + b, 1);
  for (int b = 0; b <= kShareCompat && ok; ++b)
    if (c.opposing & (1u << b)) ok = !OthersHold(fd, F_WRLCK, kMetaBase + b, 1);
  // Releasing locks this description holds fails only for a bad descriptor; a conflict's
  // caller closes the descriptor anyway, which releases every claim.
  if (!ok) (void)SetLock(fd, F_UNLCK, kMetaBase, 8);
  if (gated) (void)SetLock(fd, F_UNLCK, kGate, 1);
  return ok;
}

}  // namespace

namespace {

[[nodiscard]] HostTree TreeOf(RealDos& dos) {
  HostTree t;
  t.driveDir = DriveDir;
  t.currentHost = Cwd;
  t.lookup = Lookup;
  t.currentDos = [&dos] { return dos.CurrentDirectory(); };
  t.realDir = [](const std::string& dir) -> std::optional<std::string> {
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string r = real;
    free(real);
    return r;
  };
  return t;
}

[[nodiscard]] Resolved Resolve(std::string_view p, RealDos& dos) {
  Resolved r;
  const TranslatedPath t = TranslateDosPath(p, TreeOf(dos));
  r.error = t.error;
  if (r.error) return r;
  r.host = t.host;
  r.exists = !t.lastMissing && stat(r.host.c_str(), &r.st) == 0;
  return r;
}

}  // namespace

RealDos::RealDos(std::string argv0) {
  if (argv0.find('/') != std::string::npos) {
    argv0Host_ = Absolute(argv0);
    return;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  size_t i = 0;
  while (!argv0.empty() && i <= dirs.size()) {
    size_t j = dirs.find(':', i);
    if (j == std::string_view::npos) j = dirs.size();
    // An empty entry of PATH is the current directory. (Built in one expression: assigning
    // "." to the string afterwards trips a -Wrestrict false positive of GCC 12 at -O3.)
    const std::string dir = j == i ? std::string(".") : std::string(dirs.substr(i, j - i));
    const std::string cand = HostJoin(dir, argv0);
    struct stat st {};
    if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0) {
      argv0Host_ = Absolute(cand);
      return;
    }
    i = j + 1;
  }
  // Not found on PATH: the running executable.
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  argv0Host_ = n > 0 ? std::string(buf, static_cast<size_t>(n)) : Absolute(argv0);
}

// Open handles close with their descriptors.
RealDos::~RealDos() = default;

int RealDos::OpenHandles() const {
  return handles_.Count();
}

DosResult RealDos::Open(std::string_view path, uint8_t mode) {
  const uint8_t access = mode & 7, share = (mode >> 4) & 7;
  if (access > 2 || share > 4) return {kDosInvalidAccess, 0};
  Resolved r = Resolve(path, *this);
  if (r.error) return {r.error, 0};
  if (!r.exists) return {kDosFileNotFound, 0};
  if (!S_ISREG(r.st.st_mode)) return {kDosAccessDenied, 0};
  bool writable = true;
  UniqueFd fd(open(r.host.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd && access == 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    writable = false;
    fd.reset(open(r.host.c_str(), O_RDONLY | O_CLOEXEC));
  }
  if (!fd) return {MapErrno(errno), 0};
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return {MapErrno(errno), 0};
  // A conflict closes the descriptor again (with `fd`), which releases its claims.
  if (!ClaimSharing(fd.get(), writable, access, share, (st.st_mode & 0222) == 0))
    return {kDosSharingViolation, 0};
  Handle h;
  h.fd = std::move(fd);
  h.access = access;
  h.hostWritable = writable;
  return {kDosOk, handles_.Insert(std::move(h))};
}

DosResult RealDos::Create(std::string_view path) {
  Resolved r = Resolve(path, *this);
  if (r.error) return {r.error, 0};
  if (r.exists && !S_ISREG(r.st.st_mode)) return {kDosAccessDenied, 0};
  UniqueFd fd(open(r.host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return {MapErrno(errno), 0};
  // The sharing check comes before the truncation, so a file others hold stays intact.
  if (!ClaimSharing(fd.get(), true, 2, 0, false)) return {kDosSharingViolation, 0};
  if (ftruncate(fd.get(), 0) != 0) return {MapErrno(errno), 0};
  Handle h;
  h.fd = std::move(fd);
  h.access = 2;
  return {kDosOk, handles_.Insert(std::move(h))};
}

DosResult RealDos::CreateNew(std::string_view path) {
  Resolved r = Resolve(path, *this);
  if (r.error) return {r.error, 0};
  if (r.exists) return {kDosFileExists, 0};
  UniqueFd fd(open(r.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return {MapErrno(errno), 0};
  // Nobody else holds a file this call made, but the claim records the handle's mode.
  if (!ClaimSharing(fd.get(), true, 2, 0, false)) return {kDosSharingViolation, 0};
  Handle h;
  h.fd = std::move(fd);
  h.access = 2;
  return {kDosOk, handles_.Insert(std::move(h))};
}

uint16_t RealDos::Close(int handle) {
  Handle* h = handles_.Find(handle);
  if (!h) return kDosInvalidHandle;
  // The handle is gone either way; a failed close (a write-back error of the file system)
  // is the DOS error of the close.
  const int e = h->fd.Close();
  handles_.Erase(handle);
  return e == 0 ? uint16_t{kDosOk} : MapErrno(e);
}

DosResult RealDos::Read(int handle, void* buf, uint32_t count) {
  Handle* h = handles_.Find(handle);
  if (!h) return {kDosInvalidHandle, 0};
  if (h->access == 1) return {kDosAccessDenied, 0};
  if (count == 0) return {kDosOk, 0};
  const off_t pos = lseek(h->fd.get(), 0, SEEK_CUR);
  struct stat st {};
  if (pos >= 0 && fstat(h->fd.get(), &st) == 0 && pos < st.st_size) {
    const off_t n = std::min<off_t>(count, st.st_size - pos);
    if (OthersHold(h->fd.get(), F_RDLCK, pos, n)) return {kDosLockViolation, 0};
  }
  auto* p = static_cast<char*>(buf);
  uint32_t got = 0;
  while (got < count) {
    const ssize_t n = read(h->fd.get(), p + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got == 0) return {MapErrno(errno), 0};
      break;
    }
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  return {kDosOk, static_cast<int32_t>(got)};
}

DosResult RealDos::Write(int handle, const void* buf, uint32_t count) {
  Handle* h = handles_.Find(handle);
  if (!h) return {kDosInvalidHandle, 0};
  if (h->access == 0) return {kDosAccessDenied, 0};
  const off_t pos = lseek(h->fd.get(), 0, SEEK_CUR);
  if (pos < 0) return {MapErrno(errno), 0};
  if (count == 0) {
    if (ftruncate(h->fd.get(), pos) != 0) return {MapErrno(errno), 0};
    return {kDosOk, 0};
  }
  if (OthersHold(h->fd.get(), F_WRLCK, pos, count)) return {kDosLockViolation, 0};
  const auto* p = static_cast<const char*>(buf);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(h->fd.get(), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0) return {MapErrno(errno), 0};
      return {kDosDiskFull, static_cast<int32_t>(done)};
    }
    if (n == 0) return {kDosDiskFull, static_cast<int32_t>(done)};
    done += static_cast<uint32_t>(n);
  }
  return {kDosOk, static_cast<int32_t>(done)};
}

DosResult RealDos::Seek(int handle, int32_t offset, SeekFrom from) {
  Handle* h = handles_.Find(handle);
  if (!h) return {kDosInvalidHandle, 0};
  uint32_t base = 0;
  if (from == SeekFrom::Current) {
    const off_t cur = lseek(h->fd.get(), 0, SEEK_CUR);
    if (cur < 0) return {MapErrno(errno), 0};
    base = static_cast<uint32_t>(cur);
  } else if (from == SeekFrom::End) {
    struct stat st {};
    if (fstat(h->fd.get(), &st) != 0) return {MapErrno(errno), 0};
    base = static_cast<uint32_t>(st.st_size);
  }
  const uint32_t pos = base + static_cast<uint32_t>(offset);  // modulo 2^32, as DOS has it
  if (lseek(h->fd.get(), static_cast<off_t>(pos), SEEK_SET) < 0) return {MapErrno(errno), 0};
  return {kDosOk, static_cast<int32_t>(pos)};
}

uint16_t RealDos::Lock(int handle, uint32_t offset, uint32_t length) {
  Handle* h = handles_.Find(handle);
  if (!h) return kDosInvalidHandle;
  if (length == 0) return kDosInvalidFunction;
  const uint64_t end = uint64_t{offset} + length;
  for (const Region& g : h->regions)
    if (offset < uint64_t{g.offset} + g.length && g.offset < end) return kDosLockViolation;
  if (h->hostWritable) {
    if (!SetLock(h->fd.get(), F_WRLCK, offset, length))
      return errno == EAGAIN || errno == EACCES ? uint16_t{kDosLockViolation} : MapErrno(errno);
  } else {
    // A read-only host file takes a read lock and tests that nobody else holds one.
    if (!SetLock(h->fd.get(), F_RDLCK, offset, length))
      return errno == EAGAIN || errno == EACCES ? uint16_t{kDosLockViolation} : MapErrno(errno);
    if (OthersHold(h->fd.get(), F_WRLCK, offset, length)) {
      // Taking back the lock just set fails only for a bad descriptor.
      (void)SetLock(h->fd.get(), F_UNLCK, offset, length);
      return kDosLockViolation;
    }
  }
  h->regions.push_back(Region{offset, length});
  return kDosOk;
}

uint16_t RealDos::Unlock(int handle, uint32_t offset, uint32_t length) {
  Handle* h = handles_.Find(handle);
  if (!h) return kDosInvalidHandle;
  auto it = std::find_if(h->regions.begin(), h->regions.end(),
                         [&](const Region& g) { return g.offset == offset && g.length == length; });
  if (it == h->regions.end()) return kDosLockViolation;
  if (!SetLock(h->fd.get(), F_UNLCK, offset, length)) return MapErrno(errno);
  h->regions.erase(it);
  return kDosOk;
}

uint16_t RealDos::Delete(std::string_view path) {
  Resolved r = Resolve(path, *this);
  if (r.error) return r.error;
  if (!r.exists) return kDosFileNotFound;
  if (!S_ISREG(r.st.st_mode)) return kDosAccessDenied;
  return unlink(r.host.c_str()) == 0 ? uint16_t{kDosOk} : MapErrno(errno);
}

uint16_t RealDos::Rename(std::string_view from, std::string_view to) {
  Resolved f = Resolve(from, *this);
  if (f.error) return f.error;
  if (!f.exists) return kDosFileNotFound;
  Resolved t = Resolve(to, *this);
  if (t.error) return t.error;
  if (t.exists && S_ISDIR(t.st.st_mode)) return kDosAccessDenied;
  if (f.host == t.host) return kDosOk;
  return rename(f.host.c_str(), t.host.c_str()) == 0 ? uint16_t{kDosOk} : MapErrno(errno);
}

namespace {

// The final target of a host path whose last component may be a symbolic link (a chain of
// at most 40 links; a relative link counts from the link's directory). A missing target ends
// the chain at its name.
[[nodiscard]] std::string FollowLinks(std::string host) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string buf(4096, '\0');
    const ssize_t n = readlink(host.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) break;
    buf.resize(static_cast<size_t>(n));
    host = buf[0] == '/' ? NormalizeHost(buf) : NormalizeHost(HostParent(host) + "/" + buf);
  }
  return host;
}

}  // namespace

uint16_t RealDos::Flush(int handle) {
  Handle* h = handles_.Find(handle);
  if (!h) return kDosInvalidHandle;
  for (;;) {
    if (fsync(h->fd.get()) == 0) return kDosOk;
    if (errno == EINVAL || errno == EROFS) return kDosOk;  // nothing that can be flushed
    if (errno != EINTR) return MapErrno(errno);
  }
}

std::string RealDos::LinkTarget(std::string_view path) {
  Resolved r = Resolve(path, *this);
  if (r.error || r.host.empty()) return std::string(path);
  const std::string target = FollowLinks(r.host);
  return target == r.host ? std::string(path) : DosFormOf(target);
}

uint16_t RealDos::ReplaceFile(std::string_view temp, std::string_view target) {
  Resolved f = Resolve(temp, *this);
  if (f.error) return f.error;
  if (!f.exists) return kDosFileNotFound;
  if (!S_ISREG(f.st.st_mode)) return kDosAccessDenied;
  Resolved t = Resolve(target, *this);
  if (t.error) return t.error;
  const std::string host = FollowLinks(t.host);
  struct stat st {};
  if (stat(host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
    // A file the process may not write is not replaced behind its owner's back.
    if (access(host.c_str(), W_OK) != 0) return MapErrno(errno);
    if ((st.st_uid != f.st.st_uid || st.st_gid != f.st.st_gid) &&
        chown(f.host.c_str(), st.st_uid, st.st_gid) != 0) {
      // Only a privileged process may give a file away; an ordinary one may still set a group
      // it belongs to. A refusal (EPERM) leaves the new file with the owner it has.
      if (errno != EPERM) return MapErrno(errno);
      if (st.st_gid != f.st.st_gid &&
          chown(f.host.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM)
        return MapErrno(errno);
    }
    if (chmod(f.host.c_str(), st.st_mode & 07777) != 0) return MapErrno(errno);
  }
  if (f.host == host) return kDosOk;
  return rename(f.host.c_str(), host.c_str()) == 0 ? uint16_t{kDosOk} : MapErrno(errno);
}

bool RealDos::IsFile(std::string_view path) {
  Resolved r = Resolve(path, *this);
  return r.error == 0 && r.exists && S_ISREG(r.st.st_mode);
}

bool RealDos::IsDirectory(std::string_view path) {
  Resolved r = Resolve(path, *this);
  return r.error == 0 && r.exists && S_ISDIR(r.st.st_mode);
}

std::optional<std::string> RealDos::GetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return FromUtf8(v);
}

std::string RealDos::DosFormOf(std::string_view hostAbs) {
  return DosFormOfHost(hostAbs, TreeOf(*this));
}

std::string RealDos::CurrentDirectory() {
  return DosFormOf(Cwd());
}

std::string RealDos::ProgramPath() {
  return DosFormOf(argv0Host_);
}

std::string RealDos::HostPath(std::string_view path) {
  Resolved r = Resolve(path, *this);
  return r.error ? std::string() : r.host;
}

}  // namespace qb
