// Closing the pipe, socket, pty and eventfd ends that tests open by hand.
#pragma once

#include <unistd.h>

namespace qbt {

// Closes `fd`. Such an end carries no data that a failed close could lose, and Linux
// releases the descriptor either way, so the result is ignored on purpose. Safe between fork
// and exec (it calls close alone). Files a test writes are closed with their result checked.
inline void CloseEnd(int fd) {
  (void)::close(fd);
}

}  // namespace qbt
