/*
 * Runs the file operations in a forked child, with one pipe carrying fixed-size commands to it and
 * another bringing 16-bit DOS errors back. Each public operation goes through Do, which writes one
 * command and then has Reply wait for one answer. In the child, Serve applies the commands to a
 * single current handle until it gets 'Q' or the command pipe ends.
 */
#include "support/file_holder.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/real_dos.h"
#include "support/accounts.h"

namespace qbt {

FileHolder::FileHolder(const std::string& path, bool unprivileged) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // Keep no descriptor of the parent: an inherited open would share its locks.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != toChild[0] && fd != fromChild[1]) close(fd);
    if (unprivileged && !DropToUnprivileged()) _exit(1);
    Serve(path, toChild[0], fromChild[1]);
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be flushed a second time.
    _exit(0);
  }
  close(toChild[0]);
  // With the parent's copy of this write end closed, the child's death shows up in Reply as end of
  // file instead of a full timeout.
  close(fromChild[1]);
  to_ = toChild[1];
  from_ = fromChild[0];
}

FileHolder::~FileHolder() {
  if (pid_ <= 0) return;
  Command c{'Q', 0, 0, 0};
  // 'Q' is answered like any command; without that answer the child is killed, so that waitpid
  // below cannot block on it.
  if (write(to_, &c, sizeof c) != sizeof c || !Reply()) kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  close(to_);
  close(from_);
}

uint16_t FileHolder::Open(uint8_t mode) {
  return Do({'O', mode, 0, 0});
}
uint16_t FileHolder::Close() {
  return Do({'C', 0, 0, 0});
}
uint16_t FileHolder::Lock(uint32_t offset, uint32_t length) {
  return Do({'L', 0, offset, length});
}
uint16_t FileHolder::Unlock(uint32_t offset, uint32_t length) {
  return Do({'U', 0, offset, length});
}

void FileHolder::Serve(const std::string& path, int in, int out) {
  qb::RealDos dos("holder");
  int handle = -1;
  Command c;
  while (read(in, &c, sizeof c) == sizeof c) {
    uint16_t e = 0;
    switch (c.op) {
      case 'O': {
        qb::DosResult r = dos.Open(path, c.mode);
        e = r.error;
        // A failed open leaves the earlier handle current.
        if (r.ok()) handle = r.value;
        break;
      }
      case 'C':
        e = dos.Close(handle);
        break;
      case 'L':
        e = dos.Lock(handle, c.a, c.b);
        break;
      case 'U':
        e = dos.Unlock(handle, c.a, c.b);
        break;
      default:
        break;
    }
    if (write(out, &e, sizeof e) != sizeof e || c.op == 'Q') return;
  }
}

std::optional<uint16_t> FileHolder::Reply() {
  pollfd p{from_, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) return std::nullopt;
  uint16_t e = 0;
  if (read(from_, &e, sizeof e) != sizeof e) return std::nullopt;
  return e;
}

uint16_t FileHolder::Do(Command c) {
  if (write(to_, &c, sizeof c) != sizeof c) return 0xFFFF;
  return Reply().value_or(0xFFFF);
}

}  // namespace qbt
