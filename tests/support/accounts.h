// Running parts of a test under an unprivileged account, for tests of what file permissions
// refuse: root ignores the mode bits, so a test that runs as root (as CI does) checks them in a
// child process under the account "nobody" (uid and gid 65534).
//
// Under another account the child keeps that account, whose own files then bind it only
// through their mode bits; the helpers below make a file "not writable for the unprivileged
// account" in the way that works for each case (root: a root-owned file of mode 0644, as a BBS
// installed by root has them; otherwise: mode 0444).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace qbt {

constexpr uid_t kNobody = 65534;

[[nodiscard]] bool RunningAsRoot();

// The account AsUnprivileged runs under: nobody for root, the test's own otherwise.
[[nodiscard]] uid_t UnprivilegedUid();
[[nodiscard]] gid_t UnprivilegedGid();

// Changes the calling process to the unprivileged account (no supplementary groups); for a
// child between fork and exec. False when that failed.
[[nodiscard]] bool DropToUnprivileged();

// Runs `body` in a forked child under the unprivileged account and returns what it returned
// (empty: success; otherwise a description of what went wrong), or a description of how the
// child failed (could not change account, crashed, did not end within 20 s). `body` must not
// use gtest assertions (they would not reach the parent).
[[nodiscard]] std::string AsUnprivileged(const std::function<std::string()>& body);

// Hands `path` (a file or directory) to the unprivileged account with `mode` (under root:
// chown to nobody; otherwise the test's account owns it already). False on failure.
[[nodiscard]] bool GiveToUnprivileged(const std::string& path, unsigned mode);
// Makes the file `path` readable for the unprivileged account but not writable: root-owned
// 0644 under root, 0444 otherwise. False on failure.
[[nodiscard]] bool ReadOnlyForUnprivileged(const std::string& path);

}  // namespace qbt
