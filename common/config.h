// QBOTE.CFG: the door's settings and its language assignments.
//
// The file is one 1790-byte header record followed by LanguageCount language records of
// 466 bytes each (common/language.h), all integers little-endian, texts length-prefixed:
//
//   offset    0  Banner            255 raw bytes, no length byte; carried, never interpreted
//   offset  255  Version           text of at most 4 characters, "1.00"
//   offset  260  reserved          80 bytes (first byte 0 in a new file), carried
//   offset  340  reserved          256 bytes (first byte 0 in a new file), carried
//   offset  596  LogFileName       text of at most 79 characters, "QBOTE.LOG"; not read back
//   offset  676  LogLimitKB        signed 16-bit, kB
//   offset  678  ErrorTimeout      signed 16-bit, seconds
//   offset  680  NotifyTimeout     signed 16-bit, seconds
//   offset  682  ChatTimeout       signed 16-bit, seconds
//   offset  684  LanguageCount     signed 16-bit, records behind the header
//   offset  686  PaletteFileName   text of at most 79 characters, "QBOTE.PAL"; not read back
//   offset  766  reserved          1024 bytes, zero in a new file, carried
//
// The door reads the file once (ReadConfig); SETUP creates, loads and writes it
// (SetConfigDefaults, LoadConfig, SaveConfig). Everything SETUP writes goes through
// SafeFileWriter, so a failed write never leaves a damaged file behind.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/dos_paths.h"
#include "common/language.h"
#include "platform/dos.h"

namespace qb {

class ConfigHeader {
 public:
  static constexpr size_t kSize = 1790;
  static constexpr size_t kBanner = 0, kBannerSize = 255, kVersion = 255, kReserved260 = 260,
                          kReserved340 = 340, kLogFileName = 596, kLogLimitKB = 676,
                          kErrorTimeout = 678, kNotifyTimeout = 680, kChatTimeout = 682,
                          kLanguageCount = 684, kPaletteFileName = 686, kReserved766 = 766,
                          kReserved766Size = 1024;

  ConfigHeader() : bytes_(kSize, 0) {}
  explicit ConfigHeader(std::span<const uint8_t> image) : bytes_(kSize, 0) {
    for (size_t i = 0; i < kSize && i < image.size(); ++i) bytes_[i] = image[i];
  }

  // The 255 raw banner bytes.
  std::string Banner() const {
    return std::string(reinterpret_cast<const char*>(bytes_.data() + kBanner), kBannerSize);
  }
  // Stores `raw` (cut to 255 bytes) at the start of the banner and zeroes the rest of it.
  void SetBanner(std::string_view raw);

  std::string Version() const { return GetText(bytes_, kVersion, 4); }
  void SetVersion(std::string_view s) { PutText(bytes_, kVersion, 4, s); }
  std::string LogFileName() const { return GetText(bytes_, kLogFileName, 79); }
  void SetLogFileName(std::string_view s) { PutText(bytes_, kLogFileName, 79, s); }
  int16_t LogLimitKB() const { return GetS16(bytes_, kLogLimitKB); }
  void SetLogLimitKB(int16_t v) { PutS16(bytes_, kLogLimitKB, v); }
  int16_t ErrorTimeout() const { return GetS16(bytes_, kErrorTimeout); }
  void SetErrorTimeout(int16_t v) { PutS16(bytes_, kErrorTimeout, v); }
  int16_t NotifyTimeout() const { return GetS16(bytes_, kNotifyTimeout); }
  void SetNotifyTimeout(int16_t v) { PutS16(bytes_, kNotifyTimeout, v); }
  int16_t ChatTimeout() const { return GetS16(bytes_, kChatTimeout); }
  void SetChatTimeout(int16_t v) { PutS16(bytes_, kChatTimeout, v); }
  int16_t LanguageCount() const { return GetS16(bytes_, kLanguageCount); }
  void SetLanguageCount(int16_t v) { PutS16(bytes_, kLanguageCount, v); }
  std::string PaletteFileName() const { return GetText(bytes_, kPaletteFileName, 79); }
  void SetPaletteFileName(std::string_view s) { PutText(bytes_, kPaletteFileName, 79, s); }

