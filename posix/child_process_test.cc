#include "posix/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "posix/program_search.h"
#include "testing/child_runs.h"
#include "testing/test_support.h"

namespace posix {
namespace {

using platform::Descriptor;
using platform::kChildLimit;
using platform::kProbe;
using platform::open_or_throw;
using platform::read_whole_file;
using platform::run_child;
using platform::ScopedVariable;
using platform::TestDirectory;
using platform::write_whole_file;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A system program by its name on PATH; empty when there is none.
std::string system_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  return find_program(name, path != nullptr ? path : "").value_or("");
}

// What sigaction takes to ignore a signal.
struct sigaction ignoring() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ignore;
}

// Everything the other end writes, until it closes.
std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    pollfd wanted{fd, POLLIN, 0};
    if (poll(&wanted, 1, static_cast<int>(kChildLimit.count())) <= 0) {
      ADD_FAILURE() << "the stream did not end";
      return bytes;
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

ChildRequest probe(std::vector<std::string> arguments) {
  ChildRequest request;
  request.program = kProbe;
  request.arguments = std::move(arguments);
  return request;
}

// A start that fails says why, also for a step before the exec, and leaves
// the reason in errno; one that succeeds leaves errno as it was.
TEST(StartChildTest, APreciseOutcomeWhenTheChildCannotStart) {
  TestDirectory directory;
  write_whole_file(directory.path() / "script", "echo no\n");
  fs::permissions(directory.path() / "script", fs::perms::owner_read);
  // Taken from the child's directory, which is not the test's.
  fs::create_symlink(kProbe, directory.path() / "linked_probe");
  const int closed = open_or_throw("/dev/null", O_RDONLY);
  close(closed);
  const struct {
    std::string program;
    std::string directory;
    StreamHandle output;
    StartOutcome outcome;
    int error;
  } cases[] = {
      {directory.name("missing"), "", kInheritStream, StartOutcome::kNotFound, ENOENT},
      {"", "", kInheritStream, StartOutcome::kNotFound, ENOENT},
      {directory.name("script"), "", kInheritStream, StartOutcome::kFailed, EACCES},
      {directory.path().string(), "", kInheritStream, StartOutcome::kFailed, EACCES},
      {directory.name("script/program"), "", kInheritStream, StartOutcome::kFailed, ENOTDIR},
      {kProbe, directory.name("missing"), kInheritStream, StartOutcome::kNotFound, ENOENT},
      {kProbe, "", closed, StartOutcome::kFailed, EBADF},
      {"./linked_probe", "", kInheritStream, StartOutcome::kNotFound, ENOENT},
      {"./linked_probe", directory.path().string(), kInheritStream, StartOutcome::kStarted, 0},
  };
  constexpr int kErrnoBefore = 12345;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " in " + c.directory);
    ChildRequest request = probe({"exit", "0"});
    request.program = c.program;
    request.directory = c.directory;
    request.standard_output = c.output;
    errno = kErrnoBefore;
    const StartedChild child = start_child(request);
    EXPECT_EQ(errno, c.error != 0 ? c.error : kErrnoBefore);
    EXPECT_EQ(child.outcome, c.outcome);
    EXPECT_EQ(child.system_error, c.error);
    if (child.outcome == StartOutcome::kStarted) {
      const ChildEnd end = wait_child(child.process_id, kChildLimit);
      EXPECT_TRUE(end.exited && end.status == 0);
    } else {
      // A child that failed before its exec is reaped by the start.
      EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    }
  }
}

