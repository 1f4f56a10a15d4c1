#include "platform/pass_protection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "posix/child_process.h"
#include "testing/co_tenant.h"
#include "testing/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Far beyond what any child here needs to say it is ready.
constexpr int kReadyLimitMs = 30'000;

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

// Runs the test's steps with the directory as the current one.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& directory) : saved_(fs::current_path()) {
    fs::current_path(directory);
  }
  ~InDirectory() { fs::current_path(saved_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path saved_;
};

// What a child wrote on the pipe before it closed its end or the limit ran
// out; the read end is closed afterwards.
std::string read_from(int read_end) {
  std::string said;
  pollfd wanted{read_end, POLLIN, 0};
  char buffer[256];
  while (poll(&wanted, 1, kReadyLimitMs) > 0) {
    const ssize_t got = read(read_end, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    said.append(buffer, static_cast<std::size_t>(got));
    if (said.back() == '\n') {
      break;
    }
  }
  close(read_end);
  return said;
}

// SIGQUIT's default action writes a core file: none from the tests.
void write_no_core_file() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// A claim goes with the process that made it, and leaves nothing in the
// directory but the file that carries the lock, which only its owner may
// open.
TEST(DirectoryClaim, AClaimEndsWithItsProcess) {
  TestDirectory directory;
  const InDirectory inside(directory.path());
  EXPECT_EQ(claim_in_child(), 0);
  EXPECT_EQ(claim_in_child(), 0) << "the first child's claim is gone";
  ASSERT_EQ(claim_current_directory(), DirectoryClaim::kOurs);
  EXPECT_EQ(claim_in_child(), 1);
  EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"QUENTRAX.LCK"});
  EXPECT_EQ(fs::symlink_status(directory.path() / "QUENTRAX.LCK").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// Another local account that may read the node directory but not write it
// locks all it can open there (the directory itself, every file) and holds
// on: a pass still gets the directory.
TEST(DirectoryClaim, AnAccountThatMayOnlyReadTheDirectoryCannotHoldIt) {
  if (!can_play_co_tenant()) {
    GTEST_SKIP() << "another account needs root to play";
  }
  TestDirectory directory;
  fs::permissions(directory.path(), static_cast<fs::perms>(0755));
  const InDirectory inside(directory.path());
  ASSERT_EQ(claim_in_child(), 0) << "an earlier pass leaves its lock file";

  // The locks are held as long as the co-tenant keeps the files open.
  CoTenant co_tenant(
      [] {
        std::vector<std::string> names = names_in(".");
        names.push_back(".");
        int locked = 0;
        for (const std::string& name : names) {
          const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK);
          locked += fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        }
        // The directory alone, and no right to write it.
        return locked == 1 && access(".", W_OK) != 0;
      },
      [] { return true; });
  ASSERT_TRUE(co_tenant.first_done()) << "the other account did not lock the directory alone";
  EXPECT_EQ(claim_in_child(), 0) << "the other account holds the directory";
  EXPECT_TRUE(co_tenant.finish());
}

// A program the pass started and left running (an orphaned transfer
// program) does not hold the directory once the pass has ended.
TEST(DirectoryClaim, AProgramThatOutlivesThePassDoesNotHoldTheDirectory) {
  TestDirectory directory;
  const InDirectory inside(directory.path());
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const pid_t pass = fork();
  ASSERT_GE(pass, 0);
  if (pass == 0) {
    close(told[0]);
    if (claim_current_directory() != DirectoryClaim::kOurs) {
      _exit(2);
    }
    posix::ChildRequest request;
    request.program = "/bin/sleep";
    request.arguments = {"600"};
    const posix::StartedChild left = posix::start_child(request);
    const std::string said = std::to_string(left.process_id) + "\n";
    _exit(left.outcome == posix::StartOutcome::kStarted &&
                  write(told[1], said.data(), said.size()) > 0
              ? 0
              : 3);
  }
  close(told[1]);
  int status = 0;
  waitpid(pass, &status, 0);
  const std::string said = read_from(told[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const pid_t sleeper = std::stoi(said);
  EXPECT_EQ(kill(sleeper, 0), 0) << "the program still runs";
  EXPECT_EQ(claim_in_child(), 0) << "the program holds the lock";
  kill(sleeper, SIGKILL);
}

// The program goes on after the signal and can tell it came back alive.
TEST(Hangups, NeitherHangupNorTerminationNorInterruptEndsTheProgram) {
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    const pid_t child = fork();
    if (child == 0) {
      write_no_core_file();
      keep_running_through_hangups();
      raise(signal_number);
      _exit(42);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "signal " << signal_number;
  }
}

// A program started afterwards meets each signal with its default action.
TEST(Hangups, ProgramsStartedAfterwardsAreEndedByTheSignal) {
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    const pid_t child = fork();
    if (child == 0) {
      write_no_core_file();
      keep_running_through_hangups();
      const std::string line = "kill -" + std::to_string(signal_number) + " $$; exit 42";
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "signal " << signal_number;
  }
}

}  // namespace
}  // namespace platform
