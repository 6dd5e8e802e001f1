// The BBS's system files as the door reads them: CONFIG.RA, LANGUAGE.RA, USERON.BBS,
// EXITINFO.BBS (read, and written back) and the inter-node message files NODE<n>.RA.
//
// Every record is a fixed-size byte image; only the fields the door uses have accessors, and
// every other byte is carried unchanged. Texts are length-prefixed; reading clamps the length
// byte to the field's area (and, for fields whose width the BBS leaves open, to the room up to
// the next field the door knows, at most 255 characters).
//
// Readers report through one status word, RaFileStatus(): each reader sets it to 0 when it
// starts and to its own code when it fails (RaStatus). Every path argument is cut to 79
// characters.
//
// The files the door only reads (CONFIG.RA, LANGUAGE.RA, USERON.BBS) are opened with read
// access alone when the default open mode is refused for lack of permission
// (common/open_for_reading.h); with the file-sharing facility USERON.BBS is opened for reading
// anyway. EXITINFO.BBS and NODE<n>.RA, which the door writes, keep their modes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/language.h"
#include "common/result.h"
#include "door/bbs/shared_file.h"
#include "platform/clock.h"
#include "platform/dos.h"

namespace qb {

// Failure codes of RaFileStatus.
enum RaStatus : uint16_t {
  kRaStatusOk = 0,
  kRaStatusConfig = 1,           // CONFIG.RA
  kRaStatusLanguage = 4,         // LANGUAGE.RA
  kRaStatusReadExitInfo = 128,   // reading EXITINFO.BBS
  kRaStatusWriteExitInfo = 256,  // writing EXITINFO.BBS
  kRaStatusUseron = 512,         // USERON.BBS
  kRaStatusDoorSys = 1024,       // DOOR.SYS
};

// CONFIG.RA: one record of 6331 bytes at offset 0.
class ConfigRa {
 public:
  static constexpr size_t kSize = 6331;
  static constexpr size_t kSysopName = 1374, kStatusFore = 1524, kStatusBack = 1525,
                          kHighlightFore = 1528, kHighlightBack = 1529, kMultiLine = 1538,
                          kNodeFilesPath = 3027;

  ConfigRa() : bytes_(kSize, 0) {}
  // The record from the first kSize bytes of `image` (missing bytes are zero).
  explicit ConfigRa(std::span<const uint8_t> image) : bytes_(kSize, 0) {
    std::copy_n(image.begin(), std::min(kSize, image.size()), bytes_.begin());
  }

  // The system operator's name, at most 35 characters.
  [[nodiscard]] std::string SysopName() const { return GetText(bytes_, kSysopName, 35); }
  [[nodiscard]] uint8_t StatusFore() const { return bytes_[kStatusFore]; }
  [[nodiscard]] uint8_t StatusBack() const { return bytes_[kStatusBack]; }
  [[nodiscard]] uint8_t HighlightFore() const { return bytes_[kHighlightFore]; }
  [[nodiscard]] uint8_t HighlightBack() const { return bytes_[kHighlightBack]; }
  // 1 on a multi-line system.
  [[nodiscard]] uint8_t MultiLine() const { return bytes_[kMultiLine]; }
  // Directory of the NODE<n>.RA files, as stored (no backslash appended).
  [[nodiscard]] std::string NodeFilesPath() const { return GetText(bytes_, kNodeFilesPath, 255); }

  Record& bytes() { return bytes_; }
  const Record& bytes() const { return bytes_; }

 private:
  Record bytes_;
};

// One USERON.BBS record (214 bytes): a user who is online.
class OnlineRecord {
 public:
  static constexpr size_t kSize = 214;
  static constexpr size_t kOnlineName = 0, kText36 = 36, kOnlineLine = 72, kWord73 = 73,
                          kText75 = 75, kByte101 = 101, kOnlineAttribute = 102, kText103 = 103,
                          kWord212 = 212;

  OnlineRecord() : bytes_(kSize, 0) {}
  explicit OnlineRecord(std::span<const uint8_t> image) : bytes_(kSize, 0) {
    for (size_t i = 0; i < kSize && i < image.size(); ++i) bytes_[i] = image[i];
  }

