#include <cerrno>

#include "platform/pass_protection.h"
#include "posix/child_process.h"
#include "posix/directory_handles.h"
#include "posix/files.h"

namespace platform {
namespace {

// The lock sits on a file of the pass's own, which only the account that
// runs the passes may open: a lock on the directory itself could be taken by
// anyone who may read the directory, and held against every pass.
constexpr const char* kLockFileName = "QUENTRAX.LCK";

// The lock file opened, and whether another pass holds its lock; the
// descriptor is -1 when the file cannot be opened. Closed on exec, so a
// program the pass starts (one that outlives it too) does not hold the lock.
struct LockAttempt {
  int file = -1;
  bool held_elsewhere = false;
};

LockAttempt try_to_lock(bool create) {
  LockAttempt attempt;
  const posix::Result<posix::StreamHandle> opened = posix::open_lock_file(kLockFileName, create);
  if (opened.system_error != 0) {
    return attempt;
  }
  attempt.file = opened.value;
  attempt.held_elsewhere = posix::try_lock(attempt.file) == EWOULDBLOCK;
  return attempt;
}

}  // namespace

DirectoryClaim claim_current_directory() {
  const LockAttempt attempt = try_to_lock(true);
  if (attempt.held_elsewhere) {
    posix::close_stream(attempt.file);
    return DirectoryClaim::kHeldByAnotherPass;
  }
  // Kept open for the rest of the run: the lock lasts as long as the descriptor.
  return DirectoryClaim::kOurs;
}

bool current_directory_held() {
  // Without the lock file no pass has ever held the directory.
  const LockAttempt attempt = try_to_lock(false);
  // Closing lets go of the lock when it was taken.
  if (attempt.file >= 0) {
    posix::close_stream(attempt.file);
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
