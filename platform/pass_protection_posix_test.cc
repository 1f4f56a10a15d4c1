#include "platform/pass_protection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/test_support.h"

namespace platform {
namespace {

// The status of a child process that claims the current directory: 0 when
// it is its own, 1 when another pass holds it.
int claim_in_child() {
  const pid_t child = fork();
  if (child == 0) {
    _exit(claim_current_directory() == DirectoryClaim::kOurs ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A claim goes with the process that made it, and leaves nothing in the
// directory.
TEST(DirectoryClaim, AClaimEndsWithItsProcess) {
  TestDirectory directory;
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(directory.path());
  EXPECT_EQ(claim_in_child(), 0);
  EXPECT_EQ(claim_in_child(), 0) << "the first child's claim is gone";
  ASSERT_EQ(claim_current_directory(), DirectoryClaim::kOurs);
  EXPECT_EQ(claim_in_child(), 1);
  std::filesystem::current_path(saved);
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// The program goes on after the signal and can tell it came back alive.
TEST(Hangups, NeitherHangupNorTerminationEndsTheProgram) {
  for (const int signal_number : {SIGHUP, SIGTERM}) {
    const pid_t child = fork();
    if (child == 0) {
      keep_running_through_hangups();
      raise(signal_number);
      _exit(42);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "signal " << signal_number;
  }
}

// A program started afterwards meets the signal with its default action.
TEST(Hangups, ProgramsStartedAfterwardsAreEndedByTheSignal) {
  const pid_t child = fork();
  if (child == 0) {
    keep_running_through_hangups();
    execl("/bin/sh", "sh", "-c", "kill -HUP $$; exit 42", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
}

}  // namespace
}  // namespace platform