  // The user's name as stored (at most 35 characters; control bytes are not removed here).
  [[nodiscard]] std::string OnlineName() const { return GetText(bytes_, kOnlineName, 35); }
  [[nodiscard]] uint8_t OnlineLine() const { return bytes_[kOnlineLine]; }
  // Bit 3 (value 8): the user is left out of the door's list at start-up.
  [[nodiscard]] uint8_t OnlineAttribute() const { return bytes_[kOnlineAttribute]; }

  // Equal in every compared field (texts by their counted characters, numbers by value).
  [[nodiscard]] bool SameUser(const OnlineRecord& o) const;

  Record& bytes() { return bytes_; }
  const Record& bytes() const { return bytes_; }

 private:
  Record bytes_;
};

// USERON.BBS records in ascending order of OnlineLine. Operations return true on failure;
// a position outside the list is refused and changes nothing.
class OnlineList {
 public:
  // Number of entries; -1 when the list does not exist.
  [[nodiscard]] int Count() const { return exists_ ? static_cast<int>(entries_.size()) : -1; }
  [[nodiscard]] bool Exists() const { return exists_; }
  // Creates the list empty.
  void Create() {
    exists_ = true;
    entries_.clear();
  }
  void Clear() { entries_.clear(); }
  [[nodiscard]] FailureFlag Get(int pos, OnlineRecord& out) const;
  [[nodiscard]] FailureFlag Delete(int pos);
  // Inserts a copy of `r` before the first entry whose line is not lower than r's line. A
  // record equal to an entry already present (SameUser) is not added; that is no failure.
  [[nodiscard]] FailureFlag Insert(const OnlineRecord& r);

 private:
  bool exists_ = false;
  std::vector<OnlineRecord> entries_;
};

// How long a refused lock of a USERON.BBS record (the BBS is updating its file) is asked
// again, and how often.
inline constexpr uint32_t kOnlineLockRetryMs = 1000;
inline constexpr uint32_t kOnlineLockRetryStepMs = 50;

// Inserts one USERON.BBS record (exactly 214 bytes) into `list` unless its name is empty.
// True on failure: a record of another size, or the list refuses the insert.
[[nodiscard]] FailureFlag AddOnlineRecord(OnlineList& list, std::span<const uint8_t> record);
// AddOnlineRecord for each 214-byte record of a whole USERON.BBS image. True on failure (a
// partial record at the end, or a refused insert); the records before it stay inserted.
[[nodiscard]] FailureFlag ParseOnlineUsers(std::span<const uint8_t> file, OnlineList& list);

// EXITINFO.BBS: the caller's record of 2363 bytes, handed over by the BBS and written back
// with MinutesUsed, MinutesLeft and StatusPage changed.
class ExitInfo {
 public:
  static constexpr size_t kSize = 2363;
  static constexpr size_t kConnectSpeed = 0, kCallerName = 241, kCallerCity = 277,
                          kCommentText = 543, kDataPhone = 628, kVoicePhone = 644,
                          kLastCallTime = 660, kLastCallDate = 666, kAnsiFlags = 675,
                          kAvatarFlags = 676, kFlagSetA = 677, kSecurityLevel = 691,
                          kTimesCalled = 697, kUploadCount = 701, kDownloadCount = 705,
                          kUploadKB = 709, kDownloadKB = 713, kMinutesUsed = 721,
                          kFirstCallDate = 1128, kBirthDate = 1137, kCallerLanguage = 1156,
                          kMinutesLeft = 1293, kWantsChat = 1317, kStatusPage = 2263;

  ExitInfo() : bytes_(kSize, 0) {}
  // The record from the first kSize bytes of `image` (missing bytes are zero).
  explicit ExitInfo(std::span<const uint8_t> image) : bytes_(kSize, 0) {
    std::copy_n(image.begin(), std::min(kSize, image.size()), bytes_.begin());
  }