TEST(StartChildTest, StreamsGoWhereTheyAreChosen) {
  TestDirectory directory;
  const Pipe input = make_pipe().value;
  const Pipe output = make_pipe().value;
  const Descriptor error(open_or_throw(directory.name("error"), O_WRONLY | O_CREAT | O_TRUNC));
  ChildRequest request = probe({"echo"});
  request.standard_input = input.read_end;
  request.standard_output = output.write_end;
  request.standard_error = error.get();
  const StartedChild child = start_child(request);
  close_stream(input.read_end);
  close_stream(output.write_end);
  ASSERT_EQ(child.outcome, StartOutcome::kStarted);

  const std::string text = "through the pipe\r\n";
  EXPECT_EQ(write(input.write_end, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close_stream(input.write_end);
  EXPECT_EQ(read_to_end(output.read_end), text);
  close_stream(output.read_end);
  const ChildEnd end = wait_child(child.process_id, kChildLimit);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(read_whole_file(directory.path() / "error"), "to standard error");
}

// Keeps what sits on 0, 1 and 2 and puts it back, closing again what was
// closed, so that a test may place its own streams there. Meanwhile a
// closed one holds /dev/null, so that what the test opens lands above 2.
class SavedStandardNumbers {
 public:
  SavedStandardNumbers() {
    for (int fd = 0; fd < 3; ++fd) {
      saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (saved_[fd] < 0) {
        // The lowest free number: this one, those below it being open.
        open("/dev/null", O_RDWR);
      }
    }
  }
  ~SavedStandardNumbers() {
    for (int fd = 0; fd < 3; ++fd) {
      if (saved_[fd] >= 0) {
        dup2(saved_[fd], fd);
        close(saved_[fd]);
      } else {
        close(fd);
      }
    }
  }
  SavedStandardNumbers(const SavedStandardNumbers&) = delete;
  SavedStandardNumbers& operator=(const SavedStandardNumbers&) = delete;

 private:
  int saved_[3] = {-1, -1, -1};
};

// A parent started with its standard streams closed gets its files and
// pipes on 0, 1 and 2, closed on exec as they are everywhere: placing one
// must not overwrite another still to be placed, and one chosen for the
// number it sits on must still be there in the child.
TEST(StartChildTest, StreamsOnTheStandardNumbersAreNotMixedUp) {
  const SavedStandardNumbers as_started;
  constexpr int kAbove = -1;  // left where it was opened, above 2
  const struct {
    int file_on;  // the file read as standard input
    int pipe_on;
    bool pipe_as_output;
    bool pipe_as_error;
    std::string received;
  } cases[] = {
      {kAbove, 0, true, false, "from the file"},
      {kAbove, 1, true, false, "from the file"},
      {kAbove, 2, true, true, "from the fileto standard error"},
      {1, 0, true, true, "from the fileto standard error"},
      {2, 1, false, true, "to standard error"},
      {0, 2, true, true, "from the fileto standard error"},
  };
  TestDirectory directory;
  write_whole_file(directory.path() / "input", "from the file");
  const Descriptor discard(open_or_throw("/dev/null", O_WRONLY));
  for (const auto& c : cases) {
    SCOPED_TRACE("file on " + std::to_string(c.file_on) + ", pipe on " + std::to_string(c.pipe_on));
    const Pipe output = make_pipe().value;
    const Descriptor read_end(output.read_end);
    Descriptor file(open_or_throw(directory.name("input"), O_RDONLY));
    StartedChild child;
    bool placed = false;
    {
      // Nothing may report here: standard output is not the test's.
      const SavedStandardNumbers saved;
      placed = dup3(output.write_end, c.pipe_on, O_CLOEXEC) == c.pipe_on;
      close_stream(output.write_end);
      if (c.file_on != kAbove) {
        placed = placed && dup3(file.get(), c.file_on, O_CLOEXEC) == c.file_on;
        file.reset();
      }
      ChildRequest request = probe({"echo"});
      request.standard_input = c.file_on != kAbove ? c.file_on : file.get();
      request.standard_output = c.pipe_as_output ? c.pipe_on : discard.get();
      request.standard_error = c.pipe_as_error ? c.pipe_on : discard.get();
      if (placed) {
        child = start_child(request);
      }
    }
    ASSERT_TRUE(placed);
    ASSERT_EQ(child.outcome, StartOutcome::kStarted);
    EXPECT_EQ(read_to_end(read_end.get()), c.received);
    const ChildEnd end = wait_child(child.process_id, kChildLimit);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
  }
}

// A stream handed over without close-on-exec is there only as the
// standard stream it was chosen for.
TEST(StartChildTest, TheChildHoldsAChosenStreamOnlyWhereItBelongs) {
  TestDirectory directory;
  const std::string output = directory.name("output");
  const Descriptor opened(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  // Above the standard numbers even when those are closed in the test.
  const Descriptor file(fcntl(opened.get(), F_DUPFD, STDERR_FILENO + 1));
  ASSERT_GT(file.get(), STDERR_FILENO);
  ChildRequest request = probe({"list_descriptors"});
  request.standard_output = file.get();
  const ChildEnd end = run_child(request);
  EXPECT_TRUE(end.exited);
  const std::string listed = " " + read_whole_file(output);
  EXPECT_NE(listed.find(" 1 "), std::string::npos) << listed;
  EXPECT_EQ(listed.find(" " + std::to_string(file.get()) + " "), std::string::npos) << listed;
}

TEST(StartChildTest, RunsInTheChosenDirectory) {
  TestDirectory directory;
  const Pipe output = make_pipe().value;
  ChildRequest request = probe({"print_directory"});
  request.standard_output = output.write_end;
  request.directory = directory.path().string();
  const StartedChild child = start_child(request);
  close_stream(output.write_end);
  ASSERT_EQ(child.outcome, StartOutcome::kStarted);
  EXPECT_EQ(read_to_end(output.read_end), fs::canonical(directory.path()).string());
  close_stream(output.read_end);
  wait_child(child.process_id, kChildLimit);
}

// A pipe end the child is not given must not stay open in it, or the
// reader would never see the end of the pipe.
TEST(StartChildTest, PipeEndsNotHandedOverStayInTheParent) {
  const Pipe pipe = make_pipe().value;
  const StartedChild child = start_child(probe({"hang"}));
  ASSERT_EQ(child.outcome, StartOutcome::kStarted);
  close_stream(pipe.write_end);
  EXPECT_EQ(read_to_end(pipe.read_end), "");
  close_stream(pipe.read_end);
  const ChildEnd end = wait_child(child.process_id, milliseconds{0});
  EXPECT_TRUE(end.timed_out);
}

// The programs keep SIGPIPE ignored once they have written (write_stream); a
// child writing into a pipe whose reader has gone must still end by it.
TEST(StartChildTest, AChildEndsByABrokenPipeThoughTheParentIgnoresIt) {
  const std::string yes = system_program("yes");
  ASSERT_NE(yes, "");
  const struct sigaction ignore = ignoring();
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  const Pipe pipe = make_pipe().value;
  close_stream(pipe.read_end);
  ChildRequest request;
  request.program = yes;
  request.standard_output = pipe.write_end;
  const StartedChild child = start_child(request);
  close_stream(pipe.write_end);
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_EQ(child.outcome, StartOutcome::kStarted);
  const ChildEnd end = wait_child(child.process_id, kChildLimit);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.status, SIGPIPE);
}

TEST(WaitChildTest, HowTheChildEnded) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<milliseconds> limit;
    ChildEnd end;
  } cases[] = {
      {{"exit", "0"}, std::nullopt, {true, 0, false}},
      {{"exit", "3"}, std::nullopt, {true, 3, false}},
      {{"exit", "3"}, kChildLimit, {true, 3, false}},
      {{"terminate"}, kChildLimit, {false, SIGTERM, false}},
      {{"hang"}, milliseconds{100}, {false, SIGKILL, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const StartedChild child = start_child(probe(c.arguments));
    ASSERT_EQ(child.outcome, StartOutcome::kStarted);
    const ChildEnd end = wait_child(child.process_id, c.limit);
    EXPECT_EQ(end.exited, c.end.exited);
    EXPECT_EQ(end.status, c.end.status);
    EXPECT_EQ(end.timed_out, c.end.timed_out);
    // Reaped: nothing is left to wait for.
    EXPECT_EQ(waitpid(child.process_id, nullptr, WNOHANG), -1);
  }
}

// The programs ignore SIGXFSZ for themselves; a child they start is ended
// by it as usual when it writes past the file-size limit.
TEST(StartChildTest, TheChildStartsWithSigxfszAtItsDefault) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);
  TestDirectory directory;
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", "ulimit -f 1; exec head -c 2000 /dev/zero > \"$0\"",
                       directory.name("big")};
  const ChildEnd end = run_child(request);
  sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.status, SIGXFSZ);
}

