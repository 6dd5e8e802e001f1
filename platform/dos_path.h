// The translation of DOS paths to host paths and back, shared by every Dos back end (the
// real one over Linux files and the in-memory one), so both follow the same rules:
//   - "\" and "/" both separate components; empty components and "." are skipped, ".." goes
//     up one directory.
//   - "X:\..." (any letter, either case) starts at the host directory of drive X (the
//     setting QBOTE_DRIVE_X); without a mapping the letter is dropped and the path starts at
//     the host root "/". "X:NAME" (no separator after the colon) is relative to the current
//     directory when that lies on drive X, else to the drive's root.
//   - A path without a drive letter that starts with a separator starts at the host root;
//     any other path is relative to the current directory.
//   - Every component is looked up case-insensitively (the back end's Lookup: the exact name
//     first, then the smallest matching name). Host names are UTF-8; DOS names are CP437.
//   - A missing directory on the way is error 3; a missing last component is reported as
//     such (the caller decides between "not found" and "create with the name as given").
// Host paths here are absolute, '/'-separated and lexically normal (see NormalizeHost).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

// True for both DOS separators.
bool IsDosSeparator(char c);

// DOS's upper case of a CP437 byte: ASCII letters and the CP437 letters that have an upper
// case form in the code page (a-umlaut/A-umlaut and the like).
uint8_t DosUpper(uint8_t c);

// Equal under DosUpper, byte by byte.
bool DosNameEqual(std::string_view a, std::string_view b);

// True when the host (UTF-8) directory entry `hostName` matches the DOS (CP437) name.
bool HostNameMatches(std::string_view hostName, std::string_view dosName);

// The host (UTF-8) name of a CP437 name (ASCII unchanged).
std::string HostNameOf(std::string_view cp437);

// `dir` + "/" + `name` (no doubled slash after the root).
std::string HostJoin(const std::string& dir, std::string_view name);

// Lexical normal form of an absolute host path: no empty, "." or ".." components, no
// trailing slash (except the root "/").
std::string NormalizeHost(std::string_view p);

// The directory above an absolute normal host path ("/" for the root and its entries).
std::string HostParent(const std::string& host);

// A relative host path made absolute against `cwd` (absolute ones are only normalised).
std::string HostAbsolute(std::string_view p, std::string_view cwd);

// What a back end offers the translation: its drive mappings, its current directory and a
// case-insensitive lookup of one name in one directory.
struct HostTree {
  // The absolute host directory of drive `letter` (upper case), or nullopt when unmapped.
  std::function<std::optional<std::string>(char letter)> driveDir;
  // The absolute host path of the current directory.
  std::function<std::string()> currentHost;
  // Finds `dosName` in the host directory `dir`; the host name found, nullopt when missing.
  // Sets `error` (3 or 5) when `dir` cannot be read.
  std::function<std::optional<std::string>(const std::string& dir, std::string_view dosName,
                                           uint16_t& error)>
      lookup;
  // The current directory in DOS form, for the "X:NAME" rule.
  std::function<std::string()> currentDos;
  // Resolves symbolic links of an existing host directory (nullopt: none or not found). May
  // be empty when the tree has no links.
  std::function<std::optional<std::string>(const std::string& dir)> realDir;
};

struct TranslatedPath {
  uint16_t error = 0;        // 0, or 2 for an empty path, 3 for a missing directory, or Lookup's
  std::string host;          // the host path; a missing last component appended as given
  bool lastMissing = false;  // the last component was not found
};

// Translates a DOS path through `tree` (the rules at the top of this file).
TranslatedPath TranslateDosPath(std::string_view dosPath, const HostTree& tree);

// A host path in DOS form: a host path inside the directory of a drive mapping is "X:\" plus
// the rest (the most specific mapping wins; the mapped directory is compared as given and
// with its links resolved); any other host path is "C:" plus the host path with backslashes,
// or with the first letter from C to Z that has no mapping when C is mapped elsewhere (with
// every letter mapped: the host path with backslashes and no letter). Such a path translates
// back to the same host path. Host names are converted from UTF-8 to CP437.
std::string DosFormOfHost(std::string_view hostAbs, const HostTree& tree);

// The sharing claims of one open: which of the five sharing bits it holds and which bits
// held by another open of the same file conflict with it. Bits: kShareAccessRead (read
// access held), kShareAccessWrite, kShareDenyRead, kShareDenyWrite, kShareCompat (a
// compatibility open). `access` 0 read, 1 write, 2 read/write; `share` 0 compatibility,
// 1 deny all, 2 deny write, 3 deny read, 4 deny none (both already checked). A compatibility
// open for reading of a read-only file counts as "read, deny write", as DOS has it. The
// relation is symmetric: a.opposing & b.claims is non-zero exactly when b.opposing & a.claims
// is, so checking the new open's opposing bits against the claims of the opens already held
// finds every conflict of DOS's sharing table.
enum ShareBit : int {
  kShareAccessRead = 0,
  kShareAccessWrite = 1,
  kShareDenyRead = 2,
  kShareDenyWrite = 3,
  kShareCompat = 4,
};
struct SharingClaims {
  unsigned claims = 0;
  unsigned opposing = 0;
};
SharingClaims ClaimsOfOpen(uint8_t access, uint8_t share, bool readOnlyFile);

}  // namespace qb