  [[nodiscard]] uint16_t ConnectSpeed() const { return GetU16(bytes_, kConnectSpeed); }
  [[nodiscard]] std::string CallerName() const { return GetText(bytes_, kCallerName, 35); }
  [[nodiscard]] std::string CallerCity() const { return GetText(bytes_, kCallerCity, 255); }
  [[nodiscard]] std::string CommentText() const { return GetText(bytes_, kCommentText, 84); }
  [[nodiscard]] std::string DataPhone() const { return GetText(bytes_, kDataPhone, 15); }
  [[nodiscard]] std::string VoicePhone() const { return GetText(bytes_, kVoicePhone, 15); }
  [[nodiscard]] std::string LastCallTime() const { return GetText(bytes_, kLastCallTime, 5); }
  [[nodiscard]] std::string LastCallDate() const { return GetText(bytes_, kLastCallDate, 8); }
  [[nodiscard]] uint8_t AnsiFlags() const { return bytes_[kAnsiFlags]; }
  [[nodiscard]] uint8_t AvatarFlags() const { return bytes_[kAvatarFlags]; }
  [[nodiscard]] bool HasAnsi() const { return (AnsiFlags() & 0x08) != 0; }
  [[nodiscard]] bool HasAvatar() const { return (AvatarFlags() & 0x02) != 0; }
  // Flag set 0 to 3 (A to D): eight access flags, bit 0 first.
  [[nodiscard]] uint8_t FlagSet(int set) const {
    return set >= 0 && set < 4 ? bytes_[kFlagSetA + static_cast<size_t>(set)] : 0;
  }
  [[nodiscard]] uint8_t FlagSetA() const { return FlagSet(0); }
  [[nodiscard]] uint8_t FlagSetB() const { return FlagSet(1); }
  [[nodiscard]] uint8_t FlagSetC() const { return FlagSet(2); }
  [[nodiscard]] uint8_t FlagSetD() const { return FlagSet(3); }
  [[nodiscard]] uint16_t SecurityLevel() const { return GetU16(bytes_, kSecurityLevel); }
  [[nodiscard]] uint16_t TimesCalled() const { return GetU16(bytes_, kTimesCalled); }
  [[nodiscard]] uint16_t UploadCount() const { return GetU16(bytes_, kUploadCount); }
  [[nodiscard]] uint16_t DownloadCount() const { return GetU16(bytes_, kDownloadCount); }
  [[nodiscard]] uint16_t UploadKB() const { return GetU16(bytes_, kUploadKB); }
  [[nodiscard]] uint16_t DownloadKB() const { return GetU16(bytes_, kDownloadKB); }
  [[nodiscard]] uint16_t MinutesUsed() const { return GetU16(bytes_, kMinutesUsed); }
  void SetMinutesUsed(uint16_t v) { PutU16(bytes_, kMinutesUsed, v); }
  [[nodiscard]] std::string FirstCallDate() const { return GetText(bytes_, kFirstCallDate, 8); }
  [[nodiscard]] std::string BirthDate() const { return GetText(bytes_, kBirthDate, 18); }
  // The caller's language Number (LanguageEntry::Number); 0 when none.
  [[nodiscard]] uint8_t CallerLanguage() const { return bytes_[kCallerLanguage]; }
  [[nodiscard]] uint16_t MinutesLeft() const { return GetU16(bytes_, kMinutesLeft); }
  void SetMinutesLeft(uint16_t v) { PutU16(bytes_, kMinutesLeft, v); }
  [[nodiscard]] uint8_t WantsChat() const { return bytes_[kWantsChat]; }
  // Page 1 to 9 of the SysOp status rows (0 is taken as 1 by the status rows).
  [[nodiscard]] uint8_t StatusPage() const { return bytes_[kStatusPage]; }
  void SetStatusPage(uint8_t v) { bytes_[kStatusPage] = v; }

  Record& bytes() { return bytes_; }
  const Record& bytes() const { return bytes_; }