// What a probe writes on its standard output, and that it ended well.
std::string output_of(ChildRequest request) {
  const Pipe output = make_pipe().value;
  request.standard_output = output.write_end;
  const StartedChild child = start_child(request);
  close_stream(output.write_end);
  EXPECT_EQ(child.outcome, StartOutcome::kStarted);
  std::string bytes = read_to_end(output.read_end);
  close_stream(output.read_end);
  const ChildEnd end = wait_child(child.process_id, kChildLimit);
  EXPECT_TRUE(end.exited && end.status == 0);
  return bytes;
}

TEST(StartChildTest, TheChildGetsTheEnvironmentWithTheChanges) {
  const ScopedVariable kept("QT_TEST_KEPT", "kept");
  const ScopedVariable gone("QT_TEST_GONE", "gone");
  const ScopedVariable changed("QT_TEST_CHANGED", "before");
  ChildRequest request =
      probe({"environment", "QT_TEST_KEPT", "QT_TEST_GONE", "QT_TEST_CHANGED", "QT_TEST_NEW"});
  request.environment_changes = {"QT_TEST_GONE", "QT_TEST_CHANGED=after", "QT_TEST_NEW=new"};
  EXPECT_EQ(output_of(request),
            "QT_TEST_KEPT=kept\nQT_TEST_GONE unset\nQT_TEST_CHANGED=after\nQT_TEST_NEW=new\n");
}

