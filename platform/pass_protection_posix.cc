#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pass_protection.h"
#include "posix/child_process.h"

namespace platform {
namespace {

// A handler rather than SIG_IGN: an ignored signal stays ignored across exec
// and would reach the interpreter and DSZ that way, a handler does not.
extern "C" void note_signal(int) {}

}  // namespace

DirectoryClaim claim_current_directory() {
  // Closed on exec, so a program the pass starts cannot hold the lock on
  // after the pass has ended.
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    return DirectoryClaim::kOurs;
  }
  int result;
  while ((result = flock(directory, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0 && errno == EWOULDBLOCK) {
    close(directory);
    return DirectoryClaim::kHeldByAnotherPass;
  }
  // Kept open for the rest of the run: the lock lasts as long as the descriptor.
  return DirectoryClaim::kOurs;
}

void keep_running_through_hangups() {
  posix::on_hangups(note_signal);
}

}  // namespace platform