 private:
  Record bytes_;
};

// The records of CONFIG.RA and EXITINFO.BBS from a file's bytes: the first record of the
// image, nullopt when the image is shorter than one record. Bytes beyond the record are not
// part of it.
[[nodiscard]] std::optional<ConfigRa> ParseConfigRa(std::span<const uint8_t> file);
[[nodiscard]] std::optional<ExitInfo> ParseExitInfo(std::span<const uint8_t> file);

// The last message taken from NODE<n>.RA: lines 1 to 14 at indexes 0 to 13, each at most
// 255 characters, as stored (control bytes are not removed here).
constexpr int kNodeMessageLineCount = 14;
using NodeMessageLines = std::array<std::string, kNodeMessageLineCount>;

// NODE<n>.RA is read in pieces of one byte more than this; a larger file is read in several.
constexpr uint32_t kNodeFileMax = 32768;

// The scan of the first message of NODE<n>.RA, fed the file's bytes from its start in one
// piece or in any split: CR ends a line, LF is skipped, 01h ends the message, every other
// byte is text of the current line (lines beyond the 14th and characters beyond the 255th of
// a line are dropped).
struct [[nodiscard]] NodeMessageScan {
  NodeMessageLines lines;  // lines 1 to 14 at indexes 0 to 13
  uint32_t consumed = 0;   // bytes of the file that belong to the message (through its 01h)
  bool ended = false;      // the 01h byte has been seen; later bytes are not taken
  int line = 1;            // the line the next text byte goes to
};

// Continues `scan` with the next bytes of the file; bytes after the message's 01h are left.
void ContinueNodeMessageScan(NodeMessageScan& scan, std::span<const uint8_t> bytes);
// The first message of `bytes`; without a 01h byte every byte belongs to it.
[[nodiscard]] NodeMessageScan ScanNodeMessage(std::span<const uint8_t> bytes);

// nodeFilesPath + "NODE" + line in decimal + ".RA", cut to 79 characters. `nodeFilesPath`
// must end in a backslash (or be empty).
[[nodiscard]] std::string NodeFilePath(std::string_view nodeFilesPath, int line);

class RaFiles {
 public:
  // Both must outlive this object.
  RaFiles(Dos& dos, SharedFiles& shared) : dos_(dos), shared_(shared) {}

  // Creates the empty language and online lists and sets the status to 0. The line number,
  // port number and port name that start-up also resets are the task's (see DoorSys).
  void InitRaFiles();

  Dos& dos() { return dos_; }
  SharedFiles& shared() { return shared_; }

  [[nodiscard]] uint16_t RaFileStatus() const { return status_; }
  void SetRaFileStatus(uint16_t s) { status_ = s; }

  const ConfigRa& Config() const { return config_; }
  ConfigRa& Config() { return config_; }
  const LanguageList& Languages() const { return languages_; }
  LanguageList& Languages() { return languages_; }
  const OnlineList& Online() const { return online_; }
  OnlineList& Online() { return online_; }
  const ExitInfo& Exit() const { return exitInfo_; }
  ExitInfo& Exit() { return exitInfo_; }
  const NodeMessageLines& MessageLines() const { return lines_; }

  // Each returns true on failure (and sets the status word to its code).
  [[nodiscard]] FailureFlag ReadConfigRa(std::string_view path);   // status 0 or 1
  [[nodiscard]] FailureFlag ReadLanguages(std::string_view path);  // status 0 or 4
  // Status 0 or 512. With the sharing facility each record is read under its own lock; a lock
  // refused because another program holds the record is retried on `clock` for up to
  // kOnlineLockRetryMs before the read fails.
  [[nodiscard]] FailureFlag ReadOnlineUsers(std::string_view path, Clock& clock);
  [[nodiscard]] FailureFlag ReadExitInfo(std::string_view path);   // status 0 or 128
  [[nodiscard]] FailureFlag WriteExitInfo(std::string_view path);  // status 0 or 256

  // Takes the next message of NODE<lineNumber>.RA in `nodeFilesPath` (ending in a backslash)
  // into MessageLines() and removes it from the file; the file is deleted when nothing is
  // left. The message is read up to its 01h byte however large the file is, and the rest of
  // the file is kept whole. True when a message was taken. False, with the file unchanged,
  // when the file does not exist or cannot be opened or read (for example while another
  // program holds it open). Once the message has been cut out of the file the result is true
  // even if the later size test or deletion fails. Lines beyond the 14th are dropped.
  [[nodiscard]] bool ReadNodeMessage(std::string_view nodeFilesPath, int lineNumber);

 private:
  // Reads the first `size` bytes of the file at `path` into `out`. True on failure (the file
  // does not open, is shorter, a read or the close fails). `onlyRead`: the file is opened
  // with OpenForReading (read access alone where the default mode is refused for lack of
  // permission); otherwise with the default mode.
  [[nodiscard]] FailureFlag ReadRecordBytes(std::string_view path, size_t size, Record& out,
                                            bool onlyRead);
  [[nodiscard]] FailureFlag ReadOnlineShared(const std::string& path, Clock& clock);
  [[nodiscard]] FailureFlag ReadOnlinePlain(const std::string& path);

  Dos& dos_;
  SharedFiles& shared_;
  uint16_t status_ = 0;
  ConfigRa config_;
  LanguageList languages_;
  OnlineList online_;
  ExitInfo exitInfo_;
  NodeMessageLines lines_;
};

}  // namespace qb
