// Test environment for the BBS file readers: a fresh directory, the real Dos on it, and the
// shared-file and BBS-file objects of one door task.
#pragma once

#include <string>
#include <string_view>

#include "door/bbs/ra_files.h"
#include "door/bbs/shared_file.h"
#include "platform/fake/fake_clock.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"
#include "support/file_holder.h"

namespace qbt {

inline std::string Bytes(const qb::Record& r) {
  return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

struct BbsEnv {
  TempDir dir;
  qb::RealDos dos{QBOTE_BIN_DIR "/test_bbs"};
  qb::SharedFiles shared{dos};
  qb::RaFiles ra{dos, shared};
  qb::FakeClock clock;  // the waits of the readers (lock retries)

  BbsEnv() {
    shared.InitSharing();
    ra.InitRaFiles();
  }
  // The file's path as the door passes it (a host path is a DOS path without a drive).
  std::string Path(std::string_view name) const { return dir.File(name); }
  // The directory with a trailing separator, as NodeFilesPath is handed on.
  std::string Dir() const { return dir.path() + "/"; }
};

}  // namespace qbt
