// "Another process holds this file": a child process with its own RealDos that opens, locks,
// unlocks and closes one file on command, so that a test can hold the file there while it
// tries its own opens, locks, reads and writes here. Each command waits (at most 10 s) for
// the child's answer, so when it returns the child has done it. The destructor ends and
// reaps the child, which releases whatever it still holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qbt {

class FileHolder {
 public:
  // `unprivileged`: the child runs under the unprivileged account (support/accounts.h), so
  // that it can only read a file it may not write.
  explicit FileHolder(const std::string& path, bool unprivileged = false);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  bool ok() const { return pid_ > 0; }
  // Opens the file with the DOS open mode (the child keeps the handle); the DOS error
  // (FFFFh when the child did not answer).
  uint16_t Open(uint8_t mode);
  // Closes the handle the last Open gave.
  uint16_t Close();
  uint16_t Lock(uint32_t offset, uint32_t length);
  uint16_t Unlock(uint32_t offset, uint32_t length);

 private:
  struct Command {
    char op;
    uint8_t mode;
    uint32_t a, b;
  };
  static void Serve(const std::string& path, int in, int out);
  std::optional<uint16_t> Reply();
  uint16_t Do(Command c);
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

}  // namespace qbt
