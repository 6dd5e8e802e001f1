/*
 * Implements the Dos calls on a tree of nodes in memory, with no access to the host's disk. DOS
 * paths go through Resolve, which translates them with the callbacks of Tree and then finds the
 * node, while the test's own helpers use host paths directly. Handles share ownership of a file's
 * contents and carry their own position, sharing claims and locked regions. Open and Create
 * compare claims before adding a handle, and Read and Write check the locks of other handles
 * before moving bytes.
 */
#include "platform/fake/memory_dos.h"

#include <algorithm>
#include <cstring>

#include "common/cp437.h"

namespace qb {

namespace {

// The components of an absolute normal host path.
[[nodiscard]] std::vector<std::string> Components(std::string_view normal) {
  std::vector<std::string> r;
  // Starts after the leading slash: "/a/b" gives "a" and "b", and "/" gives no components, which
  // makes Find return the root.
  size_t i = 1;
  while (i < normal.size()) {
    size_t j = normal.find('/', i);
    if (j == std::string_view::npos) j = normal.size();
    r.emplace_back(normal.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

// Ranges are half open, so 0-9 and 10-19 do not overlap. The 64-bit sums keep a range that ends
// past 4 GB from wrapping round to 0.
[[nodiscard]] bool Overlaps(uint64_t aOff, uint64_t aLen, uint64_t bOff, uint64_t bLen) {
  return aOff < bOff + bLen && bOff < aOff + aLen;
}

}  // namespace

// Kept apart from its Node so that open handles can hold the contents after the name is deleted or
// replaced.
struct MemoryDos::File {
  std::string data;
  bool readOnly = false;
};

// A new Node counts as an empty directory until its file is set.
struct MemoryDos::Node {
  std::shared_ptr<File> file;                             // set for a regular file
  std::map<std::string, std::unique_ptr<Node>> children;  // a directory's entries
  [[nodiscard]] bool IsDir() const { return !file; }
};

// The node pointer is borrowed from the tree and is no longer valid once that entry is erased.
struct MemoryDos::Resolved {
  uint16_t error = 0;
  std::string host;
  Node* node = nullptr;  // null when the last component is missing
};

MemoryDos::MemoryDos() : root_(std::make_unique<Node>()) {}

// Defined here because deleting the root needs the complete Node type.
MemoryDos::~MemoryDos() = default;

// Names must match exactly here; the looser matching of DOS names is done by the lookup callback
// in Tree. A file in the middle of the path gives null.
MemoryDos::Node* MemoryDos::Find(std::string_view hostPath) const {
  Node* n = root_.get();
  for (const std::string& c : Components(HostAbsolute(hostPath, cwd_))) {
    if (!n->IsDir()) return nullptr;
    auto it = n->children.find(c);
    if (it == n->children.end()) return nullptr;
    n = it->second.get();
  }
  return n;
}

// For "/a/b" the name is "b" and the result is the node of "/a". The root has no parent and leaves
// the name unset.
MemoryDos::Node* MemoryDos::Parent(std::string_view hostPath, std::string* name) const {
  const std::string abs = HostAbsolute(hostPath, cwd_);
  if (abs == "/") return nullptr;
  *name = abs.substr(abs.rfind('/') + 1);
  Node* p = Find(HostParent(abs));
  return p && p->IsDir() ? p : nullptr;
}

HostTree MemoryDos::Tree() {
  HostTree t;
  // The callbacks refer to this object and read its state when called, so the tree must not
  // outlive it.
  t.driveDir = [this](char letter) -> std::optional<std::string> {
    auto it = env_.find(std::string("QBOTE_DRIVE_") + letter);
    if (it == env_.end() || it->second.empty()) return std::nullopt;
    return HostAbsolute(HostNameOf(it->second), cwd_);
  };
  t.currentHost = [this] { return cwd_; };
  t.lookup = [this](const std::string& dir, std::string_view name,
                    uint16_t& error) -> std::optional<std::string> {
    const Node* d = Find(dir);
    if (!d || !d->IsDir()) {
      error = kDosPathNotFound;
      return std::nullopt;
    }
    // The host form of the name is tried first, then the name as given, and only then a scan, so
    // an exact entry beats one that merely matches.
    const std::string exact = HostNameOf(name);
    if (d->children.count(exact)) return exact;
    if (d->children.count(std::string(name))) return std::string(name);
    for (const auto& [n, child] : d->children)  // in order: the smallest match wins
      if (HostNameMatches(n, name)) return n;
    // The error is left alone here, which separates a missing name from a missing directory.
    return std::nullopt;
  };
  t.currentDos = [this] { return CurrentDirectory(); };
  return t;
}

MemoryDos::Resolved MemoryDos::Resolve(std::string_view dosPath) {
  Resolved r;
  const TranslatedPath t = TranslateDosPath(dosPath, Tree());
  r.error = t.error;
  if (r.error) return r;
  r.host = t.host;
  // A missing last component is no error at this point: Open turns the null node into "file not
  // found", while Create makes the file.
  if (!t.lastMissing) r.node = Find(r.host);
  return r;
}

int MemoryDos::OpenHandles() const {
  return handles_.Count();
}

// Must be called before the new handle is inserted, or it would be compared with itself. Files are
// compared by identity, so a handle opened before a rename still counts.
bool MemoryDos::Conflicts(const Handle& h) const {
  bool conflict = false;
  handles_.ForEach([&](const Handle& other) {
    if (other.file == h.file && (h.claims.opposing & other.claims.claims)) conflict = true;
  });
  return conflict;
}

bool MemoryDos::LockedByOthers(const File& file, const Handle* self, uint64_t offset,
                               uint64_t length) const {
  bool locked = false;
  handles_.ForEach([&](const Handle& h) {
    // The handle's own locks do not hinder it. Two handles on one file do hinder each other, even
    // within one program.
    if (&h == self || h.file.get() != &file) return;
    for (const Handle::Region& g : h.regions)
      if (Overlaps(offset, length, g.offset, g.length)) locked = true;
  });
  return locked;
}

DosResult MemoryDos::Open(std::string_view path, uint8_t mode) {
  // Access is in bits 0-2 and sharing in bits 4-6: mode 42h gives access 2 (read and write) and
  // share 4. Bits 3 and 7 are ignored.
  const uint8_t access = mode & 7, share = (mode >> 4) & 7;
  if (access > 2 || share > 4) return {kDosInvalidAccess, 0};
  Resolved r = Resolve(path);
  if (r.error) return {r.error, 0};
  if (!r.node) return {kDosFileNotFound, 0};
  if (r.node->IsDir()) return {kDosAccessDenied, 0};
  const std::shared_ptr<File>& file = r.node->file;
  // A read-only file can be opened only for reading.
  if (file->readOnly && access != 0) return {kDosAccessDenied, 0};
  Handle h;
  h.file = file;
  h.access = access;
  h.claims = ClaimsOfOpen(access, share, file->readOnly);
  if (Conflicts(h)) return {kDosSharingViolation, 0};
  return {kDosOk, handles_.Insert(std::move(h))};
}

DosResult MemoryDos::Create(std::string_view path) {
  Resolved r = Resolve(path);
  if (r.error) return {r.error, 0};
  if (r.node && r.node->IsDir()) return {kDosAccessDenied, 0};
  std::shared_ptr<File> file;
  if (r.node) {
    file = r.node->file;
    if (file->readOnly) return {kDosAccessDenied, 0};
  } else {
    std::string name;
    Node* parent = Parent(r.host, &name);
    if (!parent) return {kDosPathNotFound, 0};
    auto node = std::make_unique<Node>();
    // The file is set before the node joins the tree, since without it the entry would be a
    // directory.
    node->file = file = std::make_shared<File>();
    parent->children[name] = std::move(node);
  }
  Handle h;
  h.file = file;
  h.access = 2;
  h.claims = ClaimsOfOpen(2, 0, false);
  // The sharing check comes before the truncation, so a file others hold stays intact.
  if (Conflicts(h)) return {kDosSharingViolation, 0};
  // Truncates the shared contents in place, so other handles on the same file see it empty as
  // well.
  file->data.clear();
  return {kDosOk, handles_.Insert(std::move(h))};
}

DosResult MemoryDos::CreateNew(std::string_view path) {
  Resolved r = Resolve(path);
  if (r.error) return {r.error, 0};
  // A directory of that name is refused with the same error as a file.
  if (r.node) return {kDosFileExists, 0};
  return Create(path);
}

uint16_t MemoryDos::Close(int handle) {
  if (!handles_.Find(handle)) return kDosInvalidHandle;
  // The locks and sharing claims live in the handle and end with it. If the file was deleted
  // meanwhile, the last handle also releases its contents.
  handles_.Erase(handle);
  return kDosOk;
}

DosResult MemoryDos::Read(int handle, void* buf, uint32_t count) {
  Handle* h = handles_.Find(handle);
  if (!h) return {kDosInvalidHandle, 0};
  if (h->access == 1) return {kDosAccessDenied, 0};
  const std::string& data = h->file->data;
  // At or past the end a read succeeds with 0 bytes, whatever locks exist there.
  if (count == 0 || h->pos >= data.size()) return {kDosOk, 0};
  // With 10 bytes of data, position 8 and a count of 5, 2 bytes are read. Only those 2 are checked
  // against locks.
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, data.size() - h->pos));
  // One locked byte fails the whole read, and the position stays where it was.
  if (LockedByOthers(*h->file, h, h->pos, n)) return {kDosLockViolation, 0};
  std::memcpy(buf, data.data() + h->pos, n);
  h->pos += n;
  return {kDosOk, static_cast<int32_t>(n)};
}

DosResult MemoryDos::Write(int handle, const void* buf, uint32_t count) {
  Handle* h = handles_.Find(handle);
  if (!h) return {kDosInvalidHandle, 0};
  if (h->access == 0) return {kDosAccessDenied, 0};
  std::string& data = h->file->data;
  // Writing 0 bytes sets the file size to the position: at position 4 a 10-byte file is cut to 4,
  // at position 20 it grows to 20 with zero bytes.
  if (count == 0) {
    if (h->pos > kMaxFileSize) return {kDosDiskFull, 0};
    data.resize(h->pos);
    return {kDosOk, 0};
  }
  // Checks the full count asked for, before it is cut to the room left.
  if (LockedByOthers(*h->file, h, h->pos, count)) return {kDosLockViolation, 0};
  const uint32_t room = h->pos >= kMaxFileSize ? 0 : kMaxFileSize - h->pos;
  const uint32_t n = std::min(count, room);
  if (n == 0) return {kDosDiskFull, 0};
  // A write past the end fills the gap with zeros: 3 bytes at position 12 of a 10-byte file make
  // it 15 long, with bytes 10 and 11 zero.
  if (data.size() < uint64_t{h->pos} + n) data.resize(uint64_t{h->pos} + n);
  std::memcpy(data.data() + h->pos, buf, n);
  h->pos += n;
  // The part that fitted stays written, and its size is returned with the error.
  if (n < count) return {kDosDiskFull, static_cast<int32_t>(n)};
  return {kDosOk, static_cast<int32_t>(n)};
}

DosResult MemoryDos::Seek(int handle, int32_t offset, SeekFrom from) {
  Handle* h = handles_.Find(handle);
  if (!h) return {kDosInvalidHandle, 0};
  // Seeking from the start keeps base 0. The size is not changed here; only a later write can
  // extend the file.
  uint32_t base = 0;
  if (from == SeekFrom::Current) base = h->pos;
  if (from == SeekFrom::End) base = static_cast<uint32_t>(h->file->data.size());
  h->pos = base + static_cast<uint32_t>(offset);  // modulo 2^32, as DOS has it
  return {kDosOk, static_cast<int32_t>(h->pos)};
}

uint16_t MemoryDos::Lock(int handle, uint32_t offset, uint32_t length) {
  Handle* h = handles_.Find(handle);
  if (!h) return kDosInvalidHandle;
  if (length == 0) return kDosInvalidFunction;
  // A handle cannot lock a range twice either, not even in part. Locks past the end of the file
  // are allowed.
  for (const Handle::Region& g : h->regions)
    if (Overlaps(offset, length, g.offset, g.length)) return kDosLockViolation;
  if (LockedByOthers(*h->file, h, offset, length)) return kDosLockViolation;
  h->regions.push_back({offset, length});
  return kDosOk;
}

uint16_t MemoryDos::Unlock(int handle, uint32_t offset, uint32_t length) {
  Handle* h = handles_.Find(handle);
  if (!h) return kDosInvalidHandle;
  // Offset and length must both equal those of the lock: a lock of 10 bytes at 0 cannot be
  // released as 5 bytes at 0.
  auto it = std::find_if(h->regions.begin(), h->regions.end(), [&](const Handle::Region& g) {
    return g.offset == offset && g.length == length;
  });
  if (it == h->regions.end()) return kDosLockViolation;
  h->regions.erase(it);
  return kDosOk;
}

uint16_t MemoryDos::Delete(std::string_view path) {
  Resolved r = Resolve(path);
  if (r.error) return r.error;
  if (!r.node) return kDosFileNotFound;
  if (r.node->IsDir()) return kDosAccessDenied;
  std::string name;
  Node* parent = Parent(r.host, &name);
  if (!parent) return kDosAccessDenied;
  parent->children.erase(name);  // open handles keep the contents
  return kDosOk;
}

uint16_t MemoryDos::Rename(std::string_view from, std::string_view to) {
  Resolved f = Resolve(from);
  if (f.error) return f.error;
  if (!f.node) return kDosFileNotFound;
  Resolved t = Resolve(to);
  if (t.error) return t.error;
  if (t.node && t.node->IsDir()) return kDosAccessDenied;
  if (f.host == t.host) return kDosOk;
  if (f.node->IsDir()) {
    if (t.node) return kDosPathNotFound;  // a directory onto a file
    // Refuses to move a directory into itself, which would cut the subtree off from the root. The
    // added slash matters: "/a" may become "/ab" but not "/a/b".
    if (t.host.compare(0, f.host.size() + 1, f.host + "/") == 0) return kDosGeneralFailure;
  }
  std::string fromName, toName;
  Node* fromParent = Parent(f.host, &fromName);
  Node* toParent = Parent(t.host, &toName);
  if (!fromParent || !toParent) return kDosAccessDenied;
  // Only the node changes place. Open handles point to the File, so they go on working under the
  // new name.
  std::unique_ptr<Node> node = std::move(fromParent->children[fromName]);
  fromParent->children.erase(fromName);
  toParent->children[toName] = std::move(node);  // replaces an existing file
  return kDosOk;
}

uint16_t MemoryDos::Flush(int handle) {
  // Contents are in memory already, so only the handle is checked.
  return handles_.Find(handle) ? uint16_t{kDosOk} : uint16_t{kDosInvalidHandle};
}

uint16_t MemoryDos::ReplaceFile(std::string_view temp, std::string_view target) {
  Resolved f = Resolve(temp);
  if (f.error) return f.error;
  if (!f.node) return kDosFileNotFound;
  if (f.node->IsDir()) return kDosAccessDenied;
  Resolved t = Resolve(target);
  if (t.error) return t.error;
  // The read-only check must be made here, as Rename replaces a read-only target without
  // complaint.
  if (t.node && (t.node->IsDir() || t.node->file->readOnly)) return kDosAccessDenied;
  return Rename(temp, target);
}

bool MemoryDos::IsFile(std::string_view path) {
  Resolved r = Resolve(path);
  return r.error == 0 && r.node && !r.node->IsDir();
}

bool MemoryDos::IsDirectory(std::string_view path) {
  Resolved r = Resolve(path);
  return r.error == 0 && r.node && r.node->IsDir();
}

std::optional<std::string> MemoryDos::GetEnv(std::string_view name) {
  auto it = env_.find(std::string(name));
  if (it == env_.end()) return std::nullopt;
  return it->second;
}

std::string MemoryDos::CurrentDirectory() {
  return DosFormOfHost(cwd_, Tree());
}

std::string MemoryDos::ProgramPath() {
  return DosFormOfHost(program_, Tree());
}

std::string MemoryDos::HostPath(std::string_view path) {
  Resolved r = Resolve(path);
  // A path whose last component is missing still gives its host path; only a translation error
  // gives an empty string.
  return r.error ? std::string() : r.host;
}

bool MemoryDos::MakeDirectories(std::string_view hostPath) {
  Node* n = root_.get();
  for (const std::string& c : Components(HostAbsolute(hostPath, cwd_))) {
    auto& child = n->children[c];
    // The lookup above may have just added an empty entry, which has to be filled before anything
    // walks the tree. Directories made before a failure remain.
    if (!child) child = std::make_unique<Node>();
    if (!child->IsDir()) return false;
    n = child.get();
  }
  return true;
}

bool MemoryDos::WriteFile(std::string_view hostPath, std::string_view bytes) {
  const std::string abs = HostAbsolute(hostPath, cwd_);
  if (abs == "/" || !MakeDirectories(HostParent(abs))) return false;
  std::string name;
  Node* parent = Parent(abs, &name);
  // The parent exists because MakeDirectories has just succeeded for it.
  auto& node = parent->children[name];
  if (!node) {
    node = std::make_unique<Node>();
    node->file = std::make_shared<File>();
  }
  if (node->IsDir()) return false;
  // Ignores locks, sharing and the read-only flag, and changes the contents in place, so open
  // handles see the new bytes.
  node->file->data.assign(bytes);
  return true;
}

std::optional<std::string> MemoryDos::ReadFile(std::string_view hostPath) const {
  const Node* n = Find(hostPath);
  if (!n || n->IsDir()) return std::nullopt;
  return n->file->data;
}

bool MemoryDos::Exists(std::string_view hostPath) const {
  return Find(hostPath) != nullptr;
}

bool MemoryDos::SetReadOnly(std::string_view hostPath, bool readOnly) {
  Node* n = Find(hostPath);
  if (!n || n->IsDir()) return false;
  // Affects later opens, creates and replacements; handles already open for writing keep their
  // access.
  n->file->readOnly = readOnly;
  return true;
}

std::vector<std::string> MemoryDos::List(std::string_view hostPath) const {
  std::vector<std::string> r;
  const Node* n = Find(hostPath);
  // A missing path and a file both give an empty list, just as an empty directory does.
  if (!n || !n->IsDir()) return r;
  for (const auto& [name, child] : n->children) r.push_back(name);
  return r;
}

void MemoryDos::SetEnv(std::string_view name, std::string_view value) {
  // Drive variables are read again for each translation, so a change applies from the next path
  // on.
  env_[std::string(name)] = std::string(value);
}

void MemoryDos::UnsetEnv(std::string_view name) {
  env_.erase(std::string(name));
}

void MemoryDos::SetCurrentHost(std::string_view hostPath) {
  // A relative path is taken from the old current directory.
  cwd_ = HostAbsolute(hostPath, cwd_);
  // A file in the way leaves the directory missing: the operations under it then fail.
  (void)MakeDirectories(cwd_);
}

void MemoryDos::SetProgramHost(std::string_view hostPath) {
  // Stored as an absolute path, so later changes of the current directory do not move it. Nothing
  // is created in the tree.
  program_ = HostAbsolute(hostPath, cwd_);
}

}  // namespace qb
