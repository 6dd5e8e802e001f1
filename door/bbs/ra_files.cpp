#include "door/bbs/ra_files.h"

#include <algorithm>

#include "common/dos_paths.h"
#include "common/open_for_reading.h"
#include "common/ra_language_file.h"
#include "platform/dos_read.h"

namespace qb {

namespace {

// The work buffer of ReadNodeMessage, which reads the file in pieces of this size.
constexpr uint32_t kNodeBuffer = kNodeFileMax + 1;

// NODE<n>.RA is handled through the shared-file operations when the file-sharing facility is
// there (explicit modes), and through the plain file operations with the default open mode
// otherwise. Every operation returns true on failure.
class NodeFile {
 public:
  NodeFile(Dos& dos, SharedFiles& shared)
      : dos_(dos), shared_(shared), sharing_(shared.SharingAvailable()) {}
  ~NodeFile() {
    if (open_) (void)Close();  // a failure here has nobody to report to; callers close first
  }

  [[nodiscard]] FailureFlag Open(const std::string& path, uint8_t sharedMode) {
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
  [[nodiscard]] FailureFlag Close() {
    open_ = false;
    if (sharing_) {
      shared_.SharedClose(file_);
      return shared_.LastFileError() != 0;
    }
    return dos_.Close(handle_) != 0;
  }
  // Reads until `count` bytes are in `buf` or a read returns 0 bytes (a short read is not
  // the end of the file). Bytes read, fewer than `count` only at the end; -1 on failure.
  [[nodiscard]] int32_t Read(void* buf, uint32_t count) {
    if (sharing_) return shared_.SharedReadFully(file_, buf, count);
    DosResult r = ReadFully(dos_, handle_, buf, count);
    return r.ok() ? r.value : -1;
  }
  [[nodiscard]] FailureFlag Write(const void* buf, uint32_t count) {
    if (sharing_) {
      uint32_t n = shared_.SharedWrite(file_, buf, count);
      return shared_.LastFileError() != 0 || n != count;
    }
    DosResult r = dos_.Write(handle_, buf, count);
    return !r.ok() || static_cast<uint32_t>(r.value) != count;
  }
  [[nodiscard]] FailureFlag Seek(uint32_t pos) {
    if (sharing_) {
      shared_.SharedSeek(file_, pos);
      return shared_.LastFileError() != 0;
    }
    return !dos_.Seek(handle_, static_cast<int32_t>(pos), SeekFrom::Start).ok();
  }
  [[nodiscard]] FailureFlag Truncate() {
    if (sharing_) {
      shared_.SharedTruncate(file_);
      return shared_.LastFileError() != 0;
    }
    return !dos_.Write(handle_, nullptr, 0).ok();
  }
  // The file size, or -1 on failure.
  [[nodiscard]] int32_t Size() {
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

}  // namespace

std::string NodeFilePath(std::string_view nodeFilesPath, int line) {
  std::string path(nodeFilesPath);
  path += "NODE";
  path += std::to_string(line);
  path += ".RA";
  return Cut79(path);
}

void ContinueNodeMessageScan(NodeMessageScan& scan, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    if (scan.ended) return;
    ++scan.consumed;
    if (b == 0x01) {
      scan.ended = true;
    } else if (b == 0x0D) {
      ++scan.line;
    } else if (b != 0x0A && scan.line <= kNodeMessageLineCount) {
      // Lines beyond the 14th, and characters beyond the 255th of a line, are dropped.
      std::string& text = scan.lines[static_cast<size_t>(scan.line - 1)];
      if (text.size() < 255) text.push_back(static_cast<char>(b));
    }
  }
}

NodeMessageScan ScanNodeMessage(std::span<const uint8_t> bytes) {
  NodeMessageScan scan;
  ContinueNodeMessageScan(scan, bytes);
  return scan;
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

FailureFlag OnlineList::Get(int pos, OnlineRecord& out) const {
  if (!exists_ || pos < 0 || pos >= Count()) return true;
  out = entries_[static_cast<size_t>(pos)];
  return false;
}

FailureFlag OnlineList::Delete(int pos) {
  if (!exists_ || pos < 0 || pos >= Count()) return true;
  entries_.erase(entries_.begin() + pos);
  return false;
}

FailureFlag OnlineList::Insert(const OnlineRecord& r) {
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

std::optional<ConfigRa> ParseConfigRa(std::span<const uint8_t> file) {
  if (file.size() < ConfigRa::kSize) return std::nullopt;
  return ConfigRa(file);
}

std::optional<ExitInfo> ParseExitInfo(std::span<const uint8_t> file) {
  if (file.size() < ExitInfo::kSize) return std::nullopt;
  return ExitInfo(file);
}

FailureFlag RaFiles::ReadRecordBytes(std::string_view path, size_t size, Record& out,
                                     bool onlyRead) {
  DosResult open =
      onlyRead ? OpenForReading(dos_, Cut79(path)) : dos_.Open(Cut79(path), kOpenDefault);
  if (!open.ok()) return true;
  out.assign(size, 0);
  DosResult r = ReadFully(dos_, open.value, out.data(), static_cast<uint32_t>(size));
  bool failed = !r.ok() || static_cast<size_t>(r.value) != size;
  if (dos_.Close(open.value) != 0) failed = true;
  return failed;
}

FailureFlag RaFiles::ReadConfigRa(std::string_view path) {
  status_ = kRaStatusOk;
  Record image;
  std::optional<ConfigRa> parsed;
  if (!ReadRecordBytes(path, ConfigRa::kSize, image, /*onlyRead=*/true))
    parsed = ParseConfigRa(image);
  if (parsed) {
    config_ = std::move(*parsed);
  } else {
    status_ = kRaStatusConfig;
  }
  return status_ != kRaStatusOk;
}

FailureFlag RaFiles::ReadExitInfo(std::string_view path) {
  status_ = kRaStatusOk;
  // EXITINFO.BBS is written back at the end: a file the door may not write fails here.
  Record image;
  std::optional<ExitInfo> parsed;
  if (!ReadRecordBytes(path, ExitInfo::kSize, image, /*onlyRead=*/false))
    parsed = ParseExitInfo(image);
  if (parsed) {
    exitInfo_ = std::move(*parsed);
  } else {
    status_ = kRaStatusReadExitInfo;
  }
  return status_ != kRaStatusOk;
}

FailureFlag RaFiles::WriteExitInfo(std::string_view path) {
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

FailureFlag RaFiles::ReadLanguages(std::string_view path) {
  status_ = kRaStatusOk;
  if (ReadLanguageFile(dos_, path, languages_)) status_ = kRaStatusLanguage;
  return status_ != kRaStatusOk;
}

namespace {

// Locks USERON.BBS record `k`; a lock refused because another program holds the record (the
// BBS updating it) is asked again every kOnlineLockRetryStepMs for up to kOnlineLockRetryMs on
// `clock`. True when the record is locked.
[[nodiscard]] bool LockOnlineRecord(SharedFiles& shared, SharedFile& f, uint32_t k, Clock& clock) {
  const uint64_t deadline = clock.MonotonicMs() + kOnlineLockRetryMs;
  for (;;) {
    if (shared.LockRecords(f, k, 1)) return true;
    if (shared.LastFileError() != kDosLockViolation) return false;
    const uint64_t now = clock.MonotonicMs();
    if (now >= deadline) return false;
    clock.DelayMs(
        static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kOnlineLockRetryStepMs)));
  }
}

}  // namespace

FailureFlag AddOnlineRecord(OnlineList& list, std::span<const uint8_t> record) {
  if (record.size() != OnlineRecord::kSize) return true;
  OnlineRecord rec(record);
  return !rec.OnlineName().empty() && list.Insert(rec);
}

FailureFlag ParseOnlineUsers(std::span<const uint8_t> file, OnlineList& list) {
  for (size_t at = 0; at < file.size(); at += OnlineRecord::kSize) {
    if (AddOnlineRecord(list, file.subspan(at, std::min(OnlineRecord::kSize, file.size() - at))))
      return true;
  }
  return false;
}

FailureFlag RaFiles::ReadOnlineShared(const std::string& path, Clock& clock) {
  SharedFile f;
  shared_.SharedOpen(f, path, kModeReadDenyNone, OnlineRecord::kSize);
  if (shared_.LastFileError() != 0) return true;
  bool failed = false;
  int32_t size = shared_.SharedSize(f);
  if (size < 0) failed = true;
  Record image(OnlineRecord::kSize, 0);
  for (uint32_t k = 0; !failed; ++k) {
    if (!LockOnlineRecord(shared_, f, k, clock)) {
      failed = true;
      break;
    }
    int32_t n = shared_.SharedReadFully(f, image.data(), OnlineRecord::kSize);
    if (!shared_.UnlockRecords(f, k, 1) || n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    if (AddOnlineRecord(online_, std::span(image.data(), static_cast<size_t>(n)))) {
      failed = true;
      break;
    }
    if (static_cast<int64_t>(k + 1) * static_cast<int64_t>(OnlineRecord::kSize) >= size) break;
  }
  shared_.SharedClose(f);
  if (shared_.LastFileError() != 0) failed = true;
  return failed;
}

FailureFlag RaFiles::ReadOnlinePlain(const std::string& path) {
  DosResult open = OpenForReading(dos_, path);
  if (!open.ok()) return true;
  bool failed = false;
  Record image(OnlineRecord::kSize, 0);
  for (;;) {
    DosResult r = ReadFully(dos_, open.value, image.data(), OnlineRecord::kSize);
    if (!r.ok()) {
      failed = true;
      break;
    }
    if (r.value == 0) break;
    if (AddOnlineRecord(online_, std::span(image.data(), static_cast<size_t>(r.value)))) {
      failed = true;
      break;
    }
  }
  if (dos_.Close(open.value) != 0) failed = true;
  return failed;
}

FailureFlag RaFiles::ReadOnlineUsers(std::string_view path, Clock& clock) {
  status_ = kRaStatusOk;
  if (online_.Exists()) {
    online_.Clear();
  } else {
    online_.Create();
  }
  std::string name = Cut79(path);
  bool failed = shared_.SharingAvailable() ? ReadOnlineShared(name, clock) : ReadOnlinePlain(name);
  if (failed) status_ = kRaStatusUseron;
  return failed;
}

bool RaFiles::ReadNodeMessage(std::string_view nodeFilesPath, int lineNumber) {
  if (lineNumber < 0) return false;
  std::string path = NodeFilePath(nodeFilesPath, lineNumber);
  if (!dos_.IsFile(path)) return false;
  std::vector<uint8_t> buf(kNodeBuffer, 0);

  // Scan the first message under deny-all: read until its 01h byte or the end of the file,
  // so that a message that does not fit one buffer is still taken whole.
  NodeMessageScan scan;
  {
    NodeFile f(dos_, shared_);
    if (f.Open(path, kModeReadDenyAll)) return false;
    for (;;) {
      int32_t got = f.Read(buf.data(), kNodeBuffer);
      if (got < 0) return false;
      ContinueNodeMessageScan(scan, std::span(buf.data(), static_cast<size_t>(got)));
      if (scan.ended || static_cast<uint32_t>(got) < kNodeBuffer) break;
    }
    if (f.Close()) return false;
  }

  // Move everything behind the message to the front and cut the file there. The rest is read
  // whole before anything is written, so a failing read leaves the file as it was.
  {
    NodeFile f(dos_, shared_);
    if (f.Open(path, kModeReadWriteDenyAll)) return false;
    if (f.Seek(scan.consumed)) return false;
    std::vector<uint8_t> rest;
    for (;;) {
      int32_t got = f.Read(buf.data(), kNodeBuffer);
      if (got < 0) return false;
      rest.insert(rest.end(), buf.begin(), buf.begin() + got);
      if (static_cast<uint32_t>(got) < kNodeBuffer) break;
    }
    const auto left = static_cast<uint32_t>(rest.size());
    if (f.Seek(0)) return false;
    if (left > 0 && f.Write(rest.data(), left)) return false;
    if (f.Truncate()) return false;
    // The message is out of the file; a failing close does not bring it back.
    (void)f.Close();
  }
  lines_ = scan.lines;

  // Delete the file when nothing is left. A failure here keeps the message taken. The file is
  // deleted while it is still held, so that a page writer waiting for it cannot append a
  // message in between and lose it with the file; where deleting an open file is refused (DOS
  // sharing), it is deleted after the close.
  {
    NodeFile f(dos_, shared_);
    if (!f.Open(path, kModeReadWriteDenyAll)) {
      const bool empty = f.Size() == 0;
      const bool deleteAfterClose = empty && dos_.Delete(path) == kDosSharingViolation;
      (void)f.Close();  // opened for the size test only: its close changes nothing
      // A delete that fails leaves an empty file, which the next call takes as an empty
      // message and deletes again.
      if (deleteAfterClose) (void)dos_.Delete(path);
    }
  }
  return true;
}

}  // namespace qb
