#include "support/accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/close_end.h"
#include "support/run_program.h"

namespace qbt {

bool RunningAsRoot() {
  return geteuid() == 0;
}

uid_t UnprivilegedUid() {
  return RunningAsRoot() ? kNobody : geteuid();
}

gid_t UnprivilegedGid() {
  return RunningAsRoot() ? static_cast<gid_t>(kNobody) : getegid();
}

bool DropToUnprivileged() {
  if (!RunningAsRoot()) return true;
  return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(kNobody)) == 0 &&
         setuid(kNobody) == 0 && geteuid() == kNobody;
}

std::string AsUnprivileged(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) {
    qbt::CloseEnd(fds[0]);
    qbt::CloseEnd(fds[1]);
    return "fork failed";
  }
  if (pid == 0) {
    qbt::CloseEnd(fds[0]);
    std::string result = DropToUnprivileged() ? body() : "could not change to the account nobody";
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  qbt::CloseEnd(fds[1]);
  std::string out;
  const std::optional<int> status = CollectChild(pid, fds[0], std::chrono::seconds(20), out);
  if (!status) return "the unprivileged child did not end within 20 s: " + out;
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return "the unprivileged child ended abnormally: " + out;
  return out;
}

bool GiveToUnprivileged(const std::string& path, unsigned mode) {
  if (RunningAsRoot() && chown(path.c_str(), kNobody, static_cast<gid_t>(kNobody)) != 0)
    return false;
  return chmod(path.c_str(), mode) == 0;
}

bool ReadOnlyForUnprivileged(const std::string& path) {
  if (RunningAsRoot()) return chown(path.c_str(), 0, 0) == 0 && chmod(path.c_str(), 0644) == 0;
  return chmod(path.c_str(), 0444) == 0;
}

}  // namespace qbt
