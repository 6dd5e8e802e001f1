#include "common/config.h"

#include <algorithm>

#include "common/open_for_reading.h"

namespace qb {

void ConfigHeader::SetBanner(std::string_view raw) {
  std::fill(bytes_.begin() + kBanner, bytes_.begin() + kBanner + kBannerSize, 0);
  PutBytes(bytes_, kBanner, raw.substr(0, kBannerSize));
}

std::string DefaultBanner() {
  std::string b = "QUIRLBOTE Configuration-File\r\nUse SETUP.EXE to modify !\r\n";
  b += '\0';
  b += '\x1A';
  return b;
}

ReadOutcome ReadRecord(Dos& dos, int handle, Record& out, size_t size) {
  out.assign(size, 0);
  size_t got = 0;
  while (got < size) {
    DosResult r = dos.Read(handle, out.data() + got, static_cast<uint32_t>(size - got));
    if (!r.ok()) return ReadOutcome::Short;
    if (r.value <= 0) break;
    got += static_cast<size_t>(r.value);
  }
  if (got == size) return ReadOutcome::Full;
  return got == 0 ? ReadOutcome::End : ReadOutcome::Short;
}

bool ReadRecordFile(Dos& dos, std::string_view path, size_t headerSize, size_t recordSize,
                    const std::function<void(const Record&)>& onHeader,
                    const std::function<bool(const Record&)>& onRecord) {
  const std::string name = Cut79(path);
  if (!dos.IsFile(name)) return false;
  DosResult open = OpenForReading(dos, name);
  if (!open.ok()) return true;
  const int handle = open.value;
  bool failed = false;

  Record buf;
  if (ReadRecord(dos, handle, buf, headerSize) != ReadOutcome::Full) {
    failed = true;
  } else {
    onHeader(buf);
  }
  while (!failed) {
    ReadOutcome got = ReadRecord(dos, handle, buf, recordSize);
    if (got == ReadOutcome::End) break;
    if (got == ReadOutcome::Short || onRecord(buf)) failed = true;
  }

  if (dos.Close(handle) != kDosOk) failed = true;
  return failed;
}

bool ParseRecordImage(std::span<const uint8_t> file, size_t headerSize, size_t recordSize,
                      const std::function<void(const Record&)>& onHeader,
                      const std::function<bool(const Record&)>& onRecord) {
  if (file.size() < headerSize) return true;
  onHeader(Record(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headerSize)));
  for (size_t at = headerSize; at < file.size(); at += recordSize) {
    if (file.size() - at < recordSize) return true;
    const auto from = file.begin() + static_cast<std::ptrdiff_t>(at);
    if (onRecord(Record(from, from + static_cast<std::ptrdiff_t>(recordSize)))) return true;
  }
  return false;
}

// ---- Door ----

bool ReadConfig(Dos& dos, std::string_view path, ConfigHeader& header, LanguageList& languages) {
  DosResult open = OpenForReading(dos, Cut79(path));
  if (!open.ok()) return true;
  const int handle = open.value;
  bool failed = false;

  Record buf;
  if (ReadRecord(dos, handle, buf, ConfigHeader::kSize) != ReadOutcome::Full) {
    failed = true;
  } else {
    header = ConfigHeader(buf);
    const int count = header.LanguageCount();
    for (int i = 0; i < count && !failed; ++i) {
      if (ReadRecord(dos, handle, buf, LanguageEntry::kSize) != ReadOutcome::Full) {
        failed = true;
        break;
      }
      const LanguageEntry work(buf);
      bool matched = false;
      for (int pos = 0; pos < languages.Count(); ++pos) {
        LanguageEntry entry;
        if (languages.Get(pos, entry)) continue;
        if (entry.Number() != work.Number()) continue;
        matched = true;
        entry.SetTextTableFile(work.TextTableFile());
        languages.Put(pos, entry);
      }
      if (!matched && languages.Append(work)) failed = true;
    }
  }

  if (dos.Close(handle) != kDosOk) failed = true;
  return failed;
}

// ---- SETUP ----

