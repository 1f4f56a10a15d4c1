#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pass_protection.h"
#include "posix/child_process.h"

namespace platform {
namespace {

// The current directory opened, and whether another pass holds its lock;
// the descriptor is -1 when the directory cannot be opened. Closed on exec,
// so a program the pass starts cannot hold the lock on after the pass.
struct LockAttempt {
  int directory = -1;
  bool held_elsewhere = false;
};

LockAttempt try_to_lock_current_directory() {
  LockAttempt attempt;
  attempt.directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (attempt.directory < 0) {
    return attempt;
  }
  int result;
  while ((result = flock(attempt.directory, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  attempt.held_elsewhere = result != 0 && errno == EWOULDBLOCK;
  return attempt;
}

}  // namespace

DirectoryClaim claim_current_directory() {
  const LockAttempt attempt = try_to_lock_current_directory();
  if (attempt.held_elsewhere) {
    close(attempt.directory);
    return DirectoryClaim::kHeldByAnotherPass;
  }
  // Kept open for the rest of the run: the lock lasts as long as the descriptor.
  return DirectoryClaim::kOurs;
}

bool current_directory_held() {
  const LockAttempt attempt = try_to_lock_current_directory();
  // Closing lets go of the lock when it was taken.
  if (attempt.directory >= 0) {
    close(attempt.directory);
  }
  return attempt.held_elsewhere;
}

// A handler rather than SIG_IGN: an ignored signal stays ignored across exec
// and would reach the interpreter and DSZ that way, a handler does not. A
// host that stops the pass (Maximus: SIGTERM, SIGKILL a moment later) stops
// the transfer that way, and its result log is written at once.
void keep_running_through_hangups() {
  posix::pass_hangups_to_children();
}

}  // namespace platform
