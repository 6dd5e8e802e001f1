#include "door/bbs/ra_files.h"

#include <algorithm>

#include "common/dos_paths.h"
#include "common/open_for_reading.h"
#include "common/ra_language_file.h"

namespace qb {

namespace {

// The work buffer of ReadNodeMessage: one byte more than the largest file consumed, so that
// a single read tells a file that is too large.
constexpr uint32_t kNodeBuffer = kNodeFileMax + 1;

// NODE<n>.RA is handled through the shared-file operations when the file-sharing facility is
// there (explicit modes), and through the plain file operations with the default open mode
// otherwise. Every operation returns true on failure.
class NodeFile {
 public:
  NodeFile(Dos& dos, SharedFiles& shared)
      : dos_(dos), shared_(shared), sharing_(shared.SharingAvailable()) {}
  ~NodeFile() {
    if (open_) Close();
  }

  bool Open(const std::string& path, uint8_t sharedMode) {
    if (sharing_) {
      shared_.SharedOpen(file_, path, sharedMode, 1);
      open_ = shared_.LastFileError() == 0;
    } else {
      DosResult r = dos_.Open(path, kOpenDefault);
      open_ = r.ok();
      handle_ = r.value;
    }
    return !open_;
  }
  bool Close() {
    open_ = false;
    if (sharing_) {
      shared_.SharedClose(file_);
      return shared_.LastFileError() != 0;
    }
    return dos_.Close(handle_) != 0;
  }
  // Bytes read into `buf`, or -1 on failure.
  int32_t Read(void* buf, uint32_t count) {
    if (sharing_) {
      uint32_t n = shared_.SharedRead(file_, buf, count);
      return shared_.LastFileError() == 0 ? static_cast<int32_t>(n) : -1;
    }
    DosResult r = dos_.Read(handle_, buf, count);
    return r.ok() ? r.value : -1;
  }
  bool Write(const void* buf, uint32_t count) {
    if (sharing_) {
      uint32_t n = shared_.SharedWrite(file_, buf, count);
      return shared_.LastFileError() != 0 || n != count;
    }
    DosResult r = dos_.Write(handle_, buf, count);
    return !r.ok() || static_cast<uint32_t>(r.value) != count;
  }
  bool Seek(uint32_t pos) {
    if (sharing_) {
      shared_.SharedSeek(file_, pos);
      return shared_.LastFileError() != 0;
    }
    return !dos_.Seek(handle_, static_cast<int32_t>(pos), SeekFrom::Start).ok();
  }
  bool Truncate() {
    if (sharing_) {
      shared_.SharedTruncate(file_);
      return shared_.LastFileError() != 0;
    }
    return !dos_.Write(handle_, nullptr, 0).ok();
  }
  // The file size, or -1 on failure.
  int32_t Size() {
    if (sharing_) return shared_.SharedSize(file_);
    DosResult here = dos_.Seek(handle_, 0, SeekFrom::Current);
    if (!here.ok()) return -1;
    DosResult end = dos_.Seek(handle_, 0, SeekFrom::End);
    if (!end.ok()) return -1;
    if (!dos_.Seek(handle_, here.value, SeekFrom::Start).ok()) return -1;
    return end.value;
  }