void SetConfigDefaults(ConfigHeader& header) {
  header = ConfigHeader();
  header.SetBanner(DefaultBanner());
  header.SetVersion("1.00");
  header.SetLogFileName("QBOTE.LOG");
  header.SetLogLimitKB(5);
  header.SetErrorTimeout(30);
  header.SetNotifyTimeout(120);
  header.SetChatTimeout(120);
  header.SetLanguageCount(0);
  header.SetPaletteFileName("QBOTE.PAL");
}

LanguageEntry DefaultLanguageEntry() {
  LanguageEntry e;
  e.SetName("DEFAULT");
  e.SetNumber(0);
  PutText(e.bytes(), LanguageEntry::kText22, 60, "");
  PutText(e.bytes(), LanguageEntry::kText83, 60, "");
  e.SetTextPath("");
  e.SetTextTableFile("QBOTE.GER");
  return e;
}

namespace {

LoadConfigResult LoadExisting(Dos& dos, std::string_view path, ConfigHeader& header,
                              LanguageList& languages) {
  bool readOnly = false;
  DosResult open = OpenForReading(dos, path, kOpenDefault, &readOnly);
  if (!open.ok()) return LoadConfigResult::ReadFailed;
  const int handle = open.value;
  bool failed = false;

  Record buf;
  if (ReadRecord(dos, handle, buf, ConfigHeader::kSize) != ReadOutcome::Full) {
    failed = true;
  } else {
    ConfigHeader loaded(buf);
    if (loaded.Version() != "1.00") {
      failed = true;
    } else {
      header = loaded;
      const int count = header.LanguageCount();
      for (int i = 0; i < count; ++i) {
        if (ReadRecord(dos, handle, buf, LanguageEntry::kSize) != ReadOutcome::Full ||
            languages.Append(LanguageEntry(buf))) {
          failed = true;
          break;
        }
      }
    }
  }

  if (dos.Close(handle) != kDosOk) failed = true;
  if (failed) return LoadConfigResult::ReadFailed;
  return readOnly ? LoadConfigResult::LoadedReadOnly : LoadConfigResult::Loaded;
}

bool WriteConfigFile(Dos& dos, std::string_view path, const ConfigHeader& header,
                     const LanguageList& languages) {
  SafeFileWriter w(dos, path);
  w.Write(header.bytes());
  for (int pos = 0; pos < languages.Count() && !w.Failed(); ++pos) {
    LanguageEntry e;
    if (languages.Get(pos, e)) break;
    w.Write(e.bytes());
  }
  return w.Commit();
}

}  // namespace

LoadConfigResult LoadConfig(Dos& dos, std::string_view path, ConfigHeader& header,
                            LanguageList& languages) {
  if (!languages.Exists()) languages.Create();
  if (dos.IsFile(path)) return LoadExisting(dos, path, header, languages);

  header.SetLanguageCount(1);
  LanguageList fresh;
  fresh.Create();
  fresh.Append(DefaultLanguageEntry());
  if (WriteConfigFile(dos, path, header, fresh)) return LoadConfigResult::CreateFailed;
  languages.Clear();
  languages.Append(DefaultLanguageEntry());
  return LoadConfigResult::Created;
}

bool SaveConfig(Dos& dos, std::string_view path, ConfigHeader& header,
                const LanguageList& languages) {
  const int count = std::clamp(languages.Count(), 0, 32767);
  header.SetLanguageCount(static_cast<int16_t>(count));
  return WriteConfigFile(dos, path, header, languages);
}

void MergeRaLanguages(LanguageList& setupList, const LanguageList& raList) {
  if (!setupList.Exists()) setupList.Create();
  const int records = std::min(raList.Count(), 20);
  for (int i = 1; i <= records; ++i) {
    LanguageEntry work;
    if (raList.Get(i - 1, work)) break;
    if (work.bytes()[LanguageEntry::kNumber] == 0) work.SetName("DEFAULT");
    bool present = false;
    for (int pos = 0; pos < setupList.Count() && !present; ++pos) {
      LanguageEntry e;
      if (!setupList.Get(pos, e) && e.Name() == work.Name()) present = true;
    }
    if (present) continue;
    work.SetNumber(static_cast<uint8_t>(i));
    work.bytes()[LanguageEntry::kText22] = 0;
    work.bytes()[LanguageEntry::kText83] = 0;
    work.bytes()[LanguageEntry::kTextPath] = 0;
    work.bytes()[LanguageEntry::kTextTableFile] = 0;
    setupList.Append(work);
  }
}

