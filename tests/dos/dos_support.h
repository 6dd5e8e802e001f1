// Helpers of the DOS-services tests: settings and the current directory restored after a
// test, readable names of open modes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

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

}  // namespace qbt