  Record& bytes() { return bytes_; }
  const Record& bytes() const { return bytes_; }

 private:
  Record bytes_;
};

// The 59 banner bytes of a new file.
std::string DefaultBanner();

// ---- Door ----

// Reads QBOTE.CFG at `path` (cut to 79 characters; opened with OpenForReading, so a file this
// process may read but not write will do): the header into `header`, and merges
// every language record into `languages` (filled from LANGUAGE.RA before): each entry whose
// Number equals the record's takes the record's TextTableFile; a record no entry matched is
// appended. Returns true on failure (open error, short or failed read of the header or of any
// counted record, close error). Records merged before a failure stay in the list; `header`
// is changed only by a complete header read. Bytes behind the last counted record are ignored.
bool ReadConfig(Dos& dos, std::string_view path, ConfigHeader& header, LanguageList& languages);

// ---- SETUP ----

// The defaults of a new file: the banner, "1.00", "QBOTE.LOG", 5 kB, 30/120/120 seconds,
// LanguageCount 0, "QBOTE.PAL", every other byte zero.
void SetConfigDefaults(ConfigHeader& header);

// SETUP's default language record: Name "DEFAULT", Number 0, the texts at 22, 83 and 144
// empty, TextTableFile "QBOTE.GER", every other byte zero.
LanguageEntry DefaultLanguageEntry();

enum class LoadConfigResult {
  Loaded,          // an existing file was read
  LoadedReadOnly,  // an existing file was read, but this process may not write it
  Created,         // no file existed; a new one was written
  CreateFailed,    // no file existed and none could be written
  ReadFailed,      // the file exists but is unreadable, short, or its Version is not "1.00"
};

// The file part of SETUP's LoadConfig, for the file `path` (SETUP: "QBOTE.CFG" in the
// current directory). `header` must hold the defaults (SetConfigDefaults).
// - The file exists: the header is read into `header` (Version must be "1.00"), and its
//   LanguageCount records are appended to `languages` in file order; the first short read
//   stops the appending and gives ReadFailed. A file that refuses the default open mode for
//   lack of permission is read with read access alone and gives LoadedReadOnly.
// - It does not exist: a new file of exactly 1790 + 466 bytes is written, the header as
//   `header` holds it with LanguageCount 1, then DefaultLanguageEntry(); `header` gets
//   LanguageCount 1 and `languages` becomes that one entry. Created or CreateFailed.
// `languages` is created when it does not exist yet. Loading the palette and merging the
// RemoteAccess languages are left to the caller.
LoadConfigResult LoadConfig(Dos& dos, std::string_view path, ConfigHeader& header,
                            LanguageList& languages);

// The file part of SETUP's SaveConfig: sets LanguageCount to the list's count and writes the
// header and every entry in list order to `path`. Returns true on failure; the old file is then
// left as it was.
bool SaveConfig(Dos& dos, std::string_view path, ConfigHeader& header,
                const LanguageList& languages);

// Merges the records of one LANGUAGE.RA, `raList` (every record of the file in file order,
// as read), into SETUP's list: for each of the first 20 records, a record whose byte at
// offset 21 (the availability byte) is 0 is taken under the name "DEFAULT"; when no entry of
// `setupList` has the record's Name (exact comparison), a copy of the record is appended with
// its 1-based record position as Number and the texts at 22, 83, 144 and 205 emptied.
// Records beyond the 20th are ignored.
void MergeRaLanguages(LanguageList& setupList, const LanguageList& raList);

// The same merge straight from the file `path` (SETUP: the RA directory without its final
// backslash + "\\LANGUAGE.RA"), which is read as raw 466-byte records until its end; a failed
// read, or a record cut short, ends the reading, and the records read before it are merged.
// True when the file cannot be opened or a read failed (SETUP shows no message for either).
// The availability byte decides here, unlike the door's reading of LANGUAGE.RA
// (common/ra_language_file.h), which keeps only the available slots.
bool MergeRaLanguageFile(Dos& dos, std::string_view path, LanguageList& setupList);

// ---- File helpers shared by the configuration, palette and text-table code ----

enum class ReadOutcome { Full, End, Short };
// Reads `size` bytes from `handle` into `out` (resized to `size`). End: no byte was left;
// Short: fewer bytes than asked, or a read error.
[[nodiscard]] ReadOutcome ReadRecord(Dos& dos, int handle, Record& out, size_t size);

// Reads the record file `path` (cut to 79 characters): a header of `headerSize` bytes, handed
// to `onHeader` when read whole, then records of `recordSize` bytes to the end of the file,
// each handed to `onRecord`, which returns true on failure. A missing file (no plain file of
// the name) is success and reads nothing. True on failure: the file does not open, the header
// or a record is short, `onRecord` fails (each stops the reading), or the close fails.
[[nodiscard]] bool ReadRecordFile(Dos& dos, std::string_view path, size_t headerSize,
                                  size_t recordSize,
                                  const std::function<void(const Record&)>& onHeader,
                                  const std::function<bool(const Record&)>& onRecord);

// ReadRecordFile's work on a whole file image instead of a path: the header (the first
// `headerSize` bytes) to `onHeader`, then each record of `recordSize` (> 0) bytes to `onRecord`.
// True on failure: the image is shorter than the header, ends inside a record, or `onRecord`
// fails (each stops the work; what was handed on before stays).
[[nodiscard]] bool ParseRecordImage(std::span<const uint8_t> file, size_t headerSize,
                                    size_t recordSize,
                                    const std::function<void(const Record&)>& onHeader,
                                    const std::function<bool(const Record&)>& onRecord);

// Writes a file safely. Use:
//   SafeFileWriter w(dos, path); w.Write(a); w.Write(b); bool failed = w.Commit();
// The file written is the one `path` (cut to 79 characters) stands for: a symbolic link is
// followed to its final target (Dos::LinkTarget), so the link stays a link.
// - Normally the bytes go to a temporary file beside that target ("~" + its name), which Commit
//   flushes to the disk and puts in the target's place (Dos::ReplaceFile: the target's owner,
//   where the process may set it, and its permission bits pass to the new file; a target the
//   process may not write is refused). The old file stays intact unless the whole new content
//   was written.
// - When the directory takes no new file (the temporary file is refused with error 5) but the
//   old file can be opened for writing, the file is rewritten in place: the bytes are kept
//   until Commit, which writes them from the start, cuts the file behind them and flushes it
//   to the disk. A failure during that rewrite can leave the file damaged.
// After the first failure further writes do nothing. A writer destroyed without Commit
// removes its temporary file (in place: leaves the old file untouched).
class SafeFileWriter {
 public:
  SafeFileWriter(Dos& dos, std::string_view path);
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  void Write(std::span<const uint8_t> bytes);
  bool Failed() const { return failed_; }
  // Finishes the file as described above. True on failure (the temporary file or the old file
  // could not be opened, or a write, the flush, the close or the replacement failed); a
  // temporary file is then removed.
  bool Commit();
  // The DOS error of the first failure (0 when none).
  uint16_t Error() const { return error_; }

  // The temporary file's name for a target path: "~" before the file name, same directory.
  static std::string TempPathFor(std::string_view path);

 private:
  void Abandon();

  void Fail(uint16_t error) {
    if (!failed_) error_ = error ? error : uint16_t{kDosGeneralFailure};
    failed_ = true;
  }
  bool CommitInPlace();

  Dos& dos_;
  std::string path_;  // the target (symbolic links followed)
  std::string temp_;  // the temporary file beside it
  bool inPlace_ = false;
  Record pending_;  // in place: the bytes written so far
  int handle_ = -1;
  bool failed_ = false;
  bool done_ = false;
  uint16_t error_ = 0;
};

// True when `path` names an existing file that this process may read but may not write (the
// default open mode is refused for lack of permission, read access alone is granted). For
// the message after a failed save.
bool IsWriteProtected(Dos& dos, std::string_view path);

}  // namespace qb