bool MergeRaLanguageFile(Dos& dos, std::string_view path, LanguageList& setupList) {
  DosResult open = OpenForReading(dos, Cut79(path));
  if (!open.ok()) return true;
  const int handle = open.value;
  bool failed = false;
  LanguageList records;
  records.Create();
  Record buf;
  for (;;) {
    ReadOutcome got = ReadRecord(dos, handle, buf, LanguageEntry::kSize);
    if (got == ReadOutcome::End) break;
    if (got == ReadOutcome::Short) {
      failed = true;
      break;
    }
    records.Append(LanguageEntry(buf));
  }
  if (dos.Close(handle) != kDosOk) failed = true;
  MergeRaLanguages(setupList, records);
  return failed;
}

// ---- Writing files safely ----

std::string SafeFileWriter::TempPathFor(std::string_view path) {
  const size_t nameStart = DirectoryLength(path);
  std::string temp(path.substr(0, nameStart));
  temp += '~';
  temp += path.substr(nameStart);
  return temp;
}

SafeFileWriter::SafeFileWriter(Dos& dos, std::string_view path)
    : dos_(dos), path_(dos.LinkTarget(Cut79(path))), temp_(TempPathFor(path_)) {
  DosResult r = dos_.Create(temp_);
  if (r.ok()) {
    handle_ = r.value;
    return;
  }
  // A directory that takes no new file: the old file, when it may be written, is rewritten
  // in place at Commit.
  if (r.error == kDosAccessDenied && dos_.IsFile(path_)) {
    DosResult o = dos_.Open(path_, kOpenDefault);
    if (o.ok()) {
      handle_ = o.value;
      inPlace_ = true;
      return;
    }
    r.error = o.error;
  }
  Fail(r.error);
}

SafeFileWriter::~SafeFileWriter() {
  if (!done_) Abandon();
}

void SafeFileWriter::Write(std::span<const uint8_t> bytes) {
  if (failed_ || done_ || bytes.empty()) return;
  if (inPlace_) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return;
  }
  DosResult r = dos_.Write(handle_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!r.ok() || r.value != static_cast<int32_t>(bytes.size()))
    Fail(r.ok() ? uint16_t{kDosDiskFull} : r.error);
}

void SafeFileWriter::Abandon() {
  done_ = true;
  if (handle_ >= 0) {
    dos_.Close(handle_);
    handle_ = -1;
    if (!inPlace_) dos_.Delete(temp_);
  }
}

bool SafeFileWriter::CommitInPlace() {
  const int handle = handle_;
  handle_ = -1;
  uint16_t e = dos_.Seek(handle, 0, SeekFrom::Start).error;
  if (!e && !pending_.empty()) {
    DosResult w = dos_.Write(handle, pending_.data(), static_cast<uint32_t>(pending_.size()));
    e = !w.ok() ? w.error : w.value != static_cast<int32_t>(pending_.size()) ? kDosDiskFull : 0;
  }
  if (!e) e = dos_.Write(handle, nullptr, 0).error;  // cut the file behind the new content
  if (!e) e = dos_.Flush(handle);
  const uint16_t closed = dos_.Close(handle);
  if (!e) e = closed;
  if (e) Fail(e);
  return failed_;
}

bool SafeFileWriter::Commit() {
  if (done_) return true;
  if (failed_) {
    Abandon();
    return true;
  }
  done_ = true;
  if (inPlace_) return CommitInPlace();
  const int handle = handle_;
  handle_ = -1;
  uint16_t e = dos_.Flush(handle);
  const uint16_t closed = dos_.Close(handle);
  if (!e) e = closed;
  if (!e) e = dos_.ReplaceFile(temp_, path_);
  if (e) {
    dos_.Delete(temp_);
    Fail(e);
  }
  return failed_;
}

bool IsWriteProtected(Dos& dos, std::string_view path) {
  const std::string name = Cut79(path);
  if (!dos.IsFile(name)) return false;
  bool readOnly = false;
  DosResult r = OpenForReading(dos, name, kOpenDefault, &readOnly);
  if (r.ok()) dos.Close(r.value);
  return r.ok() && readOnly;
}

}  // namespace qb
