// Readable forms of bytes and screens for test failure messages and snapshots.
#pragma once

#include <string>
#include <string_view>

#include "common/cellscreen.h"

namespace qbt {

// "ESC [ 2 J", "^V ^A 1E": ESC for 1Bh, ^X for other control bytes, printable ASCII as
// itself, every other byte as two hex digits; tokens separated by blanks.
[[nodiscard]] std::string Dump(std::string_view bytes);

// The characters of rows [first, last] (0-based) as UTF-8, each framed as |...| and ended
// by a newline.
[[nodiscard]] std::string SnapshotText(const qb::CellScreen& s, int first = 0, int last = 24);

// The attributes of rows [first, last], one legend letter per cell; the legend (letter =
// attribute in hex) comes first, letters assigned in order of first appearance.
[[nodiscard]] std::string SnapshotAttrs(const qb::CellScreen& s, int first = 0, int last = 24);

// A fresh directory under /tmp with a short path (DOS paths are cut to 79 characters);
// removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  [[nodiscard]] std::string File(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  [[nodiscard]] std::string Read(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace qbt