// SIGPIPE and SIGXFSZ come back to their default in the child, whatever the
// parent set; another signal the parent ignores stays ignored, as a caller
// that ignores hangups (nohup) means for the whole tree.
TEST(StartChildTest, OnlyTheSignalsThatMustBeDefaultAreReset) {
  const std::string grep = system_program("grep");
  ASSERT_NE(grep, "");
  const struct sigaction ignore = ignoring();
  const int ignored[] = {SIGUSR1, SIGPIPE, SIGXFSZ};
  struct sigaction saved[std::size(ignored)] = {};
  for (std::size_t i = 0; i < std::size(ignored); ++i) {
    ASSERT_EQ(sigaction(ignored[i], &ignore, &saved[i]), 0);
  }
  ChildRequest request;
  request.program = grep;
  request.arguments = {"^SigIgn:", "/proc/self/status"};
  const std::string line = output_of(request);
  for (std::size_t i = 0; i < std::size(ignored); ++i) {
    sigaction(ignored[i], &saved[i], nullptr);
  }
  // SigIgn: the ignored signals in hexadecimal, bit N - 1 for signal N.
  const unsigned long long ignored_in_child =
      std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
  const auto ignored_there = [&](int signal_number) {
    return ((ignored_in_child >> (signal_number - 1)) & 1) != 0;
  };
  EXPECT_TRUE(ignored_there(SIGUSR1)) << line;
  EXPECT_FALSE(ignored_there(SIGPIPE)) << line;
  EXPECT_FALSE(ignored_there(SIGXFSZ)) << line;
}

extern "C" void do_nothing(int) {}

// In a forked child of the test: SIGPIPE ignored, a handler for hangups and
// SIGUSR2 blocked, which a program run in its place must not meet so.
void set_signals_to_meet_again() {
  const struct sigaction ignore = ignoring();
  sigaction(SIGPIPE, &ignore, nullptr);
  on_hangups(do_nothing);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

// The program takes this very process: the same id, the streams it holds,
// and the signals met as a started child meets them (an empty mask, SIGPIPE
// at its default, another ignored signal still ignored).
TEST(ReplaceProcessTest, TheProgramRunsAsThisProcess) {
  const std::string grep = system_program("grep");
  ASSERT_NE(grep, "");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct sigaction ignore = ignoring();
    sigaction(SIGUSR1, &ignore, nullptr);
    set_signals_to_meet_again();
    dup2(ends[1], STDOUT_FILENO);
    replace_process(grep, {"-E", "^(Pid|SigBlk|SigIgn):", "/proc/self/status"});
    _exit(99);
  }
  close(ends[1]);
  const std::string status = read_to_end(ends[0]);
  close(ends[0]);
  int ended = 0;
  ASSERT_EQ(waitpid(child, &ended, 0), child);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  const auto field = [&](const std::string& name) {
    const auto at = status.find(name + ":\t");
    return at == std::string::npos
               ? std::string("missing")
               : status.substr(at + name.size() + 2, status.find('\n', at) - at - name.size() - 2);
  };
  EXPECT_EQ(field("Pid"), std::to_string(child)) << status;
  EXPECT_EQ(std::stoull(field("SigBlk"), nullptr, 16), 0u) << status;
  const unsigned long long ignored = std::stoull(field("SigIgn"), nullptr, 16);
  EXPECT_NE(ignored & (1ull << (SIGUSR1 - 1)), 0u) << status;
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << status;
}

