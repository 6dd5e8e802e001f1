// Running a program, or collecting what a forked child writes, to its end, for tests of
// command-line tools and of child processes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/close_end.h"

namespace qbt {

// Reads `fd`, the read end of a pipe whose write end only the child `pid` still holds, to its
// end (killing the child when that has not come within `limit`), closes it and reaps the
// child. Returns the child's wait status, or nullopt when it was killed; what it wrote is in
// `out`.
[[nodiscard]] inline std::optional<int> CollectChild(pid_t pid, int fd,
                                                     std::chrono::milliseconds limit,
                                                     std::string& out) {
  out.clear();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) break;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
      ended = true;
    else
      out.append(buf, static_cast<size_t>(n));
  }
  qbt::CloseEnd(fd);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ended) return std::nullopt;
  return status;
}

// Runs the program `prog` with `args` to its end (killed after 10 s); returns its exit code,
// or -1 when it did not end normally, with its standard output and error in `out`.
[[nodiscard]] inline int RunProgram(const std::string& prog, const std::vector<std::string>& args,
                                    std::string& out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    qbt::CloseEnd(fds[0]);
    qbt::CloseEnd(fds[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<char*> argv{const_cast<char*>(prog.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  qbt::CloseEnd(fds[1]);
  const std::optional<int> status = CollectChild(pid, fds[0], std::chrono::seconds(10), out);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace qbt
