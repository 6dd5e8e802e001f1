// UniqueFd: the one owner of a file, socket, pipe, signal or terminal descriptor; closes it
// when it goes. Move-only.
//
// The destructor and reset() close without reporting: by then nobody can act on a failed
// close (the descriptor is released either way on Linux; the data of a file whose close
// fails has been written or its writes have failed already). A caller that reports the
// outcome of a close, such as the DOS close function, uses Close().
#pragma once

#include <unistd.h>

#include <cerrno>

namespace qb {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes ownership of `fd` (negative: owns nothing).
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (a failed close is not reported, see above) and takes `fd`.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0 && fd_ != fd) (void)::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor held now: 0, or the errno of the failed close. EINTR counts as
  // closed (on Linux the descriptor is released before close can be interrupted). Nothing
  // held: 0.
  [[nodiscard]] int Close() noexcept {
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace qb