// A program that cannot start leaves the process as it was: the outcome
// start_child would give, errno, the handlers, ignored signals and mask.
TEST(ReplaceProcessTest, AFailedStartLeavesTheProcessAsItWas) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    set_signals_to_meet_again();
    const StartedChild started = replace_process("/nonexistent/program", {"x"});
    const int error = errno;
    struct sigaction hangup {};
    struct sigaction broken_pipe {};
    sigaction(SIGHUP, nullptr, &hangup);
    sigaction(SIGPIPE, nullptr, &broken_pipe);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    int faults = 0;
    faults |= started.outcome == StartOutcome::kNotFound ? 0 : 1;
    faults |= started.system_error == ENOENT && error == ENOENT ? 0 : 2;
    faults |= hangup.sa_handler == do_nothing ? 0 : 4;
    faults |= broken_pipe.sa_handler == SIG_IGN ? 0 : 8;
    faults |= sigismember(&mask, SIGUSR2) == 1 && sigismember(&mask, SIGHUP) == 0 ? 0 : 16;
    _exit(faults);
  }
  int ended = 0;
  ASSERT_EQ(waitpid(child, &ended, 0), child);
  ASSERT_TRUE(WIFEXITED(ended)) << ended;
  EXPECT_EQ(WEXITSTATUS(ended), 0) << "1: outcome, 2: errno, 4: handler, 8: ignored, 16: mask";
}

// A stop signal caught while waiting for a group ends the wait: the group is
// killed and the child reaped.
TEST(WaitGroupTest, AStopSignalEndsTheGroup) {
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EQ(output_of(probe({"stop_on_signal", std::to_string(signal_number)})),
              "stopped 1 by " + std::to_string(signal_number) + " reaped -1\n");
  }
}

[[noreturn]] void wait_for_a_stop_signal() {
  catch_stop_signals();
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", "sleep 0.3; kill -TERM $PPID; exec sleep 60"};
  request.own_process_group = true;
  // Not on the test's standard error, which the test reads to its end.
  const platform::Descriptor nowhere(platform::open_or_throw("/dev/null", O_WRONLY));
  request.standard_error = nowhere.get();
  const StartedChild child = start_child(request);
  const auto start = std::chrono::steady_clock::now();
  const ChildEnd end = wait_group(child.process_id, std::chrono::hours(1));
  const auto took =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  std::fprintf(stderr, "stopped %d after %lld ms\n", end.stopped ? 1 : 0,
               static_cast<long long>(took.count()));
  std::exit(end.stopped && took < milliseconds{10'000} ? 0 : 1);
}

// One that comes during the wait ends it at once, though the limit is an
// hour away: the group's own program sends it, in a process of the test's
// own, as the signal is caught for good.
TEST(WaitGroupTest, AStopSignalDuringTheWaitEndsItAtOnce) {
  EXPECT_EXIT(wait_for_a_stop_signal(), ::testing::ExitedWithCode(0), "stopped 1");
}

TEST(WaitGroupTest, AtTheLimitTheWholeGroupIsKilled) {
  ChildRequest request;
  request.program = "/bin/sh";
  // The shell's own child prints its number and would sleep for long.
  request.arguments = {"-c", "sleep 600 & echo $!; wait"};
  request.own_process_group = true;
  const Pipe output = make_pipe().value;
  request.standard_output = output.write_end;
  const StartedChild child = start_child(request);
  close_stream(output.write_end);
  ASSERT_EQ(child.outcome, StartOutcome::kStarted);
  EXPECT_EQ(getpgid(child.process_id), child.process_id);
  const ChildEnd end = wait_group(child.process_id, milliseconds{100});
  EXPECT_TRUE(end.timed_out);
  EXPECT_FALSE(end.stopped);
  // The sleep held the pipe: its end comes only once the group is gone.
  const std::string sleeper = read_to_end(output.read_end);
  close_stream(output.read_end);
  EXPECT_FALSE(sleeper.empty());
  // A group that outlived the wait does not outlive the test: its sleeper,
  // which printed its number, is ended (only then, as a number of a process
  // that has ended may have passed to another).
  if (::testing::Test::HasFailure() && !sleeper.empty()) {
    kill(static_cast<pid_t>(std::stol(sleeper)), SIGKILL);
  }
}

}  // namespace
}  // namespace posix
