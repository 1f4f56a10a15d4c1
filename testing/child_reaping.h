// Reaping a child process without waiting, for the programs that relay a
// line between two children (transfer_peer, the soak's driver).
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <optional>

namespace platform {

// A status once the child has ended; -1 for one that a signal ended.
inline std::optional<int> ended(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, WNOHANG) != child) {
    return std::nullopt;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int kill_and_reap(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace platform