 private:
  Dos& dos_;
  SharedFiles& shared_;
  bool sharing_;
  bool open_ = false;
  SharedFile file_;
  int handle_ = -1;
};

// Splits the data read from NODE<n>.RA into lines up to the first 01h byte. Returns the
// number of bytes that make up the message (through the 01h byte, or all data without one).
uint32_t ScanMessage(const std::vector<uint8_t>& buf, uint32_t size, NodeMessageLines& lines) {
  for (auto& l : lines) l.clear();
  int line = 1;
  for (uint32_t i = 0; i < size; ++i) {
    uint8_t b = buf[i];
    if (b == 0x01) return i + 1;
    if (b == 0x0A) continue;
    if (b == 0x0D) {
      ++line;
      continue;
    }
    // Lines beyond the 14th, and characters beyond the 255th of a line, are dropped.
    if (line <= kNodeMessageLineCount) {
      std::string& text = lines[static_cast<size_t>(line - 1)];
      if (text.size() < 255) text.push_back(static_cast<char>(b));
    }
  }
  return size;
}

}  // namespace

std::string NodeFilePath(std::string_view nodeFilesPath, int line) {
  std::string path(nodeFilesPath);
  path += "NODE";
  path += std::to_string(line);
  path += ".RA";
  return Cut79(path);
}

// ---- OnlineRecord / OnlineList ----

bool OnlineRecord::SameUser(const OnlineRecord& o) const {
  const Record& a = bytes_;
  const Record& b = o.bytes_;
  return GetText(a, kOnlineName, 35) == GetText(b, kOnlineName, 35) &&
         GetText(a, kText36, 35) == GetText(b, kText36, 35) &&
         Get8(a, kOnlineLine) == Get8(b, kOnlineLine) && GetU16(a, kWord73) == GetU16(b, kWord73) &&
         GetText(a, kText75, 25) == GetText(b, kText75, 25) &&
         Get8(a, kByte101) == Get8(b, kByte101) &&
         Get8(a, kOnlineAttribute) == Get8(b, kOnlineAttribute) &&
         GetText(a, kText103, kWord212 - kText103 - 1) ==
             GetText(b, kText103, kWord212 - kText103 - 1) &&
         GetU16(a, kWord212) == GetU16(b, kWord212);
}

bool OnlineList::Get(int pos, OnlineRecord& out) const {
  if (!exists_ || pos < 0 || pos >= Count()) return true;
  out = entries_[static_cast<size_t>(pos)];
  return false;
}

bool OnlineList::Delete(int pos) {
  if (!exists_ || pos < 0 || pos >= Count()) return true;
  entries_.erase(entries_.begin() + pos);
  return false;
}

bool OnlineList::Insert(const OnlineRecord& r) {
  if (!exists_) return true;
  for (const OnlineRecord& e : entries_)
    if (e.SameUser(r)) return false;
  auto at = std::find_if(entries_.begin(), entries_.end(),
                         [&](const OnlineRecord& e) { return e.OnlineLine() >= r.OnlineLine(); });
  entries_.insert(at, r);
  return false;
}

// ---- RaFiles ----

void RaFiles::InitRaFiles() {
  languages_.Create();
  online_.Create();
  status_ = kRaStatusOk;
}

bool RaFiles::ReadRecord(std::string_view path, Record& into, bool onlyRead) {
  DosResult open =
      onlyRead ? OpenForReading(dos_, Cut79(path)) : dos_.Open(Cut79(path), kOpenDefault);
  if (!open.ok()) return true;
  Record image(into.size(), 0);
  DosResult r = dos_.Read(open.value, image.data(), static_cast<uint32_t>(image.size()));
  bool failed = !r.ok() || static_cast<size_t>(r.value) != image.size();
  if (dos_.Close(open.value) != 0) failed = true;
  if (!failed) into = std::move(image);
  return failed;
}

bool RaFiles::ReadConfigRa(std::string_view path) {
  status_ = kRaStatusOk;
  if (ReadRecord(path, config_.bytes(), /*onlyRead=*/true)) status_ = kRaStatusConfig;
  return status_ != kRaStatusOk;
}

bool RaFiles::ReadExitInfo(std::string_view path) {
  status_ = kRaStatusOk;
  // EXITINFO.BBS is written back at the end: a file the door may not write fails here.
  if (ReadRecord(path, exitInfo_.bytes(), /*onlyRead=*/false)) status_ = kRaStatusReadExitInfo;
  return status_ != kRaStatusOk;
}

bool RaFiles::WriteExitInfo(std::string_view path) {
  status_ = kRaStatusOk;
  DosResult open = dos_.Open(Cut79(path), kOpenDefault);
  if (!open.ok()) {
    status_ = kRaStatusWriteExitInfo;
    return true;
  }
  const Record& image = exitInfo_.bytes();
  DosResult w = dos_.Write(open.value, image.data(), static_cast<uint32_t>(image.size()));
  bool failed = !w.ok() || static_cast<size_t>(w.value) != image.size();
  if (dos_.Close(open.value) != 0) failed = true;
  if (failed) status_ = kRaStatusWriteExitInfo;
  return failed;
}

bool RaFiles::ReadLanguages(std::string_view path) {
  status_ = kRaStatusOk;
  if (ReadLanguageFile(dos_, path, languages_)) status_ = kRaStatusLanguage;
  return status_ != kRaStatusOk;
}

bool RaFiles::ReadOnlineShared(const std::string& path) {
  SharedFile f;
  shared_.SharedOpen(f, path, kModeReadDenyNone, OnlineRecord::kSize);
  if (shared_.LastFileError() != 0) return true;
  bool failed = false;
  int32_t size = shared_.SharedSize(f);
  if (size < 0) failed = true;
  Record image(OnlineRecord::kSize, 0);
  for (uint32_t k = 0; !failed; ++k) {
    if (!shared_.LockRecords(f, k, 1)) {
      failed = true;
      break;
    }
    uint32_t n = shared_.SharedRead(f, image.data(), OnlineRecord::kSize);
    bool readFailed = shared_.LastFileError() != 0 || (n != 0 && n != OnlineRecord::kSize);
    if (!shared_.UnlockRecords(f, k, 1) || readFailed) {
      failed = true;
      break;
    }
    if (n == 0) break;
    OnlineRecord rec(image);
    if (!rec.OnlineName().empty() && online_.Insert(rec)) {
      failed = true;
      break;
    }
    if (static_cast<int64_t>(k + 1) * static_cast<int64_t>(OnlineRecord::kSize) >= size) break;
  }
  shared_.SharedClose(f);
  if (shared_.LastFileError() != 0) failed = true;
  return failed;
}

bool RaFiles::ReadOnlinePlain(const std::string& path) {
  DosResult open = OpenForReading(dos_, path);
  if (!open.ok()) return true;
  bool failed = false;
  Record image(OnlineRecord::kSize, 0);
  for (;;) {
    DosResult r = dos_.Read(open.value, image.data(), OnlineRecord::kSize);
    if (!r.ok() || (r.value != 0 && r.value != static_cast<int32_t>(OnlineRecord::kSize))) {
      failed = true;
      break;
    }
    if (r.value == 0) break;
    OnlineRecord rec(image);
    if (!rec.OnlineName().empty() && online_.Insert(rec)) {
      failed = true;
      break;
    }
  }
  if (dos_.Close(open.value) != 0) failed = true;
  return failed;
}

bool RaFiles::ReadOnlineUsers(std::string_view path) {
  status_ = kRaStatusOk;
  if (online_.Exists()) {
    online_.Clear();
  } else {
    online_.Create();
  }
  std::string name = Cut79(path);
  bool failed = shared_.SharingAvailable() ? ReadOnlineShared(name) : ReadOnlinePlain(name);
  if (failed) status_ = kRaStatusUseron;
  return failed;
}

bool RaFiles::ReadNodeMessage(std::string_view nodeFilesPath, int lineNumber) {
  if (lineNumber < 0) return false;
  std::string path = NodeFilePath(nodeFilesPath, lineNumber);
  if (!dos_.IsFile(path)) return false;
  // The work buffer is an ordinary allocation here; there is no low-memory case to refuse.
  std::vector<uint8_t> buf(kNodeBuffer, 0);

  // Read the whole file (at most 32768 bytes) under deny-all.
  int32_t got;
  {
    NodeFile f(dos_, shared_);
    if (f.Open(path, kModeReadDenyAll)) return false;
    got = f.Read(buf.data(), kNodeBuffer);
    if (f.Close() || got < 0 || static_cast<uint32_t>(got) > kNodeFileMax) return false;
  }

  NodeMessageLines lines;
  uint32_t taken = ScanMessage(buf, static_cast<uint32_t>(got), lines);

  // Move everything behind the message to the front and cut the file there.
  {
    NodeFile f(dos_, shared_);
    if (f.Open(path, kModeReadWriteDenyAll)) return false;
    uint32_t from = taken, to = 0;
    for (;;) {
      if (f.Seek(from)) return false;
      int32_t n = f.Read(buf.data(), kNodeBuffer);
      if (n < 0) return false;
      if (f.Seek(to)) return false;
      if (n > 0 && f.Write(buf.data(), static_cast<uint32_t>(n))) return false;
      from += static_cast<uint32_t>(n);
      to += static_cast<uint32_t>(n);
      if (static_cast<uint32_t>(n) < kNodeBuffer) break;
    }
    if (f.Truncate()) return false;
    f.Close();  // the message is out of the file; a failing close does not bring it back
  }
  lines_ = lines;

  // Delete the file when nothing is left. A failure here keeps the message taken.
  int32_t size = -1;
  {
    NodeFile f(dos_, shared_);
    if (!f.Open(path, kModeReadWriteDenyAll)) {
      size = f.Size();
      f.Close();
    }
  }
  if (size == 0) dos_.Delete(path);
  return true;
}

}  // namespace qb
