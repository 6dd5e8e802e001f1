// Test environment for the BBS file readers: a fresh directory, the real Dos on it, and the
// shared-file and BBS-file objects of one door task.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

#include "door/bbs/ra_files.h"
#include "door/bbs/shared_file.h"
#include "platform/fake/fake_clock.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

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

// The Dos of a Holder's child: it lives until the child exits, so what the child opens and
// locks stays held.
inline qb::Dos& HolderDos() {
  return *new qb::RealDos(QBOTE_BIN_DIR "/test_bbs");
}

// A child process that runs `hold` (which takes its own RealDos) and then, after it has
// reported with one byte on the pipe, keeps what it holds until the parent ends it.
class Holder {
 public:
  // `hold` returns true when it could take what it was asked to take.
  explicit Holder(std::function<bool()> hold) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      char c = hold() ? 'Y' : 'N';
      if (write(up[1], &c, 1) != 1) _exit(3);
      char x;
      while (read(down[0], &x, 1) > 0) {
      }
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    up_ = up[0];
    down_ = down[1];
  }
  ~Holder() { End(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Waits (at most 10 s) for the child's report; true when it holds what it should.
  bool Ready() {
    pollfd p{up_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return false;
    char c = 0;
    return read(up_, &c, 1) == 1 && c == 'Y';
  }
  // Ends the child (closing the pipe lets it exit) and reaps it.
  void End() {
    if (pid_ <= 0) return;
    close(down_);
    close(up_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int up_ = -1, down_ = -1;
};

}  // namespace qbt
