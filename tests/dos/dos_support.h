// Helpers of the DOS-services tests: settings and the current directory restored after a
// test, readable names of open modes, and the two Dos back ends behind one face, so that a
// typed test runs the same behaviour over real files and over the in-memory tree.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/fake/memory_dos.h"
#include "platform/linux/real_dos.h"
#include "support/dump.h"

namespace qbt {

// Sets environment variables for one test and restores them (or their absence) afterwards.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }
  // Removes every drive mapping QBOTE_DRIVE_A..Z for the test.
  void UnsetDrives() {
    for (char c = 'A'; c <= 'Z'; ++c) Unset(std::string("QBOTE_DRIVE_") + c);
  }

 private:
  void Save(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Changes the current directory for one test.
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    ok_ = chdir(dir.c_str()) == 0;
  }
  ~CwdGuard() {
    if (chdir(old_.c_str()) != 0) std::abort();
  }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

// "RW deny write" for an open-mode byte.
inline std::string ModeName(uint8_t mode) {
  static const char* const kAccess[] = {"R", "W", "RW", "?3", "?4", "?5", "?6", "?7"};
  static const char* const kShare[] = {"compat",    "deny all", "deny write", "deny read",
                                       "deny none", "?5",       "?6",         "?7"};
  return std::string(kAccess[mode & 7]) + " " + kShare[(mode >> 4) & 7];
}

// One Dos back end with a directory of its own for a test's files (host paths).
class DosBackend {
 public:
  virtual ~DosBackend() = default;
  virtual qb::Dos& dos() = 0;
  // The host directory of the test's files (absolute, no slash at the end).
  virtual const std::string& Root() const = 0;
  std::string File(const std::string& rel) const { return Root() + "/" + rel; }
  virtual void Write(const std::string& rel, const std::string& bytes) = 0;
  virtual std::string Read(const std::string& rel) = 0;
  virtual void MakeDirectory(const std::string& rel) = 0;
  // Takes the write permission of a file away.
  virtual void MakeReadOnly(const std::string& rel) = 0;
  // Maps drive `letter` to a host directory (QBOTE_DRIVE_X) for this test.
  virtual void SetDrive(char letter, const std::string& host) = 0;
  // Makes a host directory the current directory for this test.
  virtual bool SetCurrent(const std::string& host) = 0;
  virtual int OpenHandles() const = 0;
};

// RealDos over a temp dir; the drive settings and the current directory are restored after.
class RealBackend : public DosBackend {
 public:
  static constexpr const char* kName = "RealDos";
  RealBackend() { env_.UnsetDrives(); }
  qb::Dos& dos() override { return dos_; }
  const std::string& Root() const override { return tmp_.path(); }
  void Write(const std::string& rel, const std::string& bytes) override { tmp_.Write(rel, bytes); }
  std::string Read(const std::string& rel) override { return tmp_.Read(rel); }
  void MakeDirectory(const std::string& rel) override {
    EXPECT_EQ(mkdir(File(rel).c_str(), 0777), 0) << rel;
  }
  void MakeReadOnly(const std::string& rel) override {
    EXPECT_EQ(chmod(File(rel).c_str(), 0444), 0) << rel;
  }
  void SetDrive(char letter, const std::string& host) override {
    env_.Set(std::string("QBOTE_DRIVE_") + letter, host);
  }
  bool SetCurrent(const std::string& host) override {
    cwd_ = std::make_unique<CwdGuard>(host);
    return cwd_->ok();
  }
  int OpenHandles() const override { return dos_.OpenHandles(); }
  qb::RealDos& real() { return dos_; }

 private:
  EnvGuard env_;
  TempDir tmp_;
  std::unique_ptr<CwdGuard> cwd_;  // destroyed first: back to the old directory
  qb::RealDos dos_{"qbote"};
};

// MemoryDos with the test's files in a directory of its tree.
class MemoryBackend : public DosBackend {
 public:
  static constexpr const char* kName = "MemoryDos";
  MemoryBackend() { EXPECT_TRUE(dos_.MakeDirectories(root_)); }
  qb::Dos& dos() override { return dos_; }
  const std::string& Root() const override { return root_; }
  void Write(const std::string& rel, const std::string& bytes) override {
    EXPECT_TRUE(dos_.WriteFile(File(rel), bytes));
  }
  std::string Read(const std::string& rel) override {
    return dos_.ReadFile(File(rel)).value_or("<missing>");
  }
  void MakeDirectory(const std::string& rel) override {
    EXPECT_TRUE(dos_.MakeDirectories(File(rel)));
  }
  void MakeReadOnly(const std::string& rel) override {
    EXPECT_TRUE(dos_.SetReadOnly(File(rel), true));
  }
  void SetDrive(char letter, const std::string& host) override {
    dos_.SetEnv(std::string("QBOTE_DRIVE_") + letter, host);
  }
  bool SetCurrent(const std::string& host) override {
    if (!dos_.Exists(host)) return false;
    dos_.SetCurrentHost(host);
    return true;
  }
  int OpenHandles() const override { return dos_.OpenHandles(); }
  qb::MemoryDos& memory() { return dos_; }

 private:
  std::string root_ = "/tmp/qbote-memory";
  qb::MemoryDos dos_;
};

// The back ends of typed tests, named after them in the test names.
struct BackendName {
  template <class T>
  static std::string GetName(int) {
    return T::kName;
  }
};

}  // namespace qbt
